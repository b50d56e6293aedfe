/*
 * Composes the exception's message from code and detail once, at construction, and keeps the code
 * for callers to branch on.
 */
#include "Platform/Text/TextError.h"

#include <utility>

namespace platform {

namespace {

std::string describe(TextError::Code code, const std::string& detail) {
  std::string text;
  switch (code) {
    case TextError::Code::invalidSize: text = "Invalid text canvas or layout size"; break;
    case TextError::Code::noApplication:
      text = "Text cannot be drawn before the Qt Gui application exists";
      break;
  }
  // A canvas of 0 by 10 reads "Invalid text canvas or layout size: 0x10"; without detail there is
  // no colon.
  return detail.empty() ? text : text + ": " + detail;
}

}  // namespace

TextError::TextError(Code code, std::string detail)
    : std::runtime_error(describe(code, detail)), code_(code) {}

}  // namespace platform
