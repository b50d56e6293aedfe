/*
 * Turns a frame of one fixed size into a video-range 420v buffer by the cheapest route its format
 * and range tag allow. The classifier pairs the pixel format with the full-range attachment, and
 * both buffer entry points pick a route from that pair: a plane copy, a direct BGRA conversion or
 * a render through the shared context. New buffers come from the one pool made in the constructor,
 * so without a pool these routes give null. Range conforming may hand back the caller's own
 * buffer, while the writer handoffs put their tags only on buffers drawn from the pool.
 */
#include "Engine/Color/Rec709LimitedRangeHandoff.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Color/VideoRenderContext.h"
#include "Platform/Image/ImageError.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/BGRAToYUV420.h"

namespace tamrin {

namespace {

using platform::PixelBuffer;
constexpr auto k420v = platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
constexpr auto k420f = platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
constexpr auto kBGRA = platform::kCVPixelFormatType_32BGRA;

// Shared by the pool and the attributes offered to frame sources, so both ask for the same format
// and backing.
platform::PixelBufferAttributes attributes(int width, int height) {
  platform::PixelBufferAttributes a;
  a.pixelFormatType = k420v;
  a.width = width;
  a.height = height;
  a.ioSurfaceProperties = platform::IOSurfaceProperties{};
  return a;
}

// Saturates, so a side too large for an int clamps to the int range instead of overflowing in the
// conversion.
int roundedSide(double side) { return platform::saturatingInt32(std::round(side)); }

// An empty result is kept apart from an explicit false: BGRA without a tag is unsignalled, BGRA
// tagged false is limited.
std::optional<bool> fullRangeTag(const PixelBuffer& buffer) {
  const auto value = buffer.attachment(platform::kCMFormatDescriptionExtension_FullRangeVideo);
  return value ? platform::attachmentBool(*value) : std::nullopt;
}

void setCanonicalTags(PixelBuffer& buffer) {
  const auto mode = platform::AttachmentMode::shouldPropagate;
  buffer.setAttachment(platform::kCMFormatDescriptionExtension_FullRangeVideo, false, mode);
  buffer.setAttachment(platform::kCVImageBufferColorPrimariesKey, std::string(platform::kCVImageBufferColorPrimaries_ITU_R_709_2), mode);
  buffer.setAttachment(platform::kCVImageBufferTransferFunctionKey, std::string(platform::kCVImageBufferTransferFunction_ITU_R_709_2), mode);
  buffer.setAttachment(platform::kCVImageBufferYCbCrMatrixKey, std::string(platform::kCVImageBufferYCbCrMatrix_ITU_R_709_2), mode);
}

}  // namespace

Rec709LimitedRangeHandoff::Rec709LimitedRangeHandoff(int width, int height)
    : width_(width), height_(height), pool_(platform::PixelBufferPool::create(attributes(width, height))) {}

platform::PixelBufferAttributes Rec709LimitedRangeHandoff::sourcePixelBufferAttributes(const platform::CGSize& size) {
  return attributes(roundedSide(size.width), roundedSide(size.height));
}

PixelBufferRangeClassification Rec709LimitedRangeHandoff::classify(const PixelBuffer& buffer) {
  using C = PixelBufferRangeClassification;
  const auto full = fullRangeTag(buffer);
  switch (buffer.pixelFormatType()) {
    // A missing tag agrees with the format: 420v is limited when untagged or tagged false, and
    // contradictory only when tagged true. The next case mirrors this for 420f.
    case k420v: return full.value_or(false) ? C::contradictory : C::limited;
    case k420f: return full.value_or(true) ? C::full : C::contradictory;
    // Other formats imply no range of their own, so the tag alone decides and can never contradict
    // them.
    default: return !full ? C::unsignalled : *full ? C::full : C::limited;
  }
}

std::shared_ptr<PixelBuffer> Rec709LimitedRangeHandoff::conformRangeCodes(const std::shared_ptr<PixelBuffer>& buffer) const {
  if (!buffer || buffer->width() != width_ || buffer->height() != height_) return nullptr;
  using C = PixelBufferRangeClassification;
  const auto range = classify(*buffer);
  const auto format = buffer->pixelFormatType();
  // The same shared buffer goes back, uncopied and with its tags untouched, so the caller must not
  // treat the result as a fresh buffer.
  if (range == C::limited && format == k420v) return buffer;
  if (range == C::limited && format == kBGRA) return renderToLimited420v(buffer);
  // A 420f buffer is classified as full or contradictory, so an unsignalled frame passing this
  // test is BGRA without a tag; it is handled like a full-range one.
  if ((range == C::full || range == C::unsignalled) && (format == k420f || format == kBGRA)) {
    return renderToLimited420v(buffer);
  }
  // Reached by contradictory frames and by formats other than the three handled above, even when
  // their range tag is clear.
  return nullptr;
}

std::shared_ptr<PixelBuffer> Rec709LimitedRangeHandoff::makeCanonicalWriterHandoff(const std::shared_ptr<PixelBuffer>& buffer) const {
  if (!buffer || buffer->width() != width_ || buffer->height() != height_) return nullptr;
  using C = PixelBufferRangeClassification;
  const auto range = classify(*buffer);
  const auto format = buffer->pixelFormatType();
  std::shared_ptr<PixelBuffer> out;
  if (range == C::limited && format == k420v) {
    // Copied rather than passed through, because the tags set below would otherwise change the
    // caller's buffer.
    out = copyVideoRange420vPlanes(*buffer);
  } else if ((range == C::limited && format == kBGRA) ||
             ((range == C::full || range == C::unsignalled) && (format == k420f || format == kBGRA))) {
    out = renderToLimited420v(buffer);
  }
  // Tagging comes after the copy has carried over the source's attachments, so these four values
  // replace whatever the source said.
  if (out) setCanonicalTags(*out);
  return out;
}

std::shared_ptr<PixelBuffer> Rec709LimitedRangeHandoff::makeCanonicalWriterHandoff(const platform::Image& baked,
                                                                                  const platform::CGRect& bounds) const {
  // The render covers the rectangle from (0, 0) to the fixed size, so the image's own extent has
  // to match it as well as the bounds given by the caller.
  if (!isOriginZeroFullFrame(bounds) || !isOriginZeroFullFrame(baked.extent())) return nullptr;
  auto out = renderImage(baked);
  if (out) setCanonicalTags(*out);
  return out;
}

std::shared_ptr<PixelBuffer> Rec709LimitedRangeHandoff::renderToLimited420v(const std::shared_ptr<PixelBuffer>& source) const {
  const auto format = source->pixelFormatType();
  if (format != kBGRA && format != k420f) return nullptr;
  if (format == kBGRA) {
    // A direct conversion that gives nothing falls through to the renderer, which is also the only
    // route for 420f.
    if (auto out = convertBGRA(*source)) return out;
  }
  return renderImage(platform::Image::fromPixelBuffer(source, VideoRenderContext::rec709()));
}

// A BGRA frame renders to its own R′G′B′ codes (its values are taken as they are stored, alpha
// is not applied), so the render reduces to the matrix, the range and the 2×2 chroma average:
// done directly, as every frame of an 8-bit export needs it.
std::shared_ptr<PixelBuffer> Rec709LimitedRangeHandoff::convertBGRA(PixelBuffer& source) const {
  if (!pool_ || source.width() != width_ || source.height() != height_) return nullptr;
  source.lockBaseAddress(PixelBuffer::kCVPixelBufferLock_ReadOnly);
  const std::uint8_t* bgra = source.baseAddress();
  const std::size_t stride = source.bytesPerRow();
  // The pool is asked only once the source has a base address; either failure leaves `out` null
  // and still reaches the source's unlock.
  std::shared_ptr<PixelBuffer> out = bgra ? pool_->createPixelBuffer() : nullptr;
  if (out) {
    // Rounded up so that an odd last column or row keeps a chroma sample: a width of 1919 gives
    // 960.
    const int chromaWidth = (width_ + 1) / 2, chromaHeight = (height_ + 1) / 2;
    // The converter writes Cb and Cr as separate planes, but 420v stores them interleaved, so they
    // are gathered here first.
    std::vector<std::uint8_t> cb(std::size_t(chromaWidth) * chromaHeight), cr(cb.size());
    out->lockBaseAddress();
    // The two weights are BT.709's red and blue shares of luma; green is the remainder, 0.7152.
    platform::yuv420::fromBGRA(bgra, stride, width_, height_, {0.2126, 0.0722},
                               {out->baseAddressOfPlane(0), out->bytesPerRowOfPlane(0), cb.data(),
                                std::size_t(chromaWidth), cr.data(), std::size_t(chromaWidth)});
    std::uint8_t* chroma = out->baseAddressOfPlane(1);
    const std::size_t chromaStride = out->bytesPerRowOfPlane(1);
    for (int y = 0; y < chromaHeight; ++y) {
      std::uint8_t* row = chroma + std::size_t(y) * chromaStride;
      for (int x = 0; x < chromaWidth; ++x) {
        // Cb precedes Cr in each pair: sample 3 of a row lands in bytes 6 and 7.
        row[2 * x] = cb[std::size_t(y) * chromaWidth + x];
        row[2 * x + 1] = cr[std::size_t(y) * chromaWidth + x];
      }
    }
    out->unlockBaseAddress();
  }
  source.unlockBaseAddress(PixelBuffer::kCVPixelBufferLock_ReadOnly);
  return out;
}

std::shared_ptr<PixelBuffer> Rec709LimitedRangeHandoff::renderImage(const platform::Image& image) const {
  if (!pool_) return nullptr;
  auto out = pool_->createPixelBuffer();
  if (!out) return nullptr;
  // The render writes Y′CbCr by the buffer's matrix tag, in bands over the workers.
  setCanonicalTags(*out);
  out->lockBaseAddress();
  try {
    VideoRenderContext::context().render(image, *out, platform::CGRectMake(0, 0, width_, height_),
                                         VideoRenderContext::rec709());
  } catch (const platform::ImageError&) {
    // The failure path needs its own unlock, since it returns before the one below.
    out->unlockBaseAddress();
    return nullptr;
  }
  out->unlockBaseAddress();
  return out;
}

std::shared_ptr<PixelBuffer> Rec709LimitedRangeHandoff::copyVideoRange420vPlanes(PixelBuffer& source) const {
  if (source.pixelFormatType() != k420v || !pool_) return nullptr;
  auto out = pool_->createPixelBuffer();
  if (!out || source.planeCount() != 2 || out->planeCount() != 2) return nullptr;
  source.lockBaseAddress(PixelBuffer::kCVPixelBufferLock_ReadOnly);
  out->lockBaseAddress();
  bool ok = true;
  for (int plane = 0; plane < 2 && ok; ++plane) {
    const std::uint8_t* from = source.baseAddressOfPlane(plane);
    std::uint8_t* to = out->baseAddressOfPlane(plane);
    const int w = source.widthOfPlane(plane), h = source.heightOfPlane(plane);
    // A chroma sample is a Cb and Cr pair of two bytes, so a 1920-wide frame has 1920 bytes per
    // row in both planes.
    const std::size_t rowBytes = std::size_t(w) * (plane == 0 ? 1 : 2);
    const std::size_t fromStride = source.bytesPerRowOfPlane(plane), toStride = out->bytesPerRowOfPlane(plane);
    // Everything the copy relies on is checked before a byte moves. Strides may be padded and may
    // differ between the buffers, hence the copy row by row.
    ok = from && to && w > 0 && h > 0 && w == out->widthOfPlane(plane) && h == out->heightOfPlane(plane) &&
         fromStride >= rowBytes && toStride >= rowBytes;
    for (int y = 0; ok && y < h; ++y) std::memcpy(to + y * toStride, from + y * fromStride, rowBytes);
  }
  out->unlockBaseAddress();
  source.unlockBaseAddress(PixelBuffer::kCVPixelBufferLock_ReadOnly);
  if (!ok) return nullptr;
  PixelBuffer::propagateAttachments(source, *out);
  return out;
}

bool Rec709LimitedRangeHandoff::isOriginZeroFullFrame(const platform::CGRect& r) const {
  if (r.isNull() || r.isInfinite() || r.isEmpty()) return false;
  // Rejects NaN and infinite coordinates before any side is rounded.
  if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
      !std::isfinite(r.size.height)) {
    return false;
  }
  // The origin must be exactly zero, but the size only has to round to the frame: 1919.6 × 1080.3
  // passes for 1920 × 1080.
  if (!(r.size.width > 0 && r.size.height > 0) || r.origin.x != 0 || r.origin.y != 0) return false;
  return roundedSide(r.size.width) == width_ && roundedSide(r.size.height) == height_;
}

}  // namespace tamrin
