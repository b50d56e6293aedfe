#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Engine/Color/HDRToneMap.h"
#include "Engine/Remux/MatroskaFile.h"
#include "Platform/Image/Image.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {

// Turns a decoded frame of a Matroska track into what the re-encoder takes: the pixel crop
// applied, scaled (x and y apart, so anamorphic sources are stretched) to the display size, and
// tone-mapped to SDR when asked. A frame that already is all that is handed back as it is. The
// output size is the display size with each odd side made even, as the encoder needs.
// Output buffers are BGRA at the display size from the renderer's pool. One thread at a time.
class MatroskaDecodedFrameRenderer {
 public:
  // Nothing for a track without a positive pixel size, cropped size or display size, or with
  // negative side crops.
  static std::unique_ptr<MatroskaDecodedFrameRenderer> make(const MatroskaVideoMeta& video);

  std::shared_ptr<platform::PixelBuffer> render(std::shared_ptr<platform::PixelBuffer> frame,
                                                const std::optional<HDRToneMap>& hdr) const;

  // The crop-and-scale step alone, in bottom-left-origin image coordinates.
  static std::optional<platform::Image> conformedImage(const platform::Image& image, const MatroskaVideoMeta& video,
                                                       std::int64_t width, std::int64_t height);

  const MatroskaVideoMeta& video() const { return video_; }
  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }

 private:
  MatroskaDecodedFrameRenderer() = default;
  MatroskaVideoMeta video_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::shared_ptr<platform::PixelBufferPool> pool_;
};

}  // namespace tamrin
