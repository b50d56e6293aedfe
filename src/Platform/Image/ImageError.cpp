/*
 * Builds the message of an imaging failure from a fixed sentence for its code and an optional
 * detail.
 */
#include "Platform/Image/ImageError.h"

namespace platform {

namespace {
const char* describe(ImageError::Code code)
{
    switch (code) {
    case ImageError::Code::invalidSize: return "The image size is not valid";
    case ImageError::Code::invalidData: return "The pixel data does not match the image size";
    case ImageError::Code::invalidArgument: return "An image operation was given an invalid argument";
    case ImageError::Code::regionTooLarge: return "The region to render is too large";
    case ImageError::Code::unsupportedFormat: return "The pixel format cannot be rendered into";
    }
    return "Image error";
}
} // namespace

// The base class is initialised first, so detail is still intact when the message is built and is
// moved only afterwards. A detail of "0×5" gives "The image size is not valid: 0×5".
ImageError::ImageError(Code code, std::string detail)
    : std::runtime_error(std::string(describe(code)) + (detail.empty() ? "" : ": " + detail)),
      code_(code), detail_(std::move(detail))
{
}

std::string ImageError::errorDescription() const { return what(); }

} // namespace platform
