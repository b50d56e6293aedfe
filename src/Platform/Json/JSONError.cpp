/*
 * Builds the texts of a JSON failure: what() joins the code's fixed sentence with the detail in
 * parentheses, while errorDescription looks the sentence up again without the detail.
 */
#include "Platform/Json/JSONError.h"

#include <utility>

namespace platform {
namespace {

const char* describe(JSONError::Code code) {
  switch (code) {
    case JSONError::Code::nonFiniteNumber: return "A number that is not finite cannot be written as JSON.";
    case JSONError::Code::invalidString: return "A text is not valid UTF-8 and cannot be written as JSON.";
    case JSONError::Code::unsupportedValue: return "A value has no JSON form.";
    case JSONError::Code::malformed: return "The data is not valid JSON.";
    case JSONError::Code::nestingTooDeep: return "The JSON data is nested too deeply.";
  }
  return "The JSON data could not be processed.";
}

}  // namespace

// The base is initialised first, so `detail` is read for the message before it is moved into
// detail_.
JSONError::JSONError(Code code, std::string detail)
    : std::runtime_error(std::string(describe(code)) + (detail.empty() ? "" : " (" + detail + ")")),
      code_(code),
      detail_(std::move(detail)) {}

std::string JSONError::errorDescription() const { return describe(code_); }

}  // namespace platform
