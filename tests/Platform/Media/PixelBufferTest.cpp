/*
 * Exercises pixel buffers from allocation to reuse: plane geometry and alignment, lock counting,
 * attachments, and the pool that hands the same memory out again. The layout test drives a table
 * of formats through create and writes into each plane, so wrong strides or offsets show up as
 * overwritten bytes. Colour tags are checked through the attachment store they share with plain
 * attachments, so a value set one way is read back the other way. The pool test depends on its
 * order of creating and releasing buffers, since an address can only come back once its holder is
 * gone.
 */
#include "Platform/Media/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Platform/Media/GreyPixelFormat.h"

namespace platform {
namespace {

struct LayoutCase {
  FourCharCode format;
  int width, height;
  // Single-plane formats leave the second slot of each array at 0, and the loops stop at this
  // count before reaching it.
  int planes;
  int planeWidth[2], planeHeight[2];
  // A chroma sample here is a whole CbCr pair, so 8-bit chroma counts 2 bytes and 10-bit chroma 4.
  std::size_t bytesPerSample[2];
};

TEST(PixelBuffer, PlanesOfEveryFormatHoldTheirOwnRows) {
  // Odd sizes make chroma round up: 7×5 has 4×3 chroma pairs, (7+1)/2 by (5+1)/2, and its chroma
  // row holds 4 × 2 = 8 bytes. The 9×1 case still needs one chroma row.
  const LayoutCase cases[] = {
      {kCVPixelFormatType_32BGRA, 17, 3, 1, {17, 0}, {3, 0}, {4, 0}},
      {kCVPixelFormatType_64RGBALE, 5, 2, 1, {5, 0}, {2, 0}, {8, 0}},
      {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 7, 5, 2, {7, 4}, {5, 3}, {1, 2}},
      {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 16, 16, 2, {16, 8}, {16, 8}, {1, 2}},
      {kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, 9, 1, 2, {9, 5}, {1, 1}, {2, 4}},
      {kCVPixelFormatType_64RGBAHalf, 3, 3, 1, {3, 0}, {3, 0}, {8, 0}},
      {kCVPixelFormatType_128RGBAFloat, 1, 4, 1, {1, 0}, {4, 0}, {16, 0}},
      {kCVPixelFormatType_OneComponent8, 65, 2, 1, {65, 0}, {2, 0}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fourCharCodeString(c.format));
    auto buffer = PixelBuffer::create(c.format, c.width, c.height);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->pixelFormatType(), c.format);
    EXPECT_EQ(buffer->width(), c.width);
    EXPECT_EQ(buffer->height(), c.height);
    ASSERT_EQ(buffer->planeCount(), c.planes);
    EXPECT_EQ(buffer->isPlanar(), c.planes == 2);
    // Plane indices start at 0, so the plane count itself is the first invalid index and must give
    // null.
    EXPECT_EQ(buffer->baseAddressOfPlane(c.planes), nullptr);
    // Fill each plane with its own byte, then check that no plane overwrote another.
    for (int p = 0; p < c.planes; ++p) {
      EXPECT_EQ(buffer->widthOfPlane(p), c.planeWidth[p]);
      EXPECT_EQ(buffer->heightOfPlane(p), c.planeHeight[p]);
      // Only the bytes that carry samples. The stride may be longer: a 17-pixel BGRA row holds 68
      // bytes, which a stride divisible by 64 stretches to at least 128.
      const auto row = static_cast<std::size_t>(c.planeWidth[p]) * c.bytesPerSample[p];
      EXPECT_GE(buffer->bytesPerRowOfPlane(p), row);
      EXPECT_EQ(buffer->bytesPerRowOfPlane(p) % 64, 0u);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->baseAddressOfPlane(p)) % 16, 0u);
      for (int y = 0; y < c.planeHeight[p]; ++y) {
        auto* line = buffer->baseAddressOfPlane(p) + y * buffer->bytesPerRowOfPlane(p);
        // Read before this row is filled. For the second plane this also catches an overlap early,
        // since the first plane has already been written by then.
        EXPECT_EQ(line[0], 0) << "fresh buffers are zeroed";
        std::memset(line, 0x10 + p, row);
      }
    }
    // A separate pass, because an overlap shows only once every plane has been filled: a later
    // plane could have spilled into an earlier one.
    for (int p = 0; p < c.planes; ++p) {
      const auto row = static_cast<std::size_t>(c.planeWidth[p]) * c.bytesPerSample[p];
      for (int y = 0; y < c.planeHeight[p]; ++y) {
        const auto* line = buffer->baseAddressOfPlane(p) + y * buffer->bytesPerRowOfPlane(p);
        for (std::size_t x = 0; x < row; ++x) ASSERT_EQ(line[x], 0x10 + p) << "plane " << p << " row " << y;
      }
    }
  }
}

