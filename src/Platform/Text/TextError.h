#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Failures of text layout and drawing: a canvas that cannot exist, or a process that never made
// the Qt Gui application the font machinery needs.
class TextError : public std::runtime_error {
 public:
  enum class Code {
    invalidSize,    // a canvas or layout width that is not finite, not positive or too large
    noApplication,  // no QGuiApplication in this process
  };

  TextError(Code code, std::string detail);

  Code code() const noexcept { return code_; }
  std::string errorDescription() const { return what(); }

 private:
  Code code_;
};

}  // namespace platform
