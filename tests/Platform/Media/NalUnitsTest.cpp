// Packets of H.264 and HEVC pictures nothing refers to, told from their NAL unit headers, framed
// by lengths (MP4, Matroska) or by start codes (MPEG-TS).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Media/NalUnits.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Units framed by four-byte lengths, or by start codes where `lengths` is false.
Bytes framed(const std::vector<Bytes>& units, bool lengths) {
  Bytes out;
  for (const auto& unit : units) {
    if (lengths) {
      const auto n = static_cast<std::uint32_t>(unit.size());
      out.insert(out.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    } else {
      out.insert(out.end(), {0, 0, 0, 1});
    }
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

bool unreferenced(Bytes bytes, AVCodecID codec, int lengthSize) {
  AVPacket* packet = av_packet_alloc();
  packet->data = bytes.data();
  packet->size = static_cast<int>(bytes.size());
  const bool result = isUnreferencedPicture(*packet, codec, lengthSize);
  packet->data = nullptr;
  packet->size = 0;
  av_packet_free(&packet);
  return result;
}

struct Case {
  const char* name;
  AVCodecID codec;
  std::vector<Bytes> units;
  bool expected;
};

// H.264 headers: forbidden bit, nal_ref_idc (2 bits), type (5 bits). HEVC: forbidden bit, type
// (6 bits), layer (6 bits), temporal id + 1 (3 bits).
const Bytes h264Unreferenced{0x01, 0x9a, 0x00}, h264Referenced{0x41, 0x9a, 0x00}, h264Idr{0x65, 0x88};
const Bytes h264Aud{0x09, 0xf0}, h264Pps{0x68, 0xce};
const Bytes hevcTrailN{0x00, 0x01, 0xaf}, hevcTrailR{0x02, 0x01, 0xaf}, hevcRaslN{0x10, 0x01, 0xaf};
const Bytes hevcCra{0x2a, 0x01, 0xaf}, hevcAud{0x46, 0x01, 0x50};
const Bytes hevcPps{0x44, 0x01, 0xc1}, hevcOtherLayer{0x02, 0x09, 0xaf};
// Dolby Vision's units: its RPU (type 62) and its enhancement layer (63).
const Bytes hevcRpu{0x7c, 0x01, 0x19, 0x08, 0x09, 0x80}, hevcEnhancementLayer{0x7e, 0x01, 0x02, 0x01, 0xaf};
// SEI units: messages of payload type, size and payload, then the stop bit's byte.
const Bytes h264Timing{0x06, 0x00, 0x01, 0x9c, 0x01, 0x02, 0xab, 0xcd, 0x80};  // buffering period, timing
const Bytes h264RecoveryPoint{0x06, 0x06, 0x01, 0x84, 0x80}, h264SeiCutShort{0x06, 0x05, 0x03, 0x01};
// Picture timing whose payload 00 00 01 is escaped as 00 00 03 01: read unescaped, its size is 3.
const Bytes h264EscapedTiming{0x06, 0x01, 0x03, 0x00, 0x00, 0x03, 0x01, 0x80};
const Bytes hevcHash{0x50, 0x01, 0x84, 0x02, 0x00, 0x11, 0x80}, hevcCaptions{0x4e, 0x01, 0x04, 0x01, 0xb5, 0x80};
const Bytes hevcMasteringDisplay{0x4e, 0x01, 0x89, 0x01, 0x00, 0x80}, hevcSeiCutShort{0x4e, 0x01, 0x05};
const Bytes hevcTimingAndMastering{0x4e, 0x01, 0x01, 0x01, 0x55, 0x89, 0x01, 0x00, 0x80};

TEST(NalUnits, TellsPicturesNothingRefersToFromTheirHeaders) {
  const std::vector<Case> cases = {
      {"H.264 nal_ref_idc 0", AV_CODEC_ID_H264, {h264Unreferenced}, true},
      {"H.264 two slices and a delimiter", AV_CODEC_ID_H264, {h264Aud, h264Unreferenced, h264Unreferenced}, true},
      {"H.264 referenced", AV_CODEC_ID_H264, {h264Referenced}, false},
      {"H.264 one referenced slice of two", AV_CODEC_ID_H264, {h264Unreferenced, h264Referenced}, false},
      {"H.264 IDR", AV_CODEC_ID_H264, {h264Idr}, false},
      {"H.264 with its timing", AV_CODEC_ID_H264, {h264Timing, h264Unreferenced}, true},
      {"H.264 with its timing escaped", AV_CODEC_ID_H264, {h264EscapedTiming, h264Unreferenced}, true},
      {"H.264 with a recovery point", AV_CODEC_ID_H264, {h264RecoveryPoint, h264Unreferenced}, false},
      {"H.264 with SEI cut short", AV_CODEC_ID_H264, {h264SeiCutShort, h264Unreferenced}, false},
      {"H.264 SEI only", AV_CODEC_ID_H264, {h264Timing}, false},
      {"H.264 with a parameter set", AV_CODEC_ID_H264, {h264Pps, h264Unreferenced}, false},
      {"H.264 delimiter only", AV_CODEC_ID_H264, {h264Aud}, false},
      {"HEVC TRAIL_N", AV_CODEC_ID_HEVC, {hevcAud, hevcTrailN}, true},
      {"HEVC RASL_N", AV_CODEC_ID_HEVC, {hevcRaslN}, true},
      {"HEVC TRAIL_N with another layer's slice", AV_CODEC_ID_HEVC, {hevcTrailN, hevcOtherLayer}, true},
      {"HEVC TRAIL_R", AV_CODEC_ID_HEVC, {hevcTrailR}, false},
      {"HEVC CRA", AV_CODEC_ID_HEVC, {hevcCra}, false},
      {"HEVC with its hash and captions", AV_CODEC_ID_HEVC, {hevcCaptions, hevcTrailN, hevcHash}, true},
      {"HEVC TRAIL_N with its Dolby Vision RPU", AV_CODEC_ID_HEVC, {hevcAud, hevcTrailN, hevcRpu}, true},
      {"HEVC TRAIL_N with Dolby Vision's layer and RPU", AV_CODEC_ID_HEVC,
       {hevcTrailN, hevcEnhancementLayer, hevcRpu}, true},
      {"HEVC TRAIL_R with its Dolby Vision RPU", AV_CODEC_ID_HEVC, {hevcTrailR, hevcRpu}, false},
      {"HEVC Dolby Vision RPU only", AV_CODEC_ID_HEVC, {hevcRpu}, false},
      {"HEVC with mastering display", AV_CODEC_ID_HEVC, {hevcMasteringDisplay, hevcTrailN}, false},
      {"HEVC with timing and mastering display", AV_CODEC_ID_HEVC, {hevcTimingAndMastering, hevcTrailN}, false},
      {"HEVC with SEI cut short", AV_CODEC_ID_HEVC, {hevcSeiCutShort, hevcTrailN}, false},
      {"HEVC with a parameter set", AV_CODEC_ID_HEVC, {hevcPps, hevcTrailN}, false},
      {"HEVC header cut short", AV_CODEC_ID_HEVC, {Bytes{0x00}}, false},
      {"not H.264 or HEVC", AV_CODEC_ID_VP9, {h264Unreferenced}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unreferenced(framed(c.units, true), c.codec, 4), c.expected) << c.name << ", by lengths";
    EXPECT_EQ(unreferenced(framed(c.units, false), c.codec, 0), c.expected) << c.name << ", by start codes";
  }
}

TEST(NalUnits, APacketWithSideDataOrLengthsThatOverrunItIsNotToldUnreferenced) {
  // New parameter sets from the container come as side data: the decoder must see them.
  Bytes unit = framed({hevcTrailN}, true);
  AVPacket* packet = av_packet_alloc();
  ASSERT_EQ(av_new_packet(packet, static_cast<int>(unit.size())), 0);
  std::copy(unit.begin(), unit.end(), packet->data);
  EXPECT_TRUE(isUnreferencedPicture(*packet, AV_CODEC_ID_HEVC, 4));
  ASSERT_NE(av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, 8), nullptr);
  EXPECT_FALSE(isUnreferencedPicture(*packet, AV_CODEC_ID_HEVC, 4));
  av_packet_free(&packet);

  Bytes bytes = framed({hevcTrailN}, true);
  bytes[3] = 9;  // longer than the packet
  EXPECT_FALSE(unreferenced(bytes, AV_CODEC_ID_HEVC, 4));
  EXPECT_FALSE(unreferenced({0x00, 0x00}, AV_CODEC_ID_HEVC, 4));
  EXPECT_FALSE(unreferenced(framed({hevcTrailN}, true), AV_CODEC_ID_HEVC, 3));
  EXPECT_FALSE(unreferenced({0x00, 0x00, 0x02, 0x00, 0x01}, AV_CODEC_ID_HEVC, 0));  // no start code
}

}  // namespace
}  // namespace platform
