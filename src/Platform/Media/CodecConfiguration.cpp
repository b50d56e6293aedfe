/*
 * Reads picture size, bit depth and chroma layout from H.264 and HEVC parameter sets and from
 * codec configuration records, and builds avcC and hvcC records from parameter sets. The parameter
 * set parsers strip emulation-prevention bytes, then pull fields in bitstream order through
 * BitReader; a field left out or read at the wrong width shifts everything after it. Running out
 * of bits shows up as an empty optional, on which they give up. The builders write the
 * SequenceParameters that a parser filled, and the record readers return an empty PictureFormat
 * for input they cannot walk.
 */
#include "Platform/Media/CodecConfiguration.h"

#include <vector>

#include "Platform/Media/NalUnits.h"

namespace platform {
namespace {

const char* chromaName(unsigned idc) {
  switch (idc) {
    case 0: return "4:0:0";
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    default: return "4:4:4";
  }
}

// Exp-Golomb reader over an RBSP (emulation-prevention bytes already removed).
class BitReader {
 public:
  explicit BitReader(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
  std::optional<unsigned> bit() {
    if (position_ >= data_.size() * 8) return std::nullopt;
    // Bits come out most significant first. A failed read leaves the position where it was.
    const unsigned value = (data_[position_ / 8] >> (7 - position_ % 8)) & 1u;
    ++position_;
    return value;
  }
  // A count of 0 yields 0 without reading, which ue() needs for the one-bit code "1".
  std::optional<unsigned> bits(int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i) {
      const auto b = bit();
      if (!b) return std::nullopt;
      value = (value << 1) | *b;
    }
    return value;
  }
  // Maps the unsigned code to alternating signs: 0, 1, 2, 3, 4 become 0, 1, −1, 2, −2.
  std::optional<int> se() {
    const auto k = ue();
    if (!k) return std::nullopt;
    return (*k & 1) ? static_cast<int>((*k + 1) / 2) : -static_cast<int>(*k / 2);
  }
  // Landing exactly on the end counts as success. Past the end the position still moves, so later
  // reads fail as well.
  bool skip(std::size_t count) {
    position_ += count;
    return position_ <= data_.size() * 8;
  }
  // Counts the zeros before the first 1, then reads that many more bits: 00101 has two zeros and
  // the rest 01, giving (4 − 1) + 1 = 4.
  std::optional<unsigned> ue() {
    int zeros = 0;
    for (;;) {
      const auto b = bit();
      // Stops before a 32nd zero could reach the shift below, which is undefined for a 32-bit
      // value at 32.
      if (!b || zeros > 31) return std::nullopt;
      if (*b) break;
      ++zeros;
    }
    const auto rest = bits(zeros);
    if (!rest) return std::nullopt;
    return ((1u << zeros) - 1u) + *rest;
  }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t position_ = 0;
};

// Profiles whose SPS carries chroma, depth and scaling fields. The SPS parsing and the avcC tail
// both depend on this list, so a missing profile would misalign the fields that follow.
bool highProfile(unsigned profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

PictureFormat pictureFormatFromSps(std::span<const std::uint8_t> sps) {
  if (sps.size() < 4) return {};
  BitReader reader(withoutEmulationPrevention(sps.subspan(1)));
  const auto profile = reader.bits(8);
  if (!profile || !reader.bits(16) || !reader.ue()) return {};
  // Other profiles do not code these fields and are 8-bit 4:2:0 by definition.
  if (!highProfile(*profile)) return {8, std::string(chromaName(1)), false};
  const auto chroma = reader.ue();
  if (!chroma || *chroma > 3) return {};
  if (*chroma == 3 && !reader.bit()) return {};
  const auto depth = reader.ue();
  if (!depth || *depth > 6) return {};
  return {static_cast<int>(*depth) + 8, std::string(chromaName(*chroma)), false};
}

void putBE16(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// The values are not kept, but each delta must be decoded to know where the list ends. Once next
// becomes 0, as with a first delta of −8 from 8, the remaining entries take no bits.
bool skipScalingList(BitReader& reader, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const auto delta = reader.se();
      if (!delta) return false;
      next = (last + *delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

}  // namespace

std::optional<SequenceParameters> parseH264Sps(std::span<const std::uint8_t> nal) {
  if (nal.size() < 4 || (nal[0] & 0x1F) != 7) return std::nullopt;
  SequenceParameters p;
  // Copied from the NAL unit itself: profile, constraint flags and level, which buildAvcC writes
  // back.
  p.profileTierLevel.assign(nal.begin() + 1, nal.begin() + 4);
  BitReader r(withoutEmulationPrevention(nal.subspan(1)));
  const auto profile = r.bits(8);
  if (!profile || !r.bits(16) || !r.ue()) return std::nullopt;
  if (highProfile(*profile)) {
    const auto chroma = r.ue();
    if (!chroma || *chroma > 3) return std::nullopt;
    p.chromaFormat = static_cast<int>(*chroma);
    // Only 4:4:4 carries this extra flag, for separately coded colour planes.
    if (*chroma == 3 && !r.bit()) return std::nullopt;
    const auto luma = r.ue(), chromaDepth = r.ue();
    if (!luma || !chromaDepth || *luma > 6 || *chromaDepth > 6) return std::nullopt;
    p.bitDepthLuma = static_cast<int>(*luma) + 8;
    p.bitDepthChroma = static_cast<int>(*chromaDepth) + 8;
    if (!r.bit()) return std::nullopt;
    const auto matrix = r.bit();
    if (!matrix) return std::nullopt;
    if (*matrix)
      for (int i = 0; i < (*chroma != 3 ? 8 : 12); ++i) {
        const auto present = r.bit();
        if (!present) return std::nullopt;
        // The first six lists are 4×4 with 16 entries, the rest 8×8 with 64; 4:4:4 has six of the
        // latter instead of two.
        if (*present && !skipScalingList(r, i < 6 ? 16 : 64)) return std::nullopt;
      }
  }
  if (!r.ue()) return std::nullopt;  // log2_max_frame_num_minus4
  const auto pocType = r.ue();
  if (!pocType) return std::nullopt;
  // Type 0 has one more field and type 1 a list of offsets; type 2 adds nothing.
  if (*pocType == 0) {
    if (!r.ue()) return std::nullopt;
  } else if (*pocType == 1) {
    if (!r.bit() || !r.se() || !r.se()) return std::nullopt;
    const auto cycle = r.ue();
    if (!cycle || *cycle > 255) return std::nullopt;
    for (unsigned i = 0; i < *cycle; ++i)
      if (!r.se()) return std::nullopt;
  }
  if (!r.ue() || !r.bit()) return std::nullopt;  // max_num_ref_frames, gaps
  // Declarators are evaluated left to right, so these reads follow the bitstream order; as
  // arguments of one call they would have no fixed order.
  const auto widthMbs = r.ue(), heightUnits = r.ue(), frameMbsOnly = r.bit();
  if (!widthMbs || !heightUnits || !frameMbsOnly || *widthMbs > 1024 || *heightUnits > 1024) return std::nullopt;
  // Streams that may hold field-coded pictures carry one more flag here.
  if (!*frameMbsOnly && !r.bit()) return std::nullopt;
  if (!r.bit()) return std::nullopt;  // direct_8x8_inference
  const auto cropping = r.bit();
  if (!cropping) return std::nullopt;
  unsigned left = 0, right = 0, top = 0, bottom = 0;
  if (*cropping) {
    const auto l = r.ue(), rt = r.ue(), t = r.ue(), b = r.ue();
    if (!l || !rt || !t || !b) return std::nullopt;
    left = *l, right = *rt, top = *t, bottom = *b;
  }
  // Without frame-only coding, height is counted in units of a field, so both height and vertical
  // crop double. Progressive 4:2:0 with heightUnits 67 and bottom 4 gives 68·16 − 2·4 = 1080;
  // interlaced with 33 and 2 gives 2·34·16 − 4·2 = 1080.
  const int field = *frameMbsOnly ? 1 : 2;
  const int cropX = p.chromaFormat == 0 || p.chromaFormat == 3 ? 1 : 2;
  const int cropY = (p.chromaFormat == 1 ? 2 : 1) * field;
  p.width = static_cast<int>((*widthMbs + 1) * 16) - cropX * static_cast<int>(left + right);
  p.height = field * static_cast<int>((*heightUnits + 1) * 16) - cropY * static_cast<int>(top + bottom);
  if (p.width <= 0 || p.height <= 0) return std::nullopt;
  return p;
}

std::optional<SequenceParameters> parseHevcSps(std::span<const std::uint8_t> nal) {
  // The type is the six bits after the top bit of a two-byte header; 33 is the SPS.
  if (nal.size() < 15 || ((nal[0] >> 1) & 0x3F) != 33) return std::nullopt;
  const auto rbsp = withoutEmulationPrevention(nal.subspan(2));
  if (rbsp.size() < 13) return std::nullopt;
  SequenceParameters p;
  // Byte 0 holds the VPS id, sub-layer count and nesting flag; the 12 bytes after it go unchanged
  // into hvcC.
  p.profileTierLevel.assign(rbsp.begin() + 1, rbsp.begin() + 13);
  BitReader r(rbsp);
  if (!r.bits(4)) return std::nullopt;
  const auto subLayers = r.bits(3);
  if (!subLayers || !r.bit()) return std::nullopt;
  p.maxSubLayers = static_cast<int>(*subLayers) + 1;
  if (!r.skip(96)) return std::nullopt;  // general profile, tier and level
  bool profilePresent[8] = {}, levelPresent[8] = {};
  for (unsigned i = 0; i < *subLayers; ++i) {
    const auto a = r.bit(), b = r.bit();
    if (!a || !b) return std::nullopt;
    profilePresent[i] = *a, levelPresent[i] = *b;
  }
  // The flag pairs are padded to eight whenever there are sub-layers: with 2 of them, 6 pairs or
  // 12 bits remain.
  if (*subLayers > 0 && !r.skip(2 * (8 - *subLayers))) return std::nullopt;
  // A sub-layer's profile takes 88 bits and its level 8, each present only if flagged.
  for (unsigned i = 0; i < *subLayers; ++i)
    if ((profilePresent[i] && !r.skip(88)) || (levelPresent[i] && !r.skip(8))) return std::nullopt;
  if (!r.ue()) return std::nullopt;
  const auto chroma = r.ue();
  if (!chroma || *chroma > 3) return std::nullopt;
  p.chromaFormat = static_cast<int>(*chroma);
  if (*chroma == 3 && !r.bit()) return std::nullopt;
  const auto width = r.ue(), height = r.ue(), window = r.bit();
  if (!width || !height || !window || *width > 16384 || *height > 16384) return std::nullopt;
  unsigned left = 0, right = 0, top = 0, bottom = 0;
  if (*window) {
    const auto l = r.ue(), rt = r.ue(), t = r.ue(), b = r.ue();
    if (!l || !rt || !t || !b) return std::nullopt;
    left = *l, right = *rt, top = *t, bottom = *b;
  }
  const auto luma = r.ue(), chromaDepth = r.ue();
  if (!luma || !chromaDepth || *luma > 8 || *chromaDepth > 8) return std::nullopt;
  const int subWidth = p.chromaFormat == 1 || p.chromaFormat == 2 ? 2 : 1;
  const int subHeight = p.chromaFormat == 1 ? 2 : 1;
  // Sizes are coded directly in luma samples, but the window offsets count chroma samples: 4:2:0
  // height 1088 with bottom 4 gives 1088 − 2·4 = 1080.
  p.width = static_cast<int>(*width) - subWidth * static_cast<int>(left + right);
  p.height = static_cast<int>(*height) - subHeight * static_cast<int>(top + bottom);
  p.bitDepthLuma = static_cast<int>(*luma) + 8;
  p.bitDepthChroma = static_cast<int>(*chromaDepth) + 8;
  if (p.width <= 0 || p.height <= 0) return std::nullopt;
  return p;
}

// Needs at least three profileTierLevel bytes. The SPS count has five bits, so up to 31 sets fit,
// and each set's length must fit 16 bits. The length size is stored minus one: 4 gives 0xFF.
std::vector<std::uint8_t> buildAvcC(const std::vector<std::vector<std::uint8_t>>& sps,
                                    const std::vector<std::vector<std::uint8_t>>& pps,
                                    const SequenceParameters& parameters, int nalLengthSize) {
  std::vector<std::uint8_t> out{1, parameters.profileTierLevel[0], parameters.profileTierLevel[1],
                                parameters.profileTierLevel[2], static_cast<std::uint8_t>(0xFC | (nalLengthSize - 1)),
                                static_cast<std::uint8_t>(0xE0 | sps.size())};
  for (const auto& set : sps) {
    putBE16(out, set.size());
    out.insert(out.end(), set.begin(), set.end());
  }
  out.push_back(static_cast<std::uint8_t>(pps.size()));
  for (const auto& set : pps) {
    putBE16(out, set.size());
    out.insert(out.end(), set.begin(), set.end());
  }
  if (highProfile(parameters.profileTierLevel[0])) {
    out.push_back(static_cast<std::uint8_t>(0xFC | parameters.chromaFormat));
    out.push_back(static_cast<std::uint8_t>(0xF8 | (parameters.bitDepthLuma - 8)));
    out.push_back(static_cast<std::uint8_t>(0xF8 | (parameters.bitDepthChroma - 8)));
    // No SPS extension sets follow.
    out.push_back(0);
  }
  return out;
}

// Expects the 12 profileTierLevel bytes from parseHevcSps. They put chroma at byte 16 and luma
// depth at byte 17, where pictureFormatFromHvcC reads them.
std::vector<std::uint8_t> buildHvcC(const std::vector<std::vector<std::uint8_t>>& vps,
                                    const std::vector<std::vector<std::uint8_t>>& sps,
                                    const std::vector<std::vector<std::uint8_t>>& pps,
                                    const SequenceParameters& parameters, int nalLengthSize) {
  std::vector<std::uint8_t> out{1};
  out.insert(out.end(), parameters.profileTierLevel.begin(), parameters.profileTierLevel.end());
  putBE16(out, 0xF000);  // min_spatial_segmentation_idc 0
  out.push_back(0xFC);   // parallelism unknown
  out.push_back(static_cast<std::uint8_t>(0xFC | parameters.chromaFormat));
  out.push_back(static_cast<std::uint8_t>(0xF8 | (parameters.bitDepthLuma - 8)));
  out.push_back(static_cast<std::uint8_t>(0xF8 | (parameters.bitDepthChroma - 8)));
  putBE16(out, 0);  // average frame rate unknown
  // Sub-layer count, temporal nesting flag and length size minus one: 1 sub-layer with 4-byte
  // lengths gives 0x0F.
  out.push_back(static_cast<std::uint8_t>((parameters.maxSubLayers << 3) | 0x04 | (nalLengthSize - 1)));
  out.push_back(3);
  const std::pair<int, const std::vector<std::vector<std::uint8_t>>*> arrays[] = {{32, &vps}, {33, &sps}, {34, &pps}};
  for (const auto& [type, sets] : arrays) {
    // The top bit marks the array as complete, so type 32 is written as 0xA0.
    out.push_back(static_cast<std::uint8_t>(0x80 | type));
    putBE16(out, sets->size());
    for (const auto& set : *sets) {
      putBE16(out, set.size());
      out.insert(out.end(), set.begin(), set.end());
    }
  }
  return out;
}

// Walks the length-prefixed sets to reach the tail behind them, checking each length against the
// record. Without a usable tail, the first SPS decides; with no SPS the result is empty.
PictureFormat pictureFormatFromAvcC(std::span<const std::uint8_t> avcC) {
  if (avcC.size() < 7 || avcC[0] != 1) return {};
  std::size_t offset = 5;
  const unsigned spsCount = avcC[offset++] & 0x1F;
  std::span<const std::uint8_t> firstSps;
  for (unsigned i = 0; i < spsCount; ++i) {
    if (offset + 2 > avcC.size()) return {};
    const std::size_t length = (static_cast<std::size_t>(avcC[offset]) << 8) | avcC[offset + 1];
    offset += 2;
    if (offset + length > avcC.size()) return {};
    if (i == 0) firstSps = avcC.subspan(offset, length);
    offset += length;
  }
  if (offset >= avcC.size()) return pictureFormatFromSps(firstSps);
  const unsigned ppsCount = avcC[offset++];
  for (unsigned i = 0; i < ppsCount; ++i) {
    if (offset + 2 > avcC.size()) return {};
    const std::size_t length = (static_cast<std::size_t>(avcC[offset]) << 8) | avcC[offset + 1];
    offset += 2 + length;
    if (offset > avcC.size()) return {};
  }
  // The high-profile tail states chroma and depth itself.
  // The high-profile tail states chroma and depth; the platform reports the depth only when
  // it is above 8 bits.
  if (highProfile(avcC[1]) && offset + 4 <= avcC.size()) {
    const int depth = (avcC[offset + 1] & 7) + 8;
    return {depth, std::string(chromaName(avcC[offset] & 3)), depth > 8};
  }
  return pictureFormatFromSps(firstSps);
}

PictureFormat pictureFormatFromHvcC(std::span<const std::uint8_t> hvcC) {
  if (hvcC.size() < 23 || hvcC[0] != 1) return {};
  return {(hvcC[17] & 7) + 8, std::string(chromaName(hvcC[16] & 3)), true};
}

PictureFormat pictureFormatFromVpcC(std::span<const std::uint8_t> vpcC) {
  if (vpcC.size() < 8 || vpcC[0] != 1) return {};
  // Byte 6 packs depth in four bits, chroma in three and the range flag in one: 0xA2 means 10 bits
  // and chroma 1, which is 4:2:0.
  const int depth = vpcC[6] >> 4;
  const unsigned chroma = (vpcC[6] >> 1) & 7;
  return {depth, std::string(chroma <= 1 ? "4:2:0" : chroma == 2 ? "4:2:2" : "4:4:4"), true};
}

// Depth and chroma follow from the sample type alone; an unlisted code gives an empty format.
PictureFormat pictureFormatFromProRes(FourCharCode subtype) {
  const auto code = fourCharCodeString(subtype);
  if (code == "apco" || code == "apcs" || code == "apcn" || code == "apch") return {10, std::string("4:2:2"), true};
  if (code == "ap4h" || code == "ap4x") return {12, std::string("4:4:4"), true};
  return {};
}

}  // namespace platform
