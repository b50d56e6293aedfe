/*
 * Builds avcC and hvcC records, NAL frames and sequence parameter sets by hand and checks what the
 * config parsers, the framing classifier and the colour parsers make of them. The parameter sets
 * are written bit by bit with BitWriter in the order the H.264 and H.265 standards give the
 * fields, so a field added or moved shifts everything after it. Most tests are tables whose rows
 * each hold one input and its exact result or error. The last tests go from one parameter set to
 * several, and then to the range decision that combines codec and container.
 */
#include <gtest/gtest.h>

#include "BitWriter.h"
#include "Engine/Remux/CodecConfig.h"
#include "Engine/Remux/MatroskaBytes.h"

namespace tamrin {
namespace {

using test::BitWriter;
using test::Bytes;
using test::cat;
using test::matroskaErrorOf;

// ---- avcC and hvcC ----

TEST(AVCConfig, RecordsAndTheirFaults) {
  // This is the shortest record that parses. The low two bits of 0xFF are 3, giving 4-byte
  // lengths, and the low five bits of 0xE0 are 0, giving no SPS. The last byte is the PPS count.
  const Bytes empty7{1, 0x64, 0, 0x1F, 0xFF, 0xE0, 0x00};
  const AVCConfig parsed = AVCConfig::parse(empty7);
  EXPECT_EQ(parsed.nalUnitLengthSize, 4);
  EXPECT_EQ(parsed.profile, 0x64);
  EXPECT_EQ(parsed.level, 0x1F);
  EXPECT_TRUE(parsed.sps.empty());
  EXPECT_TRUE(parsed.pps.empty());

  struct Case {
    const char* name;
    Bytes record;
    MatroskaError error;
  };
  // The numbers of a truncated error are the bytes wanted, the bytes left and the offset. In the
  // last row the SPS claims 4 bytes at offset 8 and only 2 remain. A length size of 3 comes from
  // low bits of 2 in 0xFE and is refused, since only 1, 2 and 4 are valid.
  const Case cases[] = {
      {"empty", {}, MatroskaError::truncated(1, 0, 0)},
      {"version 2", {2, 0, 0, 0, 0xFF}, MatroskaError::malformed("avcC version 2", 0)},
      {"four bytes", {1, 0x64, 0, 0x1F}, MatroskaError::truncated(1, 0, 4)},
      {"five bytes", {1, 0x64, 0, 0x1F, 0xFF}, MatroskaError::truncated(1, 0, 5)},
      {"three-byte lengths", {1, 0x64, 0, 0x1F, 0xFE, 0xE0, 0}, MatroskaError::malformed("NAL length size 3", 4)},
      {"six bytes", Bytes(empty7.begin(), empty7.end() - 1), MatroskaError::truncated(1, 0, 6)},
      {"sps length cut", {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0x00}, MatroskaError::truncated(2, 1, 6)},
      {"sps body cut", {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0x00, 0x04, 0x67, 0x64}, MatroskaError::truncated(4, 2, 8)},
  };
  for (const auto& c : cases) EXPECT_EQ(matroskaErrorOf([&] { AVCConfig::parse(c.record); }), c.error) << c.name;
}

TEST(AVCConfig, CountsIgnoreReservedBitsOnlyForSPS) {
  // The byte 0xE1 appears twice. As SPS count its top three bits are reserved, so it means 1. As
  // PPS count all eight bits are used, so it means 225, and the loop has to supply that many
  // one-byte units.
  Bytes record{1, 0x42, 0, 0x1E, 0xFD, 0xE1, 0x00, 0x02, 0x67, 0x42, 0xE1};
  for (int i = 0; i < 225; ++i) record.insert(record.end(), {0x00, 0x01, 0x68});
  const AVCConfig config = AVCConfig::parse(record);
  EXPECT_EQ(config.nalUnitLengthSize, 2);
  ASSERT_EQ(config.sps.size(), 1u);
  EXPECT_EQ(config.sps[0], (Bytes{0x67, 0x42}));
  EXPECT_EQ(config.pps.size(), 225u);
}

// This is the fixed 23-byte part of an hvcC record with zeros in the fields the tests do not use.
// Chroma format and bit depth share their bytes with reserved bits, which are set to ones here.
// Byte 22, the number of arrays, stays 0 unless the caller raises it.
Bytes hvcCHeader(std::uint8_t chroma, std::uint8_t depthMinus8, std::uint8_t lengthByte) {
  Bytes record(23, 0);
  record[0] = 1;
  record[16] = 0xFC | chroma;
  record[17] = 0xF8 | depthMinus8;
  record[21] = lengthByte;
  return record;
}

TEST(HEVCConfig, RecordsAndTheirFaults) {
  Bytes record = hvcCHeader(1, 0, 0x0F);
  record[22] = 3;
  // An array has a type byte with the completeness bit 0x80, a two-byte unit count of 1 and a
  // two-byte length. The high length byte is fixed at 0, so a unit must be shorter than 256 bytes.
  const auto array = [](std::uint8_t type, const Bytes& unit) {
    return cat({Bytes{static_cast<std::uint8_t>(0x80 | type), 0, 1, 0, static_cast<std::uint8_t>(unit.size())}, unit});
  };
  // Types 32 and 33 are VPS and SPS, and 39 is SEI. The SEI stands between them so that the SPS is
  // found only if the parser steps over the right number of bytes.
  record = cat({record, array(32, {0x40, 0x01}), array(39, {0x4E, 0x01, 0x05}), array(33, {0x42, 0x01, 0x01})});
  const HEVCConfig config = HEVCConfig::parse(record);
  EXPECT_EQ(config.nalUnitLengthSize, 4);
  EXPECT_EQ(config.vps, (std::vector<NALUnit>{{0x40, 0x01}}));
  EXPECT_EQ(config.sps, (std::vector<NALUnit>{{0x42, 0x01, 0x01}}));
  EXPECT_TRUE(config.pps.empty()) << "the SEI array is read and dropped";

  struct Case {
    const char* name;
    Bytes record;
    MatroskaError error;
  };
  const Bytes header = hvcCHeader(1, 0, 0x0F);
  // Each row keeps the fields before its fault valid, since the parser reports the first problem
  // it meets.
  const Case cases[] = {
      {"ten bytes", Bytes(10, 1), MatroskaError::truncated(15, 9, 1)},
      {"version 0", Bytes(23, 0), MatroskaError::malformed("hvcC version 0", 0)},
      {"three-byte lengths", hvcCHeader(1, 0, 0x0E), MatroskaError::malformed("NAL length size 3", 21)},
      {"22 bytes", Bytes(header.begin(), header.end() - 1), MatroskaError::truncated(1, 0, 22)},
  };
  for (const auto& c : cases) EXPECT_EQ(matroskaErrorOf([&] { HEVCConfig::parse(c.record); }), c.error) << c.name;

  struct Depth {
    std::uint8_t chroma, depthMinus8;
    bool wideOrDeep;
  };
  // Either condition is enough: chroma 4:2:2 or 4:4:4 at 8 bits, or 4:2:0 at 10 bits. Plain 4:2:0
  // at 8 bits is the one row that gives false.
  for (const auto d : {Depth{1, 2, true}, Depth{2, 0, true}, Depth{1, 0, false}, Depth{3, 0, true}}) {
    Bytes r = hvcCHeader(d.chroma, d.depthMinus8, 0x0F);
    EXPECT_EQ(HEVCConfig::parse(r).isWideOrDeep(), d.wideOrDeep) << int(d.chroma) << " " << int(d.depthMinus8);
  }
}

// ---- NAL framing ----

TEST(NALFraming, ClassifiesLengthPrefixedAndAnnexBFrames) {
  using C = NALFraming::Classification;
  // The payload after the start code is 1 + 299 = 300 bytes. That does not fit a one-byte length
  // but does fit a two-byte one, so the same frame is invalid for size 1 and Annex B for size 2.
  Bytes unit300 = cat({Bytes{0, 0, 1, 0x65}, Bytes(299, 0x11)});
  struct Case {
    const char* name;
    Bytes frame;
    int size;
    C expected;
  };
  // The bytes 00 00 00 01 65 are both a length of 1 with its unit and a start code with its unit,
  // and the length reading is preferred. It must use up the frame exactly: 00 00 01 65 read as a
  // length is 357, far more than what follows, so that frame falls through to Annex B. Empty units
  // and units with the top bit of their header set make a frame invalid.
  const Case cases[] = {
      {"both readings: length wins", {0, 0, 0, 1, 0x65}, 4, C::lengthPrefixed},
      {"annex-b", {0, 0, 1, 0x65, 0x88}, 4, C::annexB},
      {"two annex-b units", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE}, 4, C::annexB},
      {"empty first unit", {0, 0, 1, 0, 0, 1, 0x65}, 4, C::invalid},
      {"forbidden bit", {0, 0, 1, 0xE5, 0x88}, 4, C::invalid},
      {"start code at the end", {0, 0, 1, 0x65, 0, 0, 1}, 4, C::invalid},
      {"300-byte unit, 1-byte lengths", unit300, 1, C::invalid},
      {"300-byte unit, 2-byte lengths", unit300, 2, C::annexB},
      {"last prefix too long", {0, 2, 0x65, 0x88, 0, 5, 0x41}, 2, C::invalid},
      {"zero length", {0, 0, 0, 0}, 4, C::invalid},
      {"two prefixed units", {0, 1, 0x65, 0, 2, 0x41, 0x9A}, 2, C::lengthPrefixed},
      {"length size 3", {0, 0, 1, 0x65}, 3, C::invalid},
      {"empty", {}, 4, C::invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(NALFraming::classify(c.frame, c.size), c.expected) << c.name;
}

TEST(NALFraming, AnnexBScanVisitsEachPayloadAndStopsWhenAsked) {
  // A zero in front of 00 00 01 belongs to the next four-byte start code; further zeros stay.
  const Bytes frame{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65};
  std::vector<ByteRange> seen;
  EXPECT_TRUE(NALFraming::scanAnnexBNALs(frame, 4, [&](ByteRange r) {
    seen.push_back(r);
    return true;
  }));
  // Ranges are half open and leave out the start codes. Of the four zeros at 6 to 9, the first
  // stays in the first payload, which ends at 7, and the other three belong to the start code that
  // ends at 11.
  EXPECT_EQ(seen, (std::vector<ByteRange>{{4, 7}, {11, 13}, {16, 17}}));
  int calls = 0;
  // The visitor says stop on its second call. The scan then returns false and does not visit the
  // third unit.
  EXPECT_FALSE(NALFraming::scanAnnexBNALs(frame, 4, [&](ByteRange) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  // The visitor agrees to everything here, so the false comes from the length size alone.
  EXPECT_FALSE(NALFraming::scanAnnexBNALs(frame, 3, [](ByteRange) { return true; }));
}

// ---- parameter-set colour signalling ----

// The video usability information's first fields: no aspect ratio or overscan, then the signal type.
void writeVUI(BitWriter& w, std::optional<bool> fullRange, std::optional<std::array<int, 3>> colour) {
  w.bit(0).bit(0);
  if (!fullRange) {
    // The colour description lies inside the signal type block, so a colour passed without a range
    // is not written.
    w.bit(0);
    return;
  }
  // After the presence bit come the video format (5, unspecified), the range bit and the colour
  // description flag. Primaries, transfer and matrix follow in that order, 8 bits each.
  w.bit(1).bits(5, 3).bit(*fullRange ? 1 : 0).bit(colour ? 1 : 0);
  if (colour) w.bits((*colour)[0], 8).bits((*colour)[1], 8).bits((*colour)[2], 8);
}

struct AVCSPS {
  std::uint8_t header = 0x67;
  int profile = 66;
  int chroma = 1;
  int spsIdLeadingZeros = 0;  // the seq_parameter_set_id code's length
  bool vui = false;
  std::optional<bool> fullRange;
  std::optional<std::array<int, 3>> colour;
};

Bytes avcSPS(const AVCSPS& s) {
  BitWriter w;
  // Profile, constraint flags and level are fixed-width fields. The variable-length codes begin
  // after them.
  w.bits(static_cast<std::uint64_t>(s.profile), 8).bits(0, 8).bits(30, 8);
  // The id is written by hand because its code length is what is tested: n zeros, a one and n more
  // zeros encode 2^n - 1. A run of 31 zeros is accepted and one of 32 is malformed.
  w.bits(0, s.spsIdLeadingZeros).bit(1).bits(0, s.spsIdLeadingZeros);
  // Only the high profile carries these fields: chroma format, two bit depths, the bypass flag and
  // the scaling matrix flag. A chroma format of 3 would need one more flag, which is not written
  // here.
  if (s.profile == 100) {
    w.ue(static_cast<std::uint64_t>(s.chroma)).ue(0).ue(0).bit(0).bit(1);  // scaling matrix present
    for (int i = 0; i < 8; ++i) {
      w.bit(i == 0 ? 1 : 0);
      // The scale starts at 8, so a delta of -8 makes the next scale 0, which ends the list early.
      // A parser that reads all 16 deltas loses its place in the bits.
      if (i == 0) w.se(-8);  // next scale 0: the other 15 entries are not stored
    }
  }
  w.ue(0).ue(1);                             // log2_max_frame_num, poc type 1 …
  // Picture order type 1 puts signed codes and a counted loop in the way of the VUI. The loop
  // count 2 must match the two signed codes after it.
  w.bit(0).se(-3).se(2).ue(2).se(1).se(-1);  // … with its cycle of two
  // Sizes are stored in macroblocks minus one, so 9 and 7 mean 160 by 128 pixels. The last bit
  // says that no cropping follows.
  w.ue(1).bit(0).ue(9).ue(7).bit(1).bit(1).bit(0);
  w.bit(s.vui ? 1 : 0);
  if (s.vui) writeVUI(w, s.fullRange, s.colour);
  // The payload is not escaped. A new case must not happen to contain 00 00 03, because the parser
  // would drop the 3.
  return cat({Bytes{s.header}, w.trailing()});
}

CodecVUIParseResult signalled(std::optional<bool> fullRange, std::optional<std::array<int, 3>> colour = std::nullopt) {
  CodecVUI vui;
  vui.fullRange = fullRange;
  if (colour) {
    vui.colourPrimaries = static_cast<std::uint8_t>((*colour)[0]);
    vui.transferCharacteristics = static_cast<std::uint8_t>((*colour)[1]);
    vui.matrixCoefficients = static_cast<std::uint8_t>((*colour)[2]);
  }
  return CodecVUIParseResult::signalled(vui);
}

TEST(CodecVUIParser, AVCParameterSets) {
  const std::array<int, 3> bt709{1, 1, 1};
  struct Case {
    const char* name;
    AVCSPS sps;
    CodecVUIParseResult expected;
  };
  // The low five bits of the header select the unit type: 0x67 and 0x27 are both type 7, an SPS,
  // while 0x68 is type 8 and is refused whatever its contents. A missing VUI and a VUI without a
  // signal type give different results.
  const Case cases[] = {
      {"no VUI", {}, CodecVUIParseResult::unsignalled()},
      {"VUI without signal type", {.vui = true}, signalled(std::nullopt)},
      {"full range, no colour", {.vui = true, .fullRange = true}, signalled(true)},
      {"limited BT.709", {.vui = true, .fullRange = false, .colour = bt709}, signalled(false, bt709)},
      {"high profile with a scaling list", {.profile = 100, .vui = true, .fullRange = false, .colour = bt709},
       signalled(false, bt709)},
      {"high profile chroma 4", {.profile = 100, .chroma = 4, .vui = true}, CodecVUIParseResult::malformed()},
      {"header 0x27", {.header = 0x27, .vui = true, .fullRange = true}, signalled(true)},
      {"a PPS header", {.header = 0x68, .vui = true}, CodecVUIParseResult::malformed()},
      {"31 leading zeros", {.spsIdLeadingZeros = 31}, CodecVUIParseResult::unsignalled()},
      {"32 leading zeros", {.spsIdLeadingZeros = 32}, CodecVUIParseResult::malformed()},
  };
  for (const auto& c : cases) EXPECT_EQ(CodecVUIParser::avc(avcSPS(c.sps)), c.expected) << c.name;
  // An absent parameter set says nothing about colour and is not an error.
  EXPECT_EQ(CodecVUIParser::avc(std::nullopt), CodecVUIParseResult::unsignalled());
  const Bytes cut = avcSPS({.vui = true, .fullRange = false, .colour = bt709});
  // The stop bit and its padding take up at most one byte, so cutting two always removes part of
  // the colour fields.
  EXPECT_EQ(CodecVUIParser::avc(Bytes(cut.begin(), cut.end() - 2)), CodecVUIParseResult::malformed());
  EXPECT_EQ(CodecVUIParser::avc(Bytes{0x67, 0x42, 0}), CodecVUIParseResult::malformed());
}

TEST(CodecVUIParser, EmulationPreventionBytesAreDropped) {
  // The second argument is the number of header bytes to skip. A 3 after two zeros is dropped,
  // even as the last byte. The count of zeros starts again after a dropped 3, so both escapes in
  // the third line are found.
  EXPECT_EQ(CodecVUIParser::rbsp(Bytes{0x67, 0, 0, 3, 1}, 1), (Bytes{0, 0, 1}));
  EXPECT_EQ(CodecVUIParser::rbsp(Bytes{0x67, 0, 0, 0, 3}, 1), (Bytes{0, 0, 0}));
  EXPECT_EQ(CodecVUIParser::rbsp(Bytes{0x67, 0, 0, 3, 0, 0, 3, 2}, 1), (Bytes{0, 0, 0, 0, 2}));
  // A unit with nothing after its header has no payload, and 1,048,577 bytes is one more than 1
  // MiB. Both give an empty optional.
  EXPECT_FALSE(CodecVUIParser::rbsp(Bytes{0x67}, 1));
  EXPECT_FALSE(CodecVUIParser::rbsp(Bytes(1048577, 1), 1));
}

struct HEVCSPS {
  // The low three bits are the temporal id plus one, so a valid header cannot have 0 there.
  std::uint8_t second = 0x01;
  int maxSubLayersMinus1 = 0;
  bool predictedSets = false;
  std::optional<bool> fullRange;
  std::optional<std::array<int, 3>> colour;
};

Bytes hevcSPS(const HEVCSPS& s) {
  BitWriter w;
  // The VPS id, the number of sub-layers minus one and the nesting flag share the first byte. The
  // 96 bits written next cover the general profile, tier and level and hold no sub-layer data.
  w.bits(0, 4).bits(static_cast<std::uint64_t>(s.maxSubLayersMinus1), 3).bit(1);
  w.bits(0, 32).bits(0, 32).bits(0, 32);  // profile_tier_level of one layer
  w.ue(0).ue(1).ue(160).ue(120).bit(0).ue(0).ue(0).ue(4);
  // One set of ordering values follows the flag, which is enough for a single sub-layer. The loop
  // then writes the four block size codes and the two transform depths.
  w.bit(1).ue(4).ue(2).ue(0);
  for (int i = 0; i < 6; ++i) w.ue(1);
  w.bit(0).bit(0).bit(1).bit(0);  // no scaling list, amp, SAO on, no PCM
  if (!s.predictedSets) {
    // One reference set with two earlier pictures and no later ones. Each picture is a distance
    // code and a used flag. The first set carries no prediction flag.
    w.ue(1).ue(2).ue(0).ue(0).bit(1).ue(1).bit(1);
  } else {
    // Set 0 has two pictures; set 1, predicted from it, keeps all three entries; set 2 is
    // predicted from set 1 and so reads four entries.
    w.ue(3);
    w.ue(2).ue(0).ue(0).bit(1).ue(1).bit(1);
    w.bit(1).bit(0).ue(0).bit(1).bit(1).bit(1);
    w.bit(1).bit(0).ue(0).bit(1).bit(1).bit(1).bit(1);
  }
  w.bit(0).bit(1).bit(0);  // no long-term pictures, temporal MVP, no strong smoothing
  w.bit(1);
  writeVUI(w, s.fullRange, s.colour);
  // The type sits in bits 1 to 6 of the first byte: 0x42 is 33, an SPS, and the 0x44 used in the
  // test below is 34, a PPS.
  return cat({Bytes{0x42, s.second}, w.trailing()});
}

TEST(CodecVUIParser, HEVCParameterSets) {
  const std::array<int, 3> hlg{9, 18, 9};
  struct Case {
    const char* name;
    HEVCSPS sps;
    CodecVUIParseResult expected;
  };
  const Case cases[] = {
      {"full range BT.2020 HLG", {.fullRange = true, .colour = hlg}, signalled(true, hlg)},
      {"limited, no colour", {.fullRange = false}, signalled(false)},
      {"inter-predicted reference sets", {.predictedSets = true, .fullRange = false, .colour = hlg},
       signalled(false, hlg)},
      {"temporal id zero", {.second = 0x00, .fullRange = true}, CodecVUIParseResult::malformed()},
      {"seven sub-layers", {.maxSubLayersMinus1 = 7, .fullRange = true}, CodecVUIParseResult::malformed()},
  };
  for (const auto& c : cases) EXPECT_EQ(CodecVUIParser::hevc(hevcSPS(c.sps)), c.expected) << c.name;
  EXPECT_EQ(CodecVUIParser::hevc(Bytes{0x44, 0x01, 0x00}), CodecVUIParseResult::malformed());
}

TEST(CodecVUIParser, AggregateAgreesOrIsMalformed) {
  const auto a = signalled(false, std::array<int, 3>{1, 1, 1});
  const auto b = signalled(false, std::array<int, 3>{9, 1, 1});
  const auto u = CodecVUIParseResult::unsignalled();
  const auto m = CodecVUIParseResult::malformed();
  struct Case {
    std::vector<CodecVUIParseResult> results;
    CodecVUIParseResult expected;
  };
  // All results must be equal for one to stand for the whole. Signalled next to unsignalled counts
  // as disagreement, and so does a difference in the primaries alone. An empty list is malformed
  // too, as there is nothing to agree on.
  const Case cases[] = {{{}, m}, {{a, a}, a}, {{a, b}, m}, {{u, u}, u}, {{a, u}, m}, {{a, m}, m}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(CodecVUIParser::aggregate(cases[i].results), cases[i].expected) << i;
  }
}

TEST(CodecRangeClassifier, ContainerAndCodecEvidenceTable) {
  using V = VideoRangeClassification;
  // The order here fixes the columns of the table below: limited, full, signal type absent, no
  // VUI, malformed.
  const CodecVUIParseResult codec[] = {signalled(false), signalled(true), signalled(std::nullopt),
                                       CodecVUIParseResult::unsignalled(), CodecVUIParseResult::malformed()};
  struct Row {
    std::optional<std::int64_t> container;
    V expected[5];
  };
  // A container value of 0 acts like a missing one, leaving the decision to the codec. The values
  // 1 (limited) and 2 (full) fill in when the codec is silent and contradict it when it says the
  // opposite. The malformed column is not symmetric: container 2 settles it as full, container 1
  // leaves it undetermined. Any other value tested here is contradictory whatever the codec says.
  const Row rows[] = {
      {std::nullopt, {V::limited, V::full, V::unsignalled, V::unsignalled, V::undetermined}},
      {0, {V::limited, V::full, V::unsignalled, V::unsignalled, V::undetermined}},
      {1, {V::limited, V::contradictory, V::limited, V::limited, V::undetermined}},
      {2, {V::contradictory, V::full, V::full, V::full, V::full}},
      {3, {V::contradictory, V::contradictory, V::contradictory, V::contradictory, V::contradictory}},
      {-1, {V::contradictory, V::contradictory, V::contradictory, V::contradictory, V::contradictory}},
  };
  for (const auto& row : rows) {
    for (int i = 0; i < 5; ++i) {
      // The message prints -99 for a missing container value, because -1 is a row of its own.
      EXPECT_EQ(CodecRangeClassifier::classify(row.container, codec[i]), row.expected[i])
          << row.container.value_or(-99) << " " << i;
    }
  }
  EXPECT_EQ(CodecRangeClassifier::classify(1, std::optional<bool>(true)), V::contradictory);
  EXPECT_EQ(CodecRangeClassifier::classify(std::nullopt, std::optional<bool>()), V::unsignalled);
  // Both full and contradictory ranges call for a transcode, while an undetermined range does not.
  EXPECT_TRUE(rangeRequiresTranscode(V::full));
  EXPECT_TRUE(rangeRequiresTranscode(V::contradictory));
  EXPECT_FALSE(rangeRequiresTranscode(V::undetermined));
}

}  // namespace
}  // namespace tamrin