TEST(PixelBuffer, RejectsUnknownFormatsAndSizes) {
  EXPECT_EQ(PixelBuffer::create(makeFourCharCode("yuvs"), 16, 16), nullptr);
  EXPECT_EQ(PixelBuffer::create(kCVPixelFormatType_32BGRA, 0, 16), nullptr);
  EXPECT_EQ(PixelBuffer::create(kCVPixelFormatType_32BGRA, 16, -1), nullptr);
  // The height is fine here, so the refusal comes from the width alone.
  EXPECT_EQ(PixelBuffer::create(kCVPixelFormatType_32BGRA, 40000, 16), nullptr);
  EXPECT_EQ(PixelBuffer::adopt(nullptr, kCVPixelFormatType_32BGRA), nullptr);
  EXPECT_EQ(fourCharCodeString(kCVPixelFormatType_64RGBALE), "l64r");
  EXPECT_EQ(kCVPixelFormatType_64RGBALE, 0x6C363472u);
  EXPECT_EQ(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 0x34323076u);
}

TEST(PixelBuffer, LocksMustPair) {
  auto buffer = PixelBuffer::create(kCVPixelFormatType_32BGRA, 16, 16);
  EXPECT_EQ(buffer->unlockBaseAddress(), PixelBuffer::kCVReturnInvalidArgument);
  EXPECT_EQ(buffer->lockBaseAddress(PixelBuffer::kCVPixelBufferLock_ReadOnly), PixelBuffer::kCVReturnSuccess);
  EXPECT_EQ(buffer->unlockBaseAddress(PixelBuffer::kCVPixelBufferLock_ReadOnly), PixelBuffer::kCVReturnSuccess);
  // The pair above has used up its lock, so a further unlock fails just as the one on the fresh
  // buffer did.
  EXPECT_EQ(buffer->unlockBaseAddress(), PixelBuffer::kCVReturnInvalidArgument);
}

TEST(PixelBuffer, OnlyPropagatingAttachmentsAreCopied) {
  auto source = PixelBuffer::create(kCVPixelFormatType_64RGBALE, 4, 4);
  auto destination = PixelBuffer::create(kCVPixelFormatType_32BGRA, 4, 4);
  source->setAttachment(kCVImageBufferTransferFunctionKey, std::string("SMPTE_ST_2084_PQ"),
                        AttachmentMode::shouldPropagate);
  source->setAttachment("Private", std::int64_t{7}, AttachmentMode::shouldNotPropagate);
  // The destination starts with its own value under the same key and with the opposite mode, so
  // the checks can tell replacing from keeping, for the value and for the mode.
  destination->setAttachment(kCVImageBufferTransferFunctionKey, std::string("ITU_R_709_2"),
                             AttachmentMode::shouldNotPropagate);
  destination->setAttachment("Kept", 1.5, AttachmentMode::shouldPropagate);

  PixelBuffer::propagateAttachments(*source, *destination);

  AttachmentMode mode{};
  EXPECT_EQ(destination->attachment(kCVImageBufferTransferFunctionKey, &mode),
            AttachmentValue(std::string("SMPTE_ST_2084_PQ")));
  EXPECT_EQ(mode, AttachmentMode::shouldPropagate);
  EXPECT_FALSE(destination->attachment("Private"));
  EXPECT_EQ(destination->attachment("Kept"), AttachmentValue(1.5));
  // Propagation copies and does not move: the private attachment is still on the source.
  EXPECT_EQ(source->attachments(AttachmentMode::shouldNotPropagate).size(), 1u);
}

