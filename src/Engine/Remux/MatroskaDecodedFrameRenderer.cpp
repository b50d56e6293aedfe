/*
 * Fits decoded frames to one fixed output size per track. make() checks the track's geometry and
 * settles the even output size and the buffer pool; render() then uses these for each frame,
 * through conformedImage for the geometry and the shared render context for the drawing.
 * conformedImage is static and uses only its arguments.
 */
#include "Engine/Remux/MatroskaDecodedFrameRenderer.h"

#include <cmath>
#include <limits>

#include "Engine/Color/VideoRenderContext.h"
#include "Engine/Remux/MatroskaMP4Remux.h"

namespace tamrin {
namespace {

// An infinite side would pass the > 0 test, hence the separate finite checks. Positive sides also
// keep the scale divisions in conformedImage away from zero.
bool usable(const platform::CGRect& r) {
  return !r.isNull() && !r.isInfinite() && std::isfinite(r.origin.x) && std::isfinite(r.origin.y) &&
         std::isfinite(r.size.width) && std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
}

// The encoder takes 4:2:0 pictures of even sides only; an odd display side grows by one pixel,
// as the display size is a rounding anyway.
std::int64_t evenSide(std::int64_t side) {
  // 1919 becomes 1920. The largest 64-bit value is odd but stays as it is, since adding one would
  // overflow; make() refuses it later.
  return (side & 1) != 0 && side < std::numeric_limits<std::int64_t>::max() ? side + 1 : side;
}

}  // namespace

std::unique_ptr<MatroskaDecodedFrameRenderer> MatroskaDecodedFrameRenderer::make(const MatroskaVideoMeta& video) {
  const auto [shownWidth, shownHeight] = MatroskaMP4Remux::displayDimensions(video);
  const std::int64_t displayWidth = evenSide(shownWidth), displayHeight = evenSide(shownHeight);
  if (video.pixelWidth <= 0 || video.pixelHeight <= 0 || video.pixelCropLeft < 0 || video.pixelCropRight < 0) return nullptr;
  std::int64_t remaining = 0;
  // Crops can be as large as the signed 64-bit maximum, so taking two off the width could
  // overflow. A width of 1920 with crops of 1910 and 20 leaves -10 and is refused.
  if (__builtin_sub_overflow(video.pixelWidth, video.pixelCropLeft, &remaining) ||
      __builtin_sub_overflow(remaining, video.pixelCropRight, &remaining) || remaining <= 0)
    return nullptr;
  if (video.croppedPixelDimensions().height <= 0 || displayWidth <= 0 || displayHeight <= 0) return nullptr;
  // The buffer attributes take int. The test is on the evened sides because rounding up can itself
  // push a side past the int range.
  if (displayWidth > std::numeric_limits<int>::max() || displayHeight > std::numeric_limits<int>::max()) return nullptr;

  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<MatroskaDecodedFrameRenderer> renderer(new MatroskaDecodedFrameRenderer());
  renderer->video_ = video;
  renderer->width_ = displayWidth;
  renderer->height_ = displayHeight;
  platform::PixelBufferAttributes attributes;
  attributes.pixelFormatType = platform::kCVPixelFormatType_32BGRA;
  attributes.width = static_cast<int>(displayWidth);
  attributes.height = static_cast<int>(displayHeight);
  attributes.ioSurfaceProperties = platform::IOSurfaceProperties{};
  renderer->pool_ = platform::PixelBufferPool::create(attributes);
  return renderer;
}

std::optional<platform::Image> MatroskaDecodedFrameRenderer::conformedImage(const platform::Image& image,
                                                                            const MatroskaVideoMeta& video,
                                                                            std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const platform::CGRect e = image.extent();
  if (!usable(e)) return std::nullopt;
  const auto cropped = video.croppedPixelDimensions();
  if (video.pixelWidth <= 0 || video.pixelHeight <= 0 || cropped.width <= 0 || cropped.height <= 0) return std::nullopt;

  platform::CGRect r;
  // The image may arrive with the crop already applied. If its extent matches the cropped size to
  // within half a pixel, and the crop really changes the size, it is used whole; otherwise the
  // crop would be taken off twice. With 1920x1080 coded and 1920x800 cropped, an 800-high image is
  // left alone.
  const bool alreadyCropped = std::abs(e.size.width - static_cast<double>(cropped.width)) <= 0.5 &&
                              std::abs(e.size.height - static_cast<double>(cropped.height)) <= 0.5 &&
                              (cropped.width != video.pixelWidth || cropped.height != video.pixelHeight);
  if (alreadyCropped) {
    r = e;
  } else {
    // Crops are in coded pixels, so they are scaled to the image's real extent: a 960-wide image
    // of a 1920-wide track turns a left crop of 8 into 4.
    const double sx = e.size.width / static_cast<double>(video.pixelWidth);
    const double sy = e.size.height / static_cast<double>(video.pixelHeight);
    r = platform::CGRectMake(e.origin.x + sx * static_cast<double>(video.pixelCropLeft),
                             e.origin.y + sy * static_cast<double>(video.pixelCropBottom),
                             sx * static_cast<double>(cropped.width), sy * static_cast<double>(cropped.height));
  }
  if (!usable(r)) return std::nullopt;
  const double w = static_cast<double>(width), h = static_cast<double>(height);
  // The crop is moved to the origin before scaling, or its offset would be scaled as well. The
  // last crop holds the result to the exact output rectangle.
  return image.cropped(r)
      .transformed(platform::CGAffineTransform::makeTranslation(-r.origin.x, -r.origin.y))
      .transformed(platform::CGAffineTransform::makeScale(w / r.size.width, h / r.size.height))
      .cropped(platform::CGRectMake(0, 0, w, h));
}

std::shared_ptr<platform::PixelBuffer> MatroskaDecodedFrameRenderer::render(std::shared_ptr<platform::PixelBuffer> frame,
                                                                           const std::optional<HDRToneMap>& hdr) const {
  if (!frame) return nullptr;
  // The returned frame is the caller's own buffer, in its own pixel format, and takes nothing from
  // the pool.
  if (!hdr && video_.pixelCropBottom == 0 && video_.pixelCropTop == 0 && video_.pixelCropLeft == 0 &&
      video_.pixelCropRight == 0 && frame->width() == width_ && frame->height() == height_)
    return frame;
  std::optional<platform::Image> image;
  // Tone mapping works on the whole frame, before crop and scale.
  if (hdr)
    image = hdr->tonemapped(std::shared_ptr<const platform::PixelBuffer>(frame));
  else
    image = platform::Image::fromPixelBuffer(frame, std::nullopt);
  if (!image) return nullptr;
  const auto conformed = conformedImage(*image, video_, width_, height_);
  if (!conformed || !pool_) return nullptr;
  auto out = pool_->createPixelBuffer();
  if (!out) return nullptr;
  // A standard exception from drawing becomes null, like the other failures here, so callers have
  // one result to test.
  try {
    VideoRenderContext::context().render(*conformed, *out,
                                         platform::CGRectMake(0, 0, static_cast<double>(width_), static_cast<double>(height_)),
                                         VideoRenderContext::rec709());
  } catch (const std::exception&) {
    return nullptr;
  }
  return out;
}

}  // namespace tamrin
