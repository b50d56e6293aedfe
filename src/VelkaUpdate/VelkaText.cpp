/*
 * Trims text through the platform helper and lower-cases UTF-8 through ICU, handing back new
 * strings that do not depend on the input view.
 */
#include "VelkaUpdate/VelkaText.h"

#include <unicode/unistr.h>

#include "Platform/System/UnicodeText.h"

namespace velka::text {

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
  return std::string(platform::trimmingWhitespace(text));
}

std::string lowercased(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toLower().toUTF8String(out);
  return out;
}

}  // namespace velka::text
