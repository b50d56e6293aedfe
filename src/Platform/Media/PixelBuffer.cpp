/*
 * Keeps images in reference-counted FFmpeg memory and describes them by CoreVideo format codes.
 * One format table drives everything: a lookup yields a row, planeLayout turns the row and a size
 * into offsets and strides, and frameOver wraps a buffer in an AVFrame that the PixelBuffer then
 * owns. Buffers come from a fresh allocation, an adopted frame or a pool, and the format and size
 * are checked before construction, so later methods rely on them. Attachments, colour tags among
 * them, live in a map under the buffer's mutex, which does not cover the pixels.
 */
#include "Platform/Media/PixelBuffer.h"

#include <array>
#include <cstring>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include "Platform/Media/GreyPixelFormat.h"
#include "Platform/Media/PixelBufferLimits.h"
#include "Platform/Media/PixelFormatLayout.h"

namespace platform {
namespace {

// Columns are code, FFmpeg format, plane count, bytes per sample of each plane, and whether plane
// 1 is halved both ways. In two-plane rows a plane 1 sample is a Cb and Cr pair, hence 2 bytes at
// 8 bits and 4 in P010. Order matters: a lookup by FFmpeg format takes the first match, so NV12
// yields the video range row.
constexpr std::array<PixelFormatInfo, 12> kFormats{{
    {kCVPixelFormatType_32BGRA, AV_PIX_FMT_BGRA, 1, {4, 0}, false},
    {kCVPixelFormatType_64RGBALE, AV_PIX_FMT_RGBA64LE, 1, {8, 0}, false},
    {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, AV_PIX_FMT_NV12, 2, {1, 2}, true},
    {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, AV_PIX_FMT_NV12, 2, {1, 2}, true},
    {kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, AV_PIX_FMT_P010LE, 2, {2, 4}, true},
    {kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange, AV_PIX_FMT_NV24, 2, {1, 2}, false},
    {kCVPixelFormatType_444YpCbCr8BiPlanarFullRange, AV_PIX_FMT_NV24, 2, {1, 2}, false},
    {kPixelFormat444YpCbCr8PlanarVideoRange, AV_PIX_FMT_YUV444P, 3, {1, 1, 1}, false},
    {kPixelFormat444YpCbCr8PlanarFullRange, AV_PIX_FMT_YUV444P, 3, {1, 1, 1}, false},
    {kCVPixelFormatType_64RGBAHalf, AV_PIX_FMT_NONE, 1, {8, 0}, false},
    {kCVPixelFormatType_128RGBAFloat, AV_PIX_FMT_NONE, 1, {16, 0}, false},
    {kCVPixelFormatType_OneComponent8, AV_PIX_FMT_GRAY8, 1, {1, 0}, false},
}};

// Rounds up to the next multiple of the alignment and leaves exact multiples alone; were the
// alignment 64, 100 would give 128 and 128 would stay.
std::size_t alignUp(std::size_t value) { return (value + kPixelRowAlignment - 1) / kPixelRowAlignment * kPixelRowAlignment; }

// The sides are checked before the area, and the product is formed in long long so that it cannot
// overflow int.
bool validSize(int width, int height) {
  return width > 0 && height > 0 && width <= kPixelBufferMaxSide && height <= kPixelBufferMaxSide &&
         static_cast<long long>(width) * height <= kPixelBufferMaxPixels;
}

// Halved chroma rounds up so that an odd last column or row keeps its colour: a 5 × 3 NV12 image
// has a 3 × 2 chroma plane.
int planeWidth(const PixelFormatInfo& info, int width, int plane) {
  return plane == 1 && info.halfChroma ? (width + 1) / 2 : width;
}
int planeHeight(const PixelFormatInfo& info, int height, int plane) {
  return plane == 1 && info.halfChroma ? (height + 1) / 2 : height;
}

// Points a frame at the planes of one buffer laid out by planeLayout; takes the reference.
AVFrame* frameOver(AVBufferRef* buffer, const PixelFormatInfo& info, const PlaneLayout& layout, int width,
                   int height) {
  AVFrame* frame = av_frame_alloc();
  if (!frame) {
    // The reference was handed over by the caller, so it is dropped here on failure; callers just
    // return nullptr.
    av_buffer_unref(&buffer);
    return nullptr;
  }
  // From here the frame owns the buffer. One reference is enough for all planes, since their data
  // pointers lie inside the same allocation.
  frame->buf[0] = buffer;
  frame->format = info.avFormat;
  frame->width = width;
  frame->height = height;
  for (int plane = 0; plane < info.planeCount; ++plane) {
    frame->data[plane] = buffer->data + layout.offset[plane];
    frame->linesize[plane] = static_cast<int>(layout.bytesPerRow[plane]);
  }
  return frame;
}

bool isNumber(const AttachmentValue& value) {
  return std::holds_alternative<bool>(value) || std::holds_alternative<std::int64_t>(value) ||
         std::holds_alternative<double>(value);
}

}  // namespace

// The pointer refers to the static table and stays valid for the whole run, which lets a pool keep
// it.
const PixelFormatInfo* pixelFormatInfo(FourCharCode code) {
  for (const auto& info : kFormats)
    if (info.code == code) return &info;
  return nullptr;
}

const PixelFormatInfo* pixelFormatInfo(AVPixelFormat format) {
  // The half and float RGBA rows carry AV_PIX_FMT_NONE, so without this check an unknown format
  // would match the first of them.
  if (format == AV_PIX_FMT_NONE) return nullptr;
  for (const auto& info : kFormats)
    if (info.avFormat == format) return &info;
  return nullptr;
}

// Planes follow one another, each starting where the padded rows of the one before end. For 5 × 3
// NV12, plane 0 has 3 rows of 5 bytes and plane 1 has 2 rows of 3 · 2 = 6 bytes, before each row
// is aligned.
PlaneLayout planeLayout(const PixelFormatInfo& info, int width, int height) {
  PlaneLayout layout;
  std::size_t offset = 0;
  for (int plane = 0; plane < info.planeCount; ++plane) {
    const auto rowBytes = static_cast<std::size_t>(planeWidth(info, width, plane)) *
                          static_cast<std::size_t>(info.bytesPerSample[plane]);
    layout.offset[plane] = offset;
    layout.bytesPerRow[plane] = alignUp(rowBytes);
    offset += layout.bytesPerRow[plane] * static_cast<std::size_t>(planeHeight(info, height, plane));
  }
  // FFmpeg's codecs may read a little beyond the data they are given, so padding follows the last
  // plane.
  layout.totalBytes = offset + AV_INPUT_BUFFER_PADDING_SIZE;
  return layout;
}

bool isSupportedPixelFormat(FourCharCode format) { return pixelFormatInfo(format) != nullptr; }

// Values are copied as soon as they are looked up, so a pointer from `lookup` need only live until
// the next call. A missing key and a value of the wrong type both leave the tag unset.
ColorTags readColorTags(const std::function<const AttachmentValue*(const char* key)>& lookup) {
  auto text = [&](const char* key) -> std::optional<std::string> {
    const auto* value = lookup(key);
    if (const auto* s = value ? std::get_if<std::string>(value) : nullptr) return *s;
    return std::nullopt;
  };
  auto bytes = [&](const char* key) -> std::optional<std::vector<std::uint8_t>> {
    const auto* value = lookup(key);
    if (const auto* d = value ? std::get_if<std::vector<std::uint8_t>>(value) : nullptr) return *d;
    return std::nullopt;
  };
  ColorTags tags;
  tags.colorPrimaries = text(kCVImageBufferColorPrimariesKey);
  tags.transferFunction = text(kCVImageBufferTransferFunctionKey);
  tags.yCbCrMatrix = text(kCVImageBufferYCbCrMatrixKey);
  // Any numeric type is accepted: true, 1 and 1.0 all read as full range, while a string leaves
  // the tag unset.
  if (const auto* range = lookup(kCMFormatDescriptionExtension_FullRangeVideo); range && isNumber(*range))
    tags.fullRangeVideo = attachmentBool(*range);
  tags.masteringDisplayColorVolume = bytes(kCVImageBufferMasteringDisplayColorVolumeKey);
  tags.contentLightLevelInfo = bytes(kCVImageBufferContentLightLevelInfoKey);
  return tags;
}

// Unset tags are skipped, not cleared, so whatever the destination already holds under those keys
// stays.
void writeColorTags(const ColorTags& tags, const std::function<void(const char* key, AttachmentValue value)>& set) {
  if (tags.colorPrimaries) set(kCVImageBufferColorPrimariesKey, *tags.colorPrimaries);
  if (tags.transferFunction) set(kCVImageBufferTransferFunctionKey, *tags.transferFunction);
  if (tags.yCbCrMatrix) set(kCVImageBufferYCbCrMatrixKey, *tags.yCbCrMatrix);
  if (tags.fullRangeVideo) set(kCMFormatDescriptionExtension_FullRangeVideo, *tags.fullRangeVideo);
  if (tags.masteringDisplayColorVolume) set(kCVImageBufferMasteringDisplayColorVolumeKey, *tags.masteringDisplayColorVolume);
  if (tags.contentLightLevelInfo) set(kCVImageBufferContentLightLevelInfoKey, *tags.contentLightLevelInfo);
}

std::optional<bool> attachmentBool(const AttachmentValue& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i != 0;
  if (const auto* d = std::get_if<double>(&value)) return *d != 0.0;
  return std::nullopt;
}

PixelBuffer::PixelBuffer(AVFrame* frame, FourCharCode format, int width, int height)
    : frame_(frame), format_(format), width_(width), height_(height) {}

// Drops this object's reference to the memory; a pooled buffer goes back to its pool once no other
// reference is left.
PixelBuffer::~PixelBuffer() { av_frame_free(&frame_); }

std::shared_ptr<PixelBuffer> PixelBuffer::create(FourCharCode format, int width, int height) {
  const auto* info = pixelFormatInfo(format);
  if (!info || !validSize(width, height)) return nullptr;
  const auto layout = planeLayout(*info, width, height);
  // Zero-filled, so a new buffer never shows stale memory.
  AVBufferRef* buffer = av_buffer_allocz(layout.totalBytes);
  if (!buffer) return nullptr;
  AVFrame* frame = frameOver(buffer, *info, layout, width, height);
  if (!frame) return nullptr;
  return std::shared_ptr<PixelBuffer>(new PixelBuffer(frame, format, width, height));
}

// Takes ownership of the frame even when it refuses it: the caller must not free or use it after a
// nullptr result.
std::shared_ptr<PixelBuffer> PixelBuffer::adopt(AVFrame* frame, FourCharCode format) {
  const auto* info = pixelFormatInfo(format);
  if (!frame || !info || frame->format != info->avFormat || !validSize(frame->width, frame->height)) {
    av_frame_free(&frame);
    return nullptr;
  }
  return std::shared_ptr<PixelBuffer>(new PixelBuffer(frame, format, frame->width, frame->height));
}

// The lookup cannot fail here, because create, adopt and the pool construct buffers only with
// codes found in the table.
int PixelBuffer::planeCount() const { return pixelFormatInfo(format_)->planeCount; }

int PixelBuffer::widthOfPlane(int plane) const {
  if (plane < 0 || plane >= planeCount()) return 0;
  return planeWidth(*pixelFormatInfo(format_), width_, plane);
}

int PixelBuffer::heightOfPlane(int plane) const {
  if (plane < 0 || plane >= planeCount()) return 0;
  return planeHeight(*pixelFormatInfo(format_), height_, plane);
}

std::size_t PixelBuffer::bytesPerRowOfPlane(int plane) const {
  if (plane < 0 || plane >= planeCount()) return 0;
  // Read from the frame, not from planeLayout, because an adopted frame brings its own stride.
  return static_cast<std::size_t>(frame_->linesize[plane]);
}

std::uint8_t* PixelBuffer::baseAddressOfPlane(int plane) {
  if (plane < 0 || plane >= planeCount()) return nullptr;
  return frame_->data[plane];
}

const std::uint8_t* PixelBuffer::baseAddressOfPlane(int plane) const {
  if (plane < 0 || plane >= planeCount()) return nullptr;
  return frame_->data[plane];
}

// Only a count is kept: the plane addresses are the same whether locked or not, and the flags are
// ignored. Calls nest, and an unlock without a matching lock is refused.
std::int32_t PixelBuffer::lockBaseAddress(std::uint64_t) {
  std::lock_guard lock(mutex_);
  ++locks_;
  return kCVReturnSuccess;
}

std::int32_t PixelBuffer::unlockBaseAddress(std::uint64_t) {
  std::lock_guard lock(mutex_);
  if (locks_ == 0) return kCVReturnInvalidArgument;
  --locks_;
  return kCVReturnSuccess;
}

void PixelBuffer::setAttachment(const std::string& key, AttachmentValue value, AttachmentMode mode) {
  std::lock_guard lock(mutex_);
  // Replaces both the value and the mode of an existing key.
  attachments_[key] = Attachment{std::move(value), mode};
}

std::optional<AttachmentValue> PixelBuffer::attachment(const std::string& key, AttachmentMode* mode) const {
  std::lock_guard lock(mutex_);
  const auto it = attachments_.find(key);
  if (it == attachments_.end()) return std::nullopt;
  if (mode) *mode = it->second.mode;
  return it->second.value;
}

void PixelBuffer::removeAttachment(const std::string& key) {
  std::lock_guard lock(mutex_);
  attachments_.erase(key);
}

void PixelBuffer::removeAllAttachments() {
  std::lock_guard lock(mutex_);
  attachments_.clear();
}

std::map<std::string, AttachmentValue> PixelBuffer::attachments(AttachmentMode mode) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, AttachmentValue> result;
  for (const auto& [key, entry] : attachments_)
    if (entry.mode == mode) result.emplace(key, entry.value);
  return result;
}

