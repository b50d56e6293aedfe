#include "Platform/Media/ScaledSourcePictures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/Media/FFmpegColor.h"

namespace platform {
namespace {
// Converters of sizes no longer asked for (a zoom that moved on) are let go past this many.
constexpr std::size_t kSizesKept = 6;

int evenAtLeast(double side) { return 2 * static_cast<int>(std::ceil(std::max(side, 2.0) / 2)); }
}  // namespace

std::optional<ScaledSourcePictures::Size> ScaledSourcePictures::scaledSize(const CGSize& drawn, int width, int height) {
  if (!(drawn.width > 0) || !(drawn.height > 0) || width <= 0 || height <= 0) return std::nullopt;
  if (!(drawn.width < width) && !(drawn.height < height)) return std::nullopt;
  const Size size{std::min(width, evenAtLeast(drawn.width)), std::min(height, evenAtLeast(drawn.height))};
  if (size.width >= width && size.height >= height) return std::nullopt;
  return size;
}

std::optional<FourCharCode> ScaledSourcePictures::formatOf(const AVFrame* frame, const ColorTags& container) const {
  if (into_ || !frame) return into_;
  if (const auto kept = VideoFrameConverter::sharedYCbCr420Format(frame, container))
    return *kept == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ? kCVPixelFormatType_444YpCbCr8BiPlanarFullRange
                                                                   : kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange;
  return otherwise_;
}

std::size_t ScaledSourcePictures::bytesOfOneAt(const Size& size, const AVFrame* frame,
                                               const ColorTags& container) const {
  const auto rows = [&](std::size_t perPixel) {
    return (static_cast<std::size_t>(size.width) * perPixel + 63) / 64 * 64 * static_cast<std::size_t>(size.height);
  };
  const auto format = frame ? formatOf(frame, container) : into_;
  // 4:4:4: a luma plane and a plane of CbCr pairs, rows aligned.
  if (!format || *format == kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange ||
      *format == kCVPixelFormatType_444YpCbCr8BiPlanarFullRange)
    return rows(1) + rows(2);
  // One packed plane, rows aligned as the others: BGRA four bytes a pixel, 16-bit RGBA (and, at
  // the most, anything else) eight.
  return rows(*format == kCVPixelFormatType_32BGRA ? 4 : 8);
}

bool ScaledSourcePictures::scales(const AVFrame* frame, const ColorTags& container) const {
  return formatOf(frame, container).has_value();
}

std::shared_ptr<PixelBuffer> ScaledSourcePictures::scaled(const AVFrame* frame, const ColorTags& container, Size size) {
  const auto format = formatOf(frame, container);
  if (!frame || !format || size.width <= 0 || size.height <= 0) return nullptr;
  const Key key{*format, size.width, size.height};
  std::shared_ptr<ConverterPool> pool;
  {
    std::lock_guard lock(mutex_);
    auto& kept = pools_[key];
    if (!kept) {
      // Past the sizes kept, another size goes (the first by its key).
      if (pools_.size() > kSizesKept) pools_.erase(pools_.begin()->first == key ? std::next(pools_.begin()) : pools_.begin());
      kept = std::make_shared<ConverterPool>(*format, size.width, size.height);
    }
    pool = kept;
  }
  auto buffer = pool->convert(frame, container);
  if (buffer) {
    // The picture's own colour and time go with it, so that a reader handing the copy on reads
    // it as it would have read the picture.
    AVFrame* out = buffer->frame();
    out->colorspace = frame->colorspace;
    out->color_range = frame->color_range;
    out->color_primaries = frame->color_primaries;
    out->color_trc = frame->color_trc;
    out->chroma_location = frame->chroma_location;
    out->pts = frame->pts;
    out->best_effort_timestamp = frame->best_effort_timestamp;
    out->key_frame = frame->key_frame;
    // An untagged picture's matrix goes by the height it was made at, not the scaled one's
    // (a conversion into RGB has applied it already).
    if (buffer->isPlanar() && !mergedColorTags(frameColorTags(frame), container).yCbCrMatrix) {
      const std::string matrix = defaultYCbCrMatrix(frame->height);
      out->colorspace = yCbCrMatrixCode(matrix);
      ColorTags tags = buffer->colorTags();
      tags.yCbCrMatrix = matrix;
      buffer->setColorTags(tags);
    }
  }
  return buffer;
}

std::shared_ptr<AVFrame> ScaledSourcePictures::scaledFrame(const AVFrame* frame, const ColorTags& container, Size size) {
  auto buffer = scaled(frame, container, size);
  if (!buffer) return nullptr;
  AVFrame* out = buffer->frame();
  return std::shared_ptr<AVFrame>(std::move(buffer), out);
}

}  // namespace platform
