#pragma once

#include <memory>
#include <optional>

#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Image/Image.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {

// How a pixel buffer signals its code range.
enum class PixelBufferRangeClassification { full, limited, unsignalled, contradictory };

// Hands 8-bit SDR writers one kind of frame: 420v (BT.709 matrix, video range) of one fixed
// size, from its own pool. Finished Rec.709 images and BGRA or full-range frames are rendered,
// video-range 420v frames copied or passed through, contradictory range signalling refused. The
// canonical handoffs tag each buffer BT.709 primaries, transfer and matrix, not full range.
// Every failure gives nothing; used by one job's queue at a time.
class Rec709LimitedRangeHandoff {
 public:
  Rec709LimitedRangeHandoff(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  bool hasPool() const { return pool_ != nullptr; }

  // Sides rounded to whole pixels, halves away from zero.
  static platform::PixelBufferAttributes sourcePixelBufferAttributes(const platform::CGSize& size);
  static PixelBufferRangeClassification classify(const platform::PixelBuffer& buffer);

  std::shared_ptr<platform::PixelBuffer> conformRangeCodes(const std::shared_ptr<platform::PixelBuffer>& buffer) const;
  std::shared_ptr<platform::PixelBuffer> makeCanonicalWriterHandoff(const std::shared_ptr<platform::PixelBuffer>& buffer) const;
  std::shared_ptr<platform::PixelBuffer> makeCanonicalWriterHandoff(const platform::Image& bakedRec709,
                                                                    const platform::CGRect& bounds) const;

 private:
  std::shared_ptr<platform::PixelBuffer> renderToLimited420v(const std::shared_ptr<platform::PixelBuffer>& source) const;
  std::shared_ptr<platform::PixelBuffer> copyVideoRange420vPlanes(platform::PixelBuffer& source) const;
  std::shared_ptr<platform::PixelBuffer> convertBGRA(platform::PixelBuffer& source) const;
  std::shared_ptr<platform::PixelBuffer> renderImage(const platform::Image& image) const;
  bool isOriginZeroFullFrame(const platform::CGRect& rect) const;

  int width_;
  int height_;
  std::shared_ptr<platform::PixelBufferPool> pool_;
};

}  // namespace tamrin
