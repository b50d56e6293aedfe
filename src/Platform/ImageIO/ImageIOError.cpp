/*
 * Builds the whole message at construction, from a fixed sentence for the code and the caller's
 * detail; the size helpers go through the same constructor.
 */
#include "Platform/ImageIO/ImageIOError.h"

namespace platform {

namespace {

std::string describe(ImageIOError::Code code, const std::string& detail) {
  std::string text;
  switch (code) {
    case ImageIOError::Code::unsupportedFormat: text = "Not an image in a supported format"; break;
    case ImageIOError::Code::damaged: text = "The image data is damaged"; break;
    case ImageIOError::Code::tooLarge: text = "The image has too many pixels"; break;
    case ImageIOError::Code::unsupportedPixelFormat: text = "Pixel format not supported for PNG"; break;
    case ImageIOError::Code::encodeFailed: text = "The PNG could not be encoded"; break;
  }
  // With detail, tooLarge reads "The image has too many pixels: 8064x6048"; without it, no colon
  // is left hanging.
  return detail.empty() ? text : text + ": " + detail;
}

}  // namespace

ImageIOError::ImageIOError(Code code, std::string detail)
    : std::runtime_error(describe(code, detail)), code_(code) {}

ImageIOError ImageIOError::tooLarge(long long width, long long height) {
  return ImageIOError(Code::tooLarge, std::to_string(width) + "x" + std::to_string(height));
}

void ImageIOError::throwIfAbove(long long width, long long height, std::size_t maxPixels) {
  // A picture exactly at the cap passes. Sides are expected to be non-negative, since the casts
  // turn a negative one into a huge value.
  if (static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) > maxPixels)
    throw tooLarge(width, height);
}

}  // namespace platform
