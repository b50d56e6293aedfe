#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Failures of the imaging layer: bad buffers and arguments handed in from outside. Rendering a
// well-formed recipe never fails; filters that cannot be made simply give no image.
class ImageError : public std::runtime_error {
public:
    enum class Code {
        invalidSize,      // a width/height that is zero, negative or too large
        invalidData,      // pixel data shorter than its size says
        invalidArgument,  // a parameter outside what the operation accepts
        regionTooLarge,   // a render region or intermediate beyond the memory budget
        unsupportedFormat // a pixel buffer format the renderer cannot write
    };

    ImageError(Code code, std::string detail);

    Code code() const noexcept { return code_; }
    std::string errorDescription() const;

private:
    Code code_;
    std::string detail_;
};

} // namespace platform
