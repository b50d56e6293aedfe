/*
 * Holds EBMLReader to exact results for VINTs, element IDs, numbers and strings, and to exact
 * errors for malformed or cut input. The tests put a reader over a few literal bytes, then compare
 * the value read, the MatroskaError thrown or the cursor left behind. Offsets in errors count from
 * the start of the buffer, so some readers skip a byte first to make a wrong base show up.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Engine/Remux/EBMLReader.h"
#include "Engine/Remux/MatroskaBytes.h"

namespace tamrin {
namespace {

using test::Bytes;

TEST(EBMLReader, VINTsDecodeWithTheirLengthAndUnknownMark) {
  struct Case {
    Bytes bytes;
    std::uint64_t value;
    std::int64_t length;
    bool allOnes;
  };
  // The first set bit gives the length and is dropped from the value: 0x40 0x01 is two bytes long,
  // and 0x4001 becomes 1.
  const Case cases[] = {
      {{0x81}, 1, 1, false},
      {{0xFF}, 127, 1, true},
      {{0x40, 0x01}, 1, 2, false},
      {{0x7F, 0xFF}, 0x3FFF, 2, true},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, (std::uint64_t{1} << 56) - 1, 8, true},
      {{0x01, 0, 0, 0, 0, 0, 0, 0x05}, 5, 8, false},
  };
  for (const auto& c : cases) {
    EBMLReader r(c.bytes);
    EXPECT_EQ(r.readVINT(), (EBMLReader::VINT{c.value, c.length, c.allOnes})) << int(c.bytes[0]);
    EXPECT_TRUE(r.isAtEnd());
  }
  const Bytes unknown{0xFF};
  EBMLReader r(unknown);
  EXPECT_EQ(r.readElementSize(), (EBMLReader::ElementSize{127, true}));
}

TEST(EBMLReader, VINTAndIDFaultsReportTheirOffsets) {
  const Bytes zeroFirst{0xAA, 0x00};
  EBMLReader vint(zeroFirst);
  vint.skip(1);
  EXPECT_EQ(test::matroskaErrorOf([&] { vint.readVINT(); }), MatroskaError::invalidVINT(1));
  EBMLReader id(zeroFirst);
  id.skip(1);
  EXPECT_EQ(test::matroskaErrorOf([&] { id.readElementID(); }), MatroskaError::invalidVINT(1));
  // 0x08 has four leading zero bits, which announces five bytes, one more than an ID may have.
  const Bytes fiveByteID{0x08, 1, 2, 3, 4};
  EBMLReader longID(fiveByteID);
  EXPECT_EQ(test::matroskaErrorOf([&] { longID.readElementID(); }), MatroskaError::invalidElementID(5, 0));
  const Bytes shortVINT{0x20, 0x01};  // a three-byte VINT with one byte after it
  EBMLReader cut(shortVINT);
  // The first byte is already consumed when the shortage is found: 2 more needed, 1 left, at
  // offset 1. The cursor stays there instead of going back to 0.
  EXPECT_EQ(test::matroskaErrorOf([&] { cut.readVINT(); }), MatroskaError::truncated(2, 1, 1));
  EXPECT_EQ(cut.cursor(), 1);
  EBMLReader empty{std::span<const std::uint8_t>{}};
  EXPECT_EQ(test::matroskaErrorOf([&] { empty.readElementID(); }), MatroskaError::truncated(1, 0, 0));
}

TEST(EBMLReader, ElementIDsKeepTheirMarkerBits) {
  const Bytes bytes{0x1A, 0x45, 0xDF, 0xA3, 0xEC};
  EBMLReader r(bytes);
  EXPECT_EQ(r.readElementID(), 0x1A45DFA3u);
  EXPECT_EQ(r.readElementID(), 0xECu);
}

TEST(EBMLReader, NumbersFollowTheirWidthRules) {
  const Bytes minusTwo{0xFF, 0xFE};
  EXPECT_EQ(EBMLReader(minusTwo).readInt(2), -2);
  const Bytes ones(8, 0xFF);
  EXPECT_EQ(EBMLReader(ones).readInt(8), -1);
  EXPECT_EQ(EBMLReader(ones).readUInt(8), std::numeric_limits<std::uint64_t>::max());
  const Bytes one{0x3F, 0x80, 0x00, 0x00};
  EXPECT_EQ(EBMLReader(one).readFloat(4), 1.0);
  const Bytes nine(9, 0x01);
  for (const auto width : {std::int64_t{9}, std::int64_t{-1}}) {
    EBMLReader r(nine);
    r.skip(1);
    EXPECT_EQ(test::matroskaErrorOf([&] { r.readUInt(width); }), MatroskaError::badWidth(width, 1));
    EXPECT_EQ(r.cursor(), 1) << "a refused width consumes nothing";
    EXPECT_THROW(r.readInt(width), MatroskaError);
  }
  // Width 0 yields zero and leaves the 0x01 that comes next unread.
  EBMLReader zero(nine);
  EXPECT_EQ(zero.readUInt(0), 0u);
  EXPECT_EQ(zero.readInt(0), 0);
  EXPECT_EQ(zero.readFloat(0), 0.0);
  EXPECT_EQ(zero.cursor(), 0);
  EXPECT_THROW(zero.readFloat(3), MatroskaError);
  const Bytes shortInt{0x01};
  EBMLReader cut(shortInt);
  EXPECT_THROW(cut.readUInt(2), MatroskaError);
  EXPECT_EQ(cut.cursor(), 0);
}

TEST(EBMLReader, StringsStopAtNulAndRepairUTF8) {
  const Bytes webm{'w', 'e', 'b', 'm', 0, 0};
  EXPECT_EQ(EBMLReader(webm).readString(6), "webm");
  // 0xC3 opens a two-byte sequence, but 'b' cannot continue it, so only 0xC3 is replaced and 'b'
  // survives. The expected literal is split because 'b' is a hex digit and would otherwise join
  // the \xBD escape.
  const Bytes broken{'a', 0xC3, 'b', 0xFF};
  EXPECT_EQ(EBMLReader(broken).readString(4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(EBMLReader, SubReadersShareTheBufferAndItsOffsets) {
  const Bytes bytes{1, 2, 3, 4, 5};
  EBMLReader r(bytes);
  r.skip(1);
  // The window covers offsets 1 to 3, and the parent moves to 4 before the child has read
  // anything.
  EBMLReader sub = r.subReader(3);
  EXPECT_EQ(r.cursor(), 4);
  EXPECT_EQ(sub.cursor(), 1);
  EXPECT_EQ(sub.end(), 4);
  EXPECT_EQ(sub.readBytes(3), (Bytes{2, 3, 4}));
  EXPECT_EQ(test::matroskaErrorOf([&] { sub.readByte(); }), MatroskaError::truncated(1, 0, 4));
  EXPECT_EQ(test::matroskaErrorOf([&] { r.subReader(2); }), MatroskaError::elementOverflow(2, 4));
  // A negative size is reported as 0, still at the parent's offset.
  EXPECT_EQ(test::matroskaErrorOf([&] { r.subReader(-3); }), MatroskaError::elementOverflow(0, 4));
  EXPECT_THROW(r.readBytes(-1), MatroskaError);
  EXPECT_EQ(r.cursor(), 4);
}

}  // namespace
}  // namespace tamrin
