/*
 * Checks three layers of VP9 parsing on bytes built in memory: the configuration record, the split
 * of a block into frames, and the header at the start of a frame. Configuration values start from
 * defaults shaped by the container's colour information, and CodecPrivate features then override
 * them. parsePacket ties the other two layers together, since it finds the frames of a superframe
 * and parses a header from each. Malformed CodecPrivate throws a MatroskaError with an offset,
 * whereas bad superframes and headers come back as an empty optional.
 */
#include <gtest/gtest.h>

#include "BitWriter.h"
#include "Engine/Remux/MatroskaBytes.h"
#include "Engine/Remux/VP9Config.h"

namespace tamrin {
namespace {

using test::BitWriter;
using test::Bytes;
using test::matroskaErrorOf;

TEST(VP9Config, DefaultsAndTheirVpcCPayload) {
  const VP9Config defaults = VP9Config::defaults(std::nullopt);
  const std::array<std::uint8_t, 12> expected{0x01, 0x00, 0x00, 0x00, 0x00, 0x33, 0x82, 0x01, 0x01, 0x01, 0x00, 0x00};
  EXPECT_EQ(defaults.vpcCPayload(), expected);
  EXPECT_TRUE(defaults.isSupportedSDRProfile0());

  // The four values cover a different path each: the absent one falls back to 1, 16 is kept, 300
  // comes out as 255, the largest value a byte can hold, and range 2 sets the full-range flag.
  const VP9Config full = VP9Config::defaults(MatroskaColour{std::nullopt, 16, 300, 2});
  EXPECT_TRUE(full.videoFullRangeFlag);
  EXPECT_EQ(full.matrixCoefficients, 255);
  EXPECT_EQ(full.transferCharacteristics, 16);
  EXPECT_EQ(full.colourPrimaries, 1);
  EXPECT_FALSE(full.isSupportedSDRProfile0());
  // The range flag is the lowest bit of this byte, which also holds bit depth and subsampling, so
  // 0x82 from the defaults becomes 0x83.
  EXPECT_EQ(full.vpcCPayload()[6], 0x83);
  EXPECT_FALSE(VP9Config::defaults(MatroskaColour{std::nullopt, std::nullopt, std::nullopt, 1}).videoFullRangeFlag);
}

// CodecPrivate is a run of features, each an ID byte, a length byte and that many value bytes. IDs
// 1 to 4 set profile, level, bit depth and chroma subsampling.
TEST(VP9Config, CodecPrivateFeatures) {
  const auto colour = MatroskaColour{std::nullopt, std::nullopt, std::nullopt, 2};
  VP9Config profile2 = VP9Config::defaults(colour);
  profile2.profile = 2;
  // A profile feature changes the profile alone: bit depth keeps its default even for profile 2,
  // and the container's colour is carried through.
  EXPECT_EQ(VP9Config::parseCodecPrivate(Bytes{0x01, 0x01, 0x02}, colour), profile2);
  // ID 5 is not a known feature, so its length of 3 is used to step over the value and the
  // defaults remain.
  EXPECT_EQ(VP9Config::parseCodecPrivate(Bytes{0x05, 0x03, 0, 0, 0}, std::nullopt), VP9Config::defaults(std::nullopt));
  EXPECT_EQ(VP9Config::parseCodecPrivate(Bytes{}, std::nullopt), VP9Config::defaults(std::nullopt));
  const VP9Config all = VP9Config::parseCodecPrivate(Bytes{1, 1, 1, 2, 1, 31, 3, 1, 10, 4, 1, 0, 2, 1, 41}, std::nullopt);
  EXPECT_EQ(all.profile, 1);
  EXPECT_EQ(all.level, 41) << "a later feature overwrites an earlier one";
  EXPECT_EQ(all.bitDepth, 10);
  EXPECT_EQ(all.chromaSubsampling, 0);

  struct Case {
    Bytes bytes;
    MatroskaError error;
  };
  // The number in each error is the offset where the offending feature starts, not that of its bad
  // byte: the chroma case has a valid three-byte profile feature first, so it reports 3. A known
  // feature with a length other than 1 is refused too, as in the first case.
  const Case cases[] = {
      {{0x01, 0x02, 0x00, 0x02}, MatroskaError::malformed("bad VP9 profile", 0)},
      {{0x01, 0x01, 0x04}, MatroskaError::malformed("bad VP9 profile", 0)},
      {{0x02, 0x01, 0x00}, MatroskaError::malformed("bad VP9 level", 0)},
      {{0x03, 0x01, 0x09}, MatroskaError::malformed("bad VP9 bit depth", 0)},
      {{0x01, 0x01, 0x00, 0x04, 0x01, 0x04}, MatroskaError::malformed("bad VP9 chroma subsampling", 3)},
      {{0x80, 0x00}, MatroskaError::malformed("VP9 feature reserved bit set", 0)},
      {{0x01}, MatroskaError::malformed("truncated VP9 CodecPrivate", 0)},
      {{0x01, 0x05, 0x00}, MatroskaError::malformed("truncated VP9 feature", 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matroskaErrorOf([&] { VP9Config::parseCodecPrivate(c.bytes, std::nullopt); }), c.error);
  }
}

TEST(VP9Superframe, IndexesSplitBlocksIntoFrames) {
  Bytes block = test::filler(15);
  // The index repeats its marker at both ends. In 0xC1 the top three bits 110 identify it, the
  // next two give one byte per size and the last three give two frames, so the index takes 2 + 2 *
  // 1 = 4 bytes. Sizes 10 and 5 fill the 15 bytes before it.
  block.insert(block.end(), {0xC1, 0x0A, 0x05, 0xC1});
  EXPECT_EQ(VP9Superframe::frameRanges(block), (std::vector<ByteRange>{{0, 10}, {10, 15}}));
  // Rewrites just the two size bytes, at 16 and 17 behind the opening marker at 15, so the index
  // still looks valid and only the sizes can cause a refusal.
  const auto withSizes = [&](std::uint8_t a, std::uint8_t b) {
    Bytes changed = block;
    changed[16] = a;
    changed[17] = b;
    return VP9Superframe::frameRanges(changed);
  };
  EXPECT_FALSE(withSizes(0x0A, 0x00)) << "a frame of size 0";
  // 10 + 4 covers 14 of the 15 bytes, and the one left over makes the index invalid.
  EXPECT_FALSE(withSizes(0x0A, 0x04)) << "frames must end at the index";
  EXPECT_FALSE(withSizes(0x10, 0x05)) << "a frame running into the index";
  Bytes mismatched = block;
  // With the opening marker unlike the closing one there is no index, so the whole block of 19
  // bytes counts as one frame. That differs from a recognised index with bad sizes, which gives no
  // result.
  mismatched[15] = 0xC9;
  EXPECT_EQ(VP9Superframe::frameRanges(mismatched), (std::vector<ByteRange>{{0, 19}}));
  EXPECT_EQ(VP9Superframe::frameRanges(Bytes{0x82, 0x49}), (std::vector<ByteRange>{{0, 2}}));
  EXPECT_FALSE(VP9Superframe::frameRanges(Bytes{}));
  // Two bytes per size, little-endian.
  Bytes wide = test::filler(300);
  // 0xC9 asks for two bytes per size. 00 01 reads as 256 and 2C 00 as 44, which add up to the 300
  // bytes before the index.
  wide.insert(wide.end(), {0xC9, 0x00, 0x01, 0x2C, 0x00, 0xC9});
  EXPECT_EQ(VP9Superframe::frameRanges(wide), (std::vector<ByteRange>{{0, 256}, {256, 300}}));
}

// Settings for a synthetic key frame. Designated initializers must follow declaration order, so
// reordering these fields breaks the calls below.
struct KeyFrame {
  int profile = 0;
  int colorSpace = 2;
  int range = 0;
  int subsamplingX = 1, subsamplingY = 1;
  bool twelveBit = false;
};
// Writes the bits of an uncompressed key frame header in bitstream order. Optional fields appear
// only for the profiles that have them, because one extra or absent bit would shift everything
// after it.
Bytes keyFrame(const KeyFrame& k) {
  BitWriter w;
  // The profile is stored low bit first: profile 2 is written as 0 then 1. Profile 3 takes one
  // more reserved bit.
  w.bits(2, 2).bit(k.profile & 1).bit(k.profile >> 1);
  if (k.profile == 3) w.bit(0);
  // Not a repeat of an existing frame, key frame, shown, not error resilient, then the sync code.
  w.bit(0).bit(0).bit(1).bit(0).bits(0x498342, 24);
  if (k.profile >= 2) w.bit(k.twelveBit ? 1 : 0);
  w.bits(static_cast<std::uint64_t>(k.colorSpace), 3);
  // Colour space 7 is RGB, which has no range or subsampling choice in the stream. The parser has
  // to supply full range and code 3 itself.
  if (k.colorSpace != 7) {
    w.bit(static_cast<std::uint64_t>(k.range));
    if (k.profile == 1 || k.profile == 3) w.bit(static_cast<std::uint64_t>(k.subsamplingX)).bit(static_cast<std::uint64_t>(k.subsamplingY)).bit(0);
  }
  return w.trailing();
}

TEST(VP9FrameHeader, UncompressedHeaderFields) {
  const auto key = VP9FrameHeader::parse(keyFrame({}));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->frameType, 0);
  EXPECT_TRUE(key->showFrame);
  EXPECT_EQ(key->bitDepth, 8);
  EXPECT_EQ(key->colorSpace, 2);
  EXPECT_EQ(key->chromaSubsampling, 1);
  EXPECT_EQ(key->videoFullRangeFlag, false);
  EXPECT_TRUE(key->isRec709CompatibleColorSpace());

  // RGB needs 4:4:4 sampling, which profile 0 cannot carry, so the same colour space is refused
  // here and accepted for profile 1.
  EXPECT_FALSE(VP9FrameHeader::parse(keyFrame({.profile = 0, .colorSpace = 7})));
  const auto rgb = VP9FrameHeader::parse(keyFrame({.profile = 1, .colorSpace = 7}));
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->chromaSubsampling, 3);
  EXPECT_EQ(rgb->videoFullRangeFlag, true);
  const auto deep = VP9FrameHeader::parse(keyFrame({.profile = 2, .colorSpace = 5, .range = 1, .twelveBit = true}));
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->bitDepth, 12);
  EXPECT_EQ(deep->videoFullRangeFlag, true);
  EXPECT_FALSE(deep->isRec709CompatibleColorSpace());
  struct Sub {
    int x, y, code;
  };
  // Subsampling bits map to the configuration's codes: 1,1 (4:2:0) to 1, 1,0 (4:2:2) to 2 and 0,0
  // (4:4:4) to 3. Halving the height alone, 0,1, gives 0.
  for (const Sub s : {Sub{1, 1, 1}, Sub{1, 0, 2}, Sub{0, 0, 3}, Sub{0, 1, 0}}) {
    const auto h = VP9FrameHeader::parse(keyFrame({.profile = 1, .subsamplingX = s.x, .subsamplingY = s.y}));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->chromaSubsampling, s.code);
  }

  // A header that shows an already decoded frame, slot 3, ends after the slot number. It is
  // visible but has no frame type, so callers must not assume one is set.
  const auto existing = VP9FrameHeader::parse(BitWriter().bits(2, 2).bit(0).bit(0).bit(1).bits(3, 3).trailing());
  ASSERT_TRUE(existing);
  EXPECT_TRUE(existing->isVisible());
  EXPECT_FALSE(existing->frameType);
  const auto hidden = VP9FrameHeader::parse(BitWriter().bits(2, 2).bit(0).bit(0).bit(0).bit(1).bit(0).bit(0).trailing());
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->frameType, 1);
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_FALSE(VP9FrameHeader::parse(Bytes{0x00})) << "frame marker";
  Bytes badSync = keyFrame({});
  // For profile 0 the fields before the sync code fill exactly one byte, so index 2 is the middle
  // byte of the sync code.
  badSync[2] ^= 0x10;
  EXPECT_FALSE(VP9FrameHeader::parse(badSync));
  // A valid first byte with nothing after it: the header ends before the sync code.
  EXPECT_FALSE(VP9FrameHeader::parse(Bytes{0x82}));
}

TEST(VP9FrameHeader, PacketsParseEveryFrameOfASuperframe) {
  const Bytes key = keyFrame({});
  const Bytes inter = BitWriter().bits(2, 2).bit(0).bit(0).bit(0).bit(1).bit(1).bit(0).trailing();
  Bytes superframe = test::cat({key, inter});
  // The sizes are taken from the frames just built and must each fit one byte, as the 0xC1 marker
  // promises.
  superframe.insert(superframe.end(), {0xC1, static_cast<std::uint8_t>(key.size()), static_cast<std::uint8_t>(inter.size()), 0xC1});
  const auto headers = VP9FrameHeader::parsePacket(superframe);
  ASSERT_TRUE(headers);
  ASSERT_EQ(headers->size(), 2u);
  EXPECT_EQ((*headers)[0].frameType, 0);
  EXPECT_EQ((*headers)[1].frameType, 1);
  superframe[key.size()] = 0x00;  // the second frame's marker broken
  // One bad frame makes the whole packet fail, even though the first header is still good and the
  // index is untouched.
  EXPECT_FALSE(VP9FrameHeader::parsePacket(superframe));
}

}  // namespace
}  // namespace tamrin
