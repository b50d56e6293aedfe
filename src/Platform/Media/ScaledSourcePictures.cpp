#include "Platform/Media/ScaledSourcePictures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/Media/FFmpegColor.h"
#include "Platform/Media/GreyPixelFormat.h"
#include "Platform/Media/SampledScaling.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace platform {
namespace {
// Converters of sizes no longer asked for (a zoom that moved on) are let go past this many.
constexpr std::size_t kSizesKept = 6;

// A side rounded up to whole pixels; a side given whole stays as it is.
int wholeAtLeast(double side) { return static_cast<int>(std::ceil(std::max(side, 1.0) - 1e-6)); }

// The frame's part, its planes referenced; nullptr where the part would split its chroma.
FramePtr partOf(const AVFrame* frame, const ScaledSourcePictures::Scaling& scaling) {
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  if (!format || (format->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
      scaling.x % (1 << format->log2_chroma_w) != 0 || scaling.y % (1 << format->log2_chroma_h) != 0)
    return nullptr;
  FramePtr part = makeFrame();
  if (!part || av_frame_ref(part.get(), frame) < 0) return nullptr;
  part->crop_left = std::size_t(scaling.x);
  part->crop_top = std::size_t(scaling.y);
  part->crop_right = std::size_t(frame->width - scaling.x - scaling.width);
  part->crop_bottom = std::size_t(frame->height - scaling.y - scaling.height);
  if (av_frame_apply_cropping(part.get(), AV_FRAME_CROP_UNALIGNED) < 0) return nullptr;
  return part;
}
}  // namespace

std::optional<ScaledSourcePictures::Scaling> ScaledSourcePictures::scaling(const DrawnSource& drawn, int width,
                                                                           int height) {
  if (!(drawn.size.width > 0) || !(drawn.size.height > 0) || width <= 0 || height <= 0) return std::nullopt;
  // The part, whole pixels within the picture; all of it where it is given none.
  const CGRect part = drawn.region.isEmpty() ? CGRectMake(0, 0, width, height)
                                             : drawn.region.integral().intersection(CGRectMake(0, 0, width, height));
  if (part.isEmpty()) return std::nullopt;
  Scaling scaling{int(part.minX()), int(part.minY()), int(part.width()), int(part.height()), {}, {}};
  scaling.size = {std::min(scaling.width, wholeAtLeast(drawn.size.width)),
                  std::min(scaling.height, wholeAtLeast(drawn.size.height))};
  if (scaling.size.width >= scaling.width && scaling.size.height >= scaling.height) return std::nullopt;
  // Brought from the sampled rectangle, the picture takes the size whole, as given.
  if (drawn.sampled && drawn.sampled->width() > 0 && drawn.sampled->height() > 0) {
    scaling.sampled = drawn.sampled;
    scaling.size = {wholeAtLeast(drawn.size.width), wholeAtLeast(drawn.size.height)};
  }
  return scaling;
}

std::optional<FourCharCode> ScaledSourcePictures::formatOf(const AVFrame* frame, const ColorTags& container) const {
  if (into_ || !frame) return into_;
  const bool ownYCbCr = VideoFrameConverter::sharedYCbCr420Format(frame, container) ||
                        VideoFrameConverter::sharedYCbCr444Format(frame, container);
  if (ownYCbCr)
    return fullRangeSource(frame, container) ? kPixelFormat444YpCbCr8PlanarFullRange : kPixelFormat444YpCbCr8PlanarVideoRange;
  return otherwise_;
}

std::size_t ScaledSourcePictures::bytesOfOneAt(const Size& size, const AVFrame* frame,
                                               const ColorTags& container) const {
  const auto rows = [&](std::size_t perPixel) {
    return (static_cast<std::size_t>(size.width) * perPixel + 63) / 64 * 64 * static_cast<std::size_t>(size.height);
  };
  const auto format = frame ? formatOf(frame, container) : into_;
  // 4:4:4: planes of Y, Cb and Cr, rows aligned.
  if (!format || *format == kPixelFormat444YpCbCr8PlanarVideoRange || *format == kPixelFormat444YpCbCr8PlanarFullRange)
    return 3 * rows(1);
  // One packed plane, rows aligned as the others: BGRA four bytes a pixel, 16-bit RGBA (and, at
  // the most, anything else) eight.
  return rows(*format == kCVPixelFormatType_32BGRA ? 4 : 8);
}

namespace {
bool isOwnYCbCr(std::optional<FourCharCode> format) {
  return format == kPixelFormat444YpCbCr8PlanarVideoRange || format == kPixelFormat444YpCbCr8PlanarFullRange;
}
}  // namespace

bool ScaledSourcePictures::samples(const AVFrame* frame, const ColorTags& container, const Scaling& scaling) const {
  if (!scaling.sampled || !frame) return false;
  const auto format = formatOf(frame, container);
  if (!format || *format == kCVPixelFormatType_OneComponent8) return false;
  // In its own Y'CbCr straight into the buffer; in another format through 4:4:4 planes at its size.
  return isOwnYCbCr(format) ? sampledScaling::takes(*frame) : sampledScaling::takesPlanes(*frame);
}

CGRect ScaledSourcePictures::madeFrom(const AVFrame* frame, const ColorTags& container, const Scaling& scaling) const {
  return samples(frame, container, scaling) ? *scaling.sampled : scaling.region();
}

bool ScaledSourcePictures::scales(const AVFrame* frame, const ColorTags& container) const {
  return formatOf(frame, container).has_value();
}

template <typename Kept, typename Make>
typename Kept::mapped_type ScaledSourcePictures::keptFor(Kept& kept, const Key& key, Make&& make) {
  std::lock_guard lock(mutex_);
  auto& one = kept[key];
  if (!one) {
    // Past the sizes kept, another size goes (the first by its key).
    if (kept.size() > kSizesKept) kept.erase(kept.begin()->first == key ? std::next(kept.begin()) : kept.begin());
    one = make();
  }
  return one;
}

std::shared_ptr<PixelBuffer> ScaledSourcePictures::scaled(const AVFrame* frame, const ColorTags& container,
                                                          const Scaling& scaling) {
  const auto format = formatOf(frame, container);
  const Size size = scaling.size;
  if (!frame || !format || size.width <= 0 || size.height <= 0) return nullptr;
  if (scaling.x < 0 || scaling.y < 0 || scaling.width <= 0 || scaling.height <= 0 ||
      scaling.x + scaling.width > frame->width || scaling.y + scaling.height > frame->height)
    return nullptr;
  const Key key{*format, size.width, size.height};
  std::shared_ptr<PixelBuffer> buffer;
  FramePtr planes;
  const bool sampled = samples(frame, container, scaling);
  if (sampled && !isOwnYCbCr(format)) {
    // Brought to its size in 4:4:4 planes, then only converted.
    if (!(planes = sampledScaling::scaledPlanes(*frame, container, *scaling.sampled, size.width, size.height)))
      return nullptr;
  } else if (sampled) {
    // The whole frame goes: the scaler reads only the rows and columns the rectangle reaches.
    const auto pool = keptFor(sampledPools_, key, [&] {
      return PixelBufferPool::create({*format, size.width, size.height, std::nullopt});
    });
    buffer = pool ? pool->createPixelBuffer() : nullptr;
    if (!buffer || !sampledScaling::scale(*frame, *scaling.sampled, *buffer)) return nullptr;
    ColorTags tags = mergedColorTags(frameColorTags(frame), container);
    tags.fullRangeVideo = *format == kPixelFormat444YpCbCr8PlanarFullRange;
    buffer->setColorTags(tags, AttachmentMode::shouldPropagate);
  }
  FramePtr part;
  if (!buffer && !planes && (scaling.width < frame->width || scaling.height < frame->height))
    if (!(part = partOf(frame, scaling))) return nullptr;
  if (!buffer) {
    const auto pool =
        keptFor(pools_, key, [&] { return std::make_shared<ConverterPool>(*format, size.width, size.height); });
    buffer = pool->convert(planes ? planes.get() : part ? part.get() : frame, container);
  }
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

std::shared_ptr<AVFrame> ScaledSourcePictures::scaledFrame(const AVFrame* frame, const ColorTags& container,
                                                           const Scaling& scaling) {
  auto buffer = scaled(frame, container, scaling);
  if (!buffer) return nullptr;
  AVFrame* out = buffer->frame();
  return std::shared_ptr<AVFrame>(std::move(buffer), out);
}

}  // namespace platform