TEST(PixelBuffer, ColorTagsReadOnlyValuesOfTheirType) {
  auto buffer = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 2, 2);
  ColorTags tags;
  tags.colorPrimaries = kCVImageBufferColorPrimaries_ITU_R_2020;
  tags.transferFunction = kCVImageBufferTransferFunction_ITU_R_2100_HLG;
  tags.fullRangeVideo = false;
  tags.contentLightLevelInfo = std::vector<std::uint8_t>{0x03, 0xE8, 0x01, 0x90};
  buffer->setColorTags(tags);
  EXPECT_EQ(buffer->colorTags(), tags);

  // A full-range flag counts only as a number; a matrix only as text.
  buffer->setAttachment(kCMFormatDescriptionExtension_FullRangeVideo, std::string("true"),
                        AttachmentMode::shouldPropagate);
  // Both attachments exist under the right keys but hold the wrong type, so reading the tags has
  // to treat them as absent instead of converting them.
  buffer->setAttachment(kCVImageBufferYCbCrMatrixKey, std::int64_t{1}, AttachmentMode::shouldPropagate);
  EXPECT_FALSE(buffer->colorTags().fullRangeVideo);
  EXPECT_FALSE(buffer->colorTags().yCbCrMatrix);
  buffer->setAttachment(kCMFormatDescriptionExtension_FullRangeVideo, std::int64_t{1},
                        AttachmentMode::shouldPropagate);
  EXPECT_EQ(buffer->colorTags().fullRangeVideo, true);

  // An attachment that is no colour tag, to show that removing the tags does not empty the whole
  // store.
  buffer->setAttachment("Other", true, AttachmentMode::shouldPropagate);
  buffer->removeColorTags();
  EXPECT_EQ(buffer->colorTags(), ColorTags{});
  EXPECT_TRUE(buffer->attachment("Other"));
}

TEST(PixelBufferPool, RecyclesMemoryWithoutAttachments) {
  EXPECT_EQ(PixelBufferPool::create({}), nullptr);
  // A pool needs format, width and height; this one lacks only the height.
  EXPECT_EQ(PixelBufferPool::create({kCVPixelFormatType_32BGRA, 16, std::nullopt, {}}), nullptr);
  EXPECT_EQ(PixelBufferPool::create({makeFourCharCode("2vuy"), 16, 16, {}}), nullptr);

  const PixelBufferAttributes attributes{kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 1920, 1080,
                                         IOSurfaceProperties{}};
  auto pool = PixelBufferPool::create(attributes);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->pixelBufferAttributes(), attributes);

  auto first = pool->createPixelBuffer();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width(), 1920);
  EXPECT_EQ(first->heightOfPlane(1), 540);
  // Tagged before its release so that the recycled buffer could betray a leftover attachment.
  first->setAttachment(kCVImageBufferYCbCrMatrixKey, std::string("ITU_R_709_2"), AttachmentMode::shouldPropagate);
  const auto* memory = first->baseAddressOfPlane(0);
  // The first buffer is still held, so the pool has to supply different memory.
  auto second = pool->createPixelBuffer();
  EXPECT_NE(second->baseAddressOfPlane(0), memory) << "a buffer in use is never handed out twice";

  // Dropping the last reference is what gives the memory back; no explicit return call exists in
  // this sequence.
  first.reset();
  auto recycled = pool->createPixelBuffer();
  EXPECT_EQ(recycled->baseAddressOfPlane(0), memory);
  EXPECT_TRUE(recycled->attachments(AttachmentMode::shouldPropagate).empty());

  // Buffers outlive their pool.
  pool.reset();
  // Writing to the chroma plane after the pool is gone shows that the buffer itself keeps its
  // memory alive.
  recycled->baseAddressOfPlane(1)[0] = 0x80;
  EXPECT_EQ(recycled->baseAddressOfPlane(1)[0], 0x80);
}

}  // namespace
}  // namespace platform
