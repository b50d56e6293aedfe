#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Media/ColorTags.h"
#include "Platform/Media/FourCharCode.h"

struct AVFrame;

namespace platform {

// Pixel formats, with the platform's codes.
inline constexpr FourCharCode kCVPixelFormatType_32BGRA = makeFourCharCode("BGRA");
// 16-bit little-endian R, G, B, A.
inline constexpr FourCharCode kCVPixelFormatType_64RGBALE = makeFourCharCode("l64r");
// Bi-planar 4:2:0: a Y plane and an interleaved CbCr plane at half size.
inline constexpr FourCharCode kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = makeFourCharCode("420v");
inline constexpr FourCharCode kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = makeFourCharCode("420f");
// Bi-planar 4:4:4: a Y plane and an interleaved CbCr plane, both at the picture's size.
inline constexpr FourCharCode kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange = makeFourCharCode("444v");
inline constexpr FourCharCode kCVPixelFormatType_444YpCbCr8BiPlanarFullRange = makeFourCharCode("444f");
// Tri-planar 4:4:4: Y, Cb and Cr planes, all at the picture's size. Our own codes (the platform
// has no 8-bit tri-planar 4:4:4), named as its 'y420' and 'f420' are: the form a scaler writes,
// so pictures brought to their drawn size reach the compositor with no pass to pair their chroma.
inline constexpr FourCharCode kPixelFormat444YpCbCr8PlanarVideoRange = makeFourCharCode("y444");
inline constexpr FourCharCode kPixelFormat444YpCbCr8PlanarFullRange = makeFourCharCode("f444");
// Bi-planar 4:2:0 with 16-bit samples holding 10 significant bits in the high bits (P010).
inline constexpr FourCharCode kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange = makeFourCharCode("x420");
// Half-float and float R, G, B, A (the image context's working formats).
inline constexpr FourCharCode kCVPixelFormatType_64RGBAHalf = makeFourCharCode("RGhA");
inline constexpr FourCharCode kCVPixelFormatType_128RGBAFloat = makeFourCharCode("RGfA");

bool isSupportedPixelFormat(FourCharCode format);

// Attachment values: what the platform's property lists can hold that the media code uses.
// Numbers are bool, int64 or double; "is a number" checks accept all three.
using AttachmentValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

enum class AttachmentMode { shouldNotPropagate, shouldPropagate };

// Reads a value as a Boolean the way a number is read: nullopt for strings and data.
std::optional<bool> attachmentBool(const AttachmentValue& value);

// The colour keys of an attachment or extension map read as typed values (a value of the wrong
// type reads as absent), and written back; shared by pixel buffers and format descriptions.
ColorTags readColorTags(const std::function<const AttachmentValue*(const char* key)>& lookup);
void writeColorTags(const ColorTags& tags, const std::function<void(const char* key, AttachmentValue value)>& set);

// Empty: its presence asks for IOSurface backing, which is accepted and has no effect here.
struct IOSurfaceProperties {
  bool operator==(const IOSurfaceProperties&) const = default;
};

// The buffer attributes the platform takes as a dictionary; an absent member is an absent key.
struct PixelBufferAttributes {
  std::optional<FourCharCode> pixelFormatType;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<IOSurfaceProperties> ioSurfaceProperties;

  bool operator==(const PixelBufferAttributes&) const = default;
};

class PixelBufferPool;

// An image in memory: one plane for the packed formats, two for the bi-planar 4:2:0 ones, rows
// 64-byte aligned. Shared by reference (std::shared_ptr) like the platform's buffers; memory
// from a pool goes back to it when the last reference is dropped.
// Attachments are thread-safe; the pixels are not, the holder of the buffer coordinates writes.
// Buffers handed out by readers and decoders may share memory with the decoder: treat them as
// read-only.
class PixelBuffer {
 public:
  // A zero-filled buffer; nullptr for an unknown format, a side outside 1…32768 or more than
  // 8192 × 4352 pixels.
  static std::shared_ptr<PixelBuffer> create(FourCharCode format, int width, int height);