void PixelBuffer::propagateAttachments(const PixelBuffer& source, PixelBuffer& destination) {
  if (&source == &destination) return;
  // attachments returns a copy made under the source's lock, which is released before
  // setAttachment locks the destination. The two locks are never held together, so copies running
  // in opposite directions cannot deadlock. Equal keys are overwritten; the destination's other
  // attachments stay.
  for (auto& [key, value] : source.attachments(AttachmentMode::shouldPropagate))
    destination.setAttachment(key, std::move(value), AttachmentMode::shouldPropagate);
}

ColorTags PixelBuffer::colorTags() const {
  // Held for the whole read, since the lookup hands out pointers into the map.
  std::lock_guard lock(mutex_);
  return readColorTags([&](const char* key) -> const AttachmentValue* {
    const auto it = attachments_.find(key);
    return it == attachments_.end() ? nullptr : &it->second.value;
  });
}

void PixelBuffer::setColorTags(const ColorTags& tags, AttachmentMode mode) {
  // No lock is taken here, as setAttachment takes it for each tag.
  writeColorTags(tags, [&](const char* key, AttachmentValue value) { setAttachment(key, std::move(value), mode); });
}

void PixelBuffer::removeColorTags() {
  std::lock_guard lock(mutex_);
  // These must stay the same keys that readColorTags reads; one missing here would survive the
  // removal. They go whatever their mode.
  for (const char* key : {kCVImageBufferColorPrimariesKey, kCVImageBufferTransferFunctionKey,
                          kCVImageBufferYCbCrMatrixKey, kCVImageBufferMasteringDisplayColorVolumeKey,
                          kCVImageBufferContentLightLevelInfoKey, kCMFormatDescriptionExtension_FullRangeVideo})
    attachments_.erase(key);
}

