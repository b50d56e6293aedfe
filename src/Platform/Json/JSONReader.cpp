#include "Platform/Json/JSONReader.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "Platform/Json/JSONError.h"
#include "Platform/System/CLocale.h"

namespace platform {
namespace {

// A linear pre-pass so hostile nesting never reaches the parser or a recursive destructor.
void checkDepth(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (inString) {
      if (ch == '\\') {
        ++i;
      } else if (ch == '"') {
        inString = false;
      }
      continue;
    }
    switch (ch) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > maxDepth) {
          throw JSONError(JSONError::Code::nestingTooDeep, "around byte " + std::to_string(i));
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
}

// The text with every number token that no double can hold replaced by null. Outside strings a
// token that starts with '-' or a digit is a number; its end is the first byte no number has.
std::string overflowingNumbersAsNull(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (inString) {
      result += ch;
      if (ch == '\\' && i + 1 < text.size()) {
        result += text[++i];
      } else if (ch == '"') {
        inString = false;
      }
      continue;
    }
    if (ch == '"') inString = true;
    if (ch != '-' && (ch < '0' || ch > '9')) {
      result += ch;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && std::string_view("+-.0123456789eE").find(text[end]) != std::string_view::npos) {
      ++end;
    }
    const std::string token(text.substr(i, end - i));
    // In the C locale: a German one's decimal comma would end "1.5e999" at the 1.
    const double value = strtod_l(token.c_str(), nullptr, cLocale());
    result += std::isfinite(value) ? token : std::string("null");
    i = end - 1;
  }
  return result;
}

template <typename Json>
Json parse(std::string_view text, std::size_t maxDepth) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  checkDepth(text, maxDepth);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {
    throw JSONError(JSONError::Code::malformed, error.what());
  }
}

}  // namespace

nlohmann::json parseJSON(std::string_view text, std::size_t maxDepth, JSONNumberOverflow overflow) {
  if (overflow == JSONNumberOverflow::asNull) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return parse<nlohmann::json>(overflowingNumbersAsNull(text), maxDepth);
  }
  return parse<nlohmann::json>(text, maxDepth);
}

nlohmann::ordered_json parseOrderedJSON(std::string_view text, std::size_t maxDepth) {
  return parse<nlohmann::ordered_json>(text, maxDepth);
}

}  // namespace platform
