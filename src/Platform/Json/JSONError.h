#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Why reading or writing JSON failed. `detail` carries the parser's position text or the path of
// the offending value, for logs; errorDescription() is the sentence shown to people.
class JSONError : public std::runtime_error {
 public:
  enum class Code {
    nonFiniteNumber,  // NaN or ±inf has no JSON form
    invalidString,    // a string or key that is not valid UTF-8
    unsupportedValue, // binary or discarded values
    malformed,        // the bytes are not JSON
    nestingTooDeep,   // more nested arrays/objects than the reader allows
  };

  JSONError(Code code, std::string detail);

  Code code() const noexcept { return code_; }
  const std::string& detail() const noexcept { return detail_; }
  std::string errorDescription() const;

 private:
  Code code_;
  std::string detail_;
};

}  // namespace platform