struct PixelBufferPool::Pool {
  const PixelFormatInfo* info = nullptr;
  PlaneLayout layout;
  AVBufferPool* buffers = nullptr;
  // Also runs when create gives up on a null pool, which av_buffer_pool_uninit accepts.
  ~Pool() { av_buffer_pool_uninit(&buffers); }  // outstanding buffers keep the memory alive
};

PixelBufferPool::PixelBufferPool(PixelBufferAttributes attributes, std::unique_ptr<Pool> pool)
    : attributes_(std::move(attributes)), pool_(std::move(pool)) {}

PixelBufferPool::~PixelBufferPool() = default;

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(const PixelBufferAttributes& attributes) {
  // All three attributes are required; createPixelBuffer dereferences the width and height without
  // checking again.
  if (!attributes.pixelFormatType || !attributes.width || !attributes.height) return nullptr;
  const auto* info = pixelFormatInfo(*attributes.pixelFormatType);
  if (!info || !validSize(*attributes.width, *attributes.height)) return nullptr;
  auto pool = std::make_unique<Pool>();
  pool->info = info;
  pool->layout = planeLayout(*info, *attributes.width, *attributes.height);
  pool->buffers = av_buffer_pool_init(pool->layout.totalBytes, av_buffer_allocz);
  if (!pool->buffers) return nullptr;
  return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(attributes, std::move(pool)));
}

std::shared_ptr<PixelBuffer> PixelBufferPool::createPixelBuffer() {
  // Reuses a returned buffer if there is one, else allocates. Only new allocations are zeroed, so
  // a reused buffer still holds its earlier pixels and the caller must write every pixel it relies
  // on.
  AVBufferRef* buffer = av_buffer_pool_get(pool_->buffers);
  if (!buffer) return nullptr;
  const int width = *attributes_.width;
  const int height = *attributes_.height;
  AVFrame* frame = frameOver(buffer, *pool_->info, pool_->layout, width, height);
  if (!frame) return nullptr;
  return std::shared_ptr<PixelBuffer>(new PixelBuffer(frame, pool_->info->code, width, height));
}

}  // namespace platform
