#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Geometry/CGRect.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin::test {

// Reads a BGRA buffer (top row first) in platform coordinates, y up: pixel (x, y) is the one
// whose centre is (x + ½, y + ½).
class BGRAPixels {
 public:
  explicit BGRAPixels(std::shared_ptr<const platform::PixelBuffer> buffer) : buffer_(std::move(buffer)) {}

  struct Pixel {
    std::uint8_t b, g, r, a;
    bool operator==(const Pixel&) const = default;
  };
  Pixel at(int x, int y) const {
    const std::uint8_t* p = buffer_->baseAddress() + (buffer_->height() - 1 - y) * buffer_->bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  int width() const { return buffer_->width(); }
  int height() const { return buffer_->height(); }

  // The bounding box of the pixels that pass `keep` (null when none do).
  template <typename Keep>
  platform::CGRect bounds(Keep keep) const {
    platform::CGRect box = platform::CGRectNull;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x)
        if (keep(at(x, y))) box = box.unionWith(platform::CGRectMake(x, y, 1, 1));
    return box;
  }
  platform::CGRect inkBounds() const {
    return bounds([](Pixel p) { return p.a > 0; });
  }

 private:
  std::shared_ptr<const platform::PixelBuffer> buffer_;
};

}  // namespace tamrin::test
