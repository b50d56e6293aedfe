#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace platform {

// Failures of still-image reading and writing. Opening, size caps and staging are the safe-file
// helpers' and report FileError.
class ImageIOError : public std::runtime_error {
 public:
  enum class Code {
    unsupportedFormat,       // not an image in a format we decode
    damaged,                 // a supported format whose data does not decode
    tooLarge,                // more pixels than the caller's cap
    unsupportedPixelFormat,  // a buffer layout the PNG writer does not take
    encodeFailed,            // the PNG encoder gave nothing
  };

  ImageIOError(Code code, std::string detail);
  // tooLarge, naming the size ("8064x6048").
  static ImageIOError tooLarge(long long width, long long height);
  // Throws tooLarge for a picture of more than `maxPixels`.
  static void throwIfAbove(long long width, long long height, std::size_t maxPixels);

  Code code() const noexcept { return code_; }
  std::string errorDescription() const { return what(); }

 private:
  Code code_;
};

}  // namespace platform