  ~PixelBuffer();
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  FourCharCode pixelFormatType() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool isPlanar() const { return planeCount() > 1; }
  int planeCount() const;
  int widthOfPlane(int plane) const;   // in samples (CbCr pairs for the chroma plane)
  int heightOfPlane(int plane) const;
  std::size_t bytesPerRowOfPlane(int plane) const;
  std::uint8_t* baseAddressOfPlane(int plane);
  const std::uint8_t* baseAddressOfPlane(int plane) const;
  // Plane 0.
  std::uint8_t* baseAddress() { return baseAddressOfPlane(0); }
  const std::uint8_t* baseAddress() const { return baseAddressOfPlane(0); }
  std::size_t bytesPerRow() const { return bytesPerRowOfPlane(0); }

  // Memory is always mapped; locking is kept for callers written against the platform and
  // checks that locks and unlocks pair. 0 on success, kCVReturnInvalidArgument otherwise.
  static constexpr std::int32_t kCVReturnSuccess = 0;
  static constexpr std::int32_t kCVReturnInvalidArgument = -6661;
  static constexpr std::uint64_t kCVPixelBufferLock_ReadOnly = 1;
  std::int32_t lockBaseAddress(std::uint64_t flags = 0);
  std::int32_t unlockBaseAddress(std::uint64_t flags = 0);

  void setAttachment(const std::string& key, AttachmentValue value, AttachmentMode mode);
  std::optional<AttachmentValue> attachment(const std::string& key, AttachmentMode* mode = nullptr) const;
  void removeAttachment(const std::string& key);
  void removeAllAttachments();
  std::map<std::string, AttachmentValue> attachments(AttachmentMode mode) const;
  // Copies the source's propagating attachments onto the destination (existing keys replaced).
  static void propagateAttachments(const PixelBuffer& source, PixelBuffer& destination);

  // The colour keys read as typed values: a value of the wrong type reads as absent.
  ColorTags colorTags() const;
  // Sets the present members with the given mode; absent members leave their key untouched.
  void setColorTags(const ColorTags& tags, AttachmentMode mode = AttachmentMode::shouldPropagate);
  // Removes the five colour keys and the full-range key.
  void removeColorTags();

  // Inside the media layer only: the frame holding the pixels.
  const AVFrame* frame() const { return frame_; }
  AVFrame* frame() { return frame_; }
  // Takes ownership of a frame whose layout matches the format (as a decoder or scaler made it).
  static std::shared_ptr<PixelBuffer> adopt(AVFrame* frame, FourCharCode format);

 private:
  friend class PixelBufferPool;
  PixelBuffer(AVFrame* frame, FourCharCode format, int width, int height);

  struct Attachment {
    AttachmentValue value;
    AttachmentMode mode;
  };

  AVFrame* frame_ = nullptr;
  FourCharCode format_ = 0;
  int width_ = 0;
  int height_ = 0;
  int locks_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Attachment> attachments_;
};

// Recycles buffers of one format and size. Created from buffer attributes; nullptr when the
// format, width or height is missing or unsupported. Recycled buffers come back with their old
// pixels and no attachments.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
 public:
  static std::shared_ptr<PixelBufferPool> create(const PixelBufferAttributes& attributes);
  ~PixelBufferPool();
  PixelBufferPool(const PixelBufferPool&) = delete;
  PixelBufferPool& operator=(const PixelBufferPool&) = delete;

  // nullptr when memory runs out.
  std::shared_ptr<PixelBuffer> createPixelBuffer();
  const PixelBufferAttributes& pixelBufferAttributes() const { return attributes_; }

 private:
  struct Pool;
  PixelBufferPool(PixelBufferAttributes attributes, std::unique_ptr<Pool> pool);
  PixelBufferAttributes attributes_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace platform
