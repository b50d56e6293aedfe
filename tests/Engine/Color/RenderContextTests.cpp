/*
 * Checks which render context and colour spaces belong to each delivery target, and the hand-built
 * ICC profile behind the SMPTE-C space. Contexts and spaces are compared by address where one
 * shared object is expected, and by value elsewhere. The profile is read byte by byte at fixed
 * offsets, then damaged one byte at a time to show that the reader refuses it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Color/VideoRenderContext.h"

namespace tamrin {
namespace {

using platform::ColorSpace;

// Reads a big-endian number, the byte order of ICC profiles. The caller must make sure four bytes
// exist at the offset. Each byte is widened before the shift, since a byte of 0x80 or more moved
// 24 places would not fit a signed int.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(VideoRenderContext, PicksOneContextAndSpacePerWorkingSpace) {
  using namespace VideoRenderContext;
  // PQ and HLG share one context because they share a working space, linear Rec. 2020; only their
  // output spaces differ.
  EXPECT_EQ(&context(DeliveryTarget::hdrPQ), &context(DeliveryTarget::hdrHLG));
  EXPECT_NE(&context(DeliveryTarget::sdrRec709), &context(DeliveryTarget::hdrPQ));
  EXPECT_EQ(&context(DeliveryTarget::sdrRec709), &context());
  EXPECT_EQ(context().workingSpace(), ColorSpace::rec709());
  EXPECT_EQ(hdrContext().workingSpace(), ColorSpace::linearRec2020());
  EXPECT_EQ(&workingSpace(DeliveryTarget::sdrRec709), &rec709());
  EXPECT_EQ(workingSpace(DeliveryTarget::sdrRec709), outputSpace(DeliveryTarget::sdrRec709));
  EXPECT_EQ(&workingSpace(DeliveryTarget::hdrHLG), &linearRec2020());
  EXPECT_EQ(outputSpace(DeliveryTarget::hdrHLG), ColorSpace::rec2100HLG());
  EXPECT_EQ(outputSpace(DeliveryTarget::hdrPQ), ColorSpace::rec2100PQ());
  EXPECT_EQ(linearRec709(), ColorSpace::linearRec709());
}

TEST(SMPTEC601ICCData, DescribesSMPTECPrimariesWithTheBT601Curve) {
  const auto bytes = SMPTEC601ICCData::bytes();
  // This stops the test on a wrong size, since the reads below use fixed offsets.
  ASSERT_EQ(bytes.size(), 608u);
  EXPECT_EQ(be32(bytes, 0), 608u);
  EXPECT_EQ(be32(bytes, 8), 0x04000000u);
  EXPECT_EQ(std::memcmp(&bytes[12], "mntrRGB XYZ ", 12), 0);
  EXPECT_EQ(std::memcmp(&bytes[36], "acspAPPL", 8), 0);
  EXPECT_EQ(be32(bytes, 128), 10u);
  const char* order[] = {"desc", "cprt", "wtpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "chad", "bTRC", "gTRC"};
  // The table starts at 132 with ten entries of 12 bytes, so the first data lies at 252. The three
  // curve tags all point to 532 and share one curve.
  const std::uint32_t offsets[] = {252, 348, 452, 472, 492, 512, 532, 564, 532, 532};
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(std::memcmp(&bytes[132 + 12 * i], order[i], 4), 0) << order[i];
    EXPECT_EQ(be32(bytes, 136 + 12 * i), offsets[i]) << order[i];
  }
  // The description's UTF-16 text.
  std::string description;
  // The text begins 28 bytes into the tag and fills 66 bytes, or 33 characters. The high byte
  // comes first, so the second byte of each pair holds the ASCII letter.
  for (std::size_t i = 252 + 28; i < 252 + 94; i += 2) description += char(bytes[i + 1]);
  EXPECT_EQ(description, "Tamrin SMPTE-C / ITU-R BT.601-525");

  const auto& space = VideoRenderContext::smpteC601();
  EXPECT_EQ(space.primaries, ColorSpace::Primaries::smpteC);
  EXPECT_EQ(space.transfer, VideoRenderContext::rec709().transfer);
  EXPECT_NE(space.primaries, VideoRenderContext::rec709().primaries);
}

TEST(SMPTEC601ICCData, DamagedProfilesMakeNoColourSpace) {
  const auto good = SMPTEC601ICCData::bytes();
  auto damaged = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> copy(good.begin(), good.end());
    copy[at] = value;
    return colorSpaceFromICCData(copy);
  };
  EXPECT_TRUE(colorSpaceFromICCData(good));
  EXPECT_FALSE(damaged(36, 'x'));   // signature
  // The size 608 is 0x0260; clearing its low byte makes it 512, which no longer matches the data.
  EXPECT_FALSE(damaged(3, 0));      // size field
  EXPECT_FALSE(damaged(480, 0x7f)); // a colorant moved far away
  // The red colorant is the fourth entry, at 168, and its length field starts at 176.
  EXPECT_FALSE(damaged(176, 0xff)); // a colorant tag running past the end
  EXPECT_FALSE(colorSpaceFromICCData(good.subspan(0, 100)));
}

}  // namespace
}  // namespace tamrin
