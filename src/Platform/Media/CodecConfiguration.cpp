#include "Platform/Media/CodecConfiguration.h"

#include <vector>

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
    const unsigned value = (data_[position_ / 8] >> (7 - position_ % 8)) & 1u;
    ++position_;
    return value;
  }
  std::optional<unsigned> bits(int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i) {
      const auto b = bit();
      if (!b) return std::nullopt;
      value = (value << 1) | *b;
    }
    return value;
  }
  std::optional<unsigned> ue() {
    int zeros = 0;
    for (;;) {
      const auto b = bit();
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

std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> nal) {
  std::vector<std::uint8_t> out;
  out.reserve(nal.size());
  int zeros = 0;
  for (const auto byte : nal) {
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out.push_back(byte);
  }
  return out;
}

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
  BitReader reader(unescape(sps.subspan(1)));
  const auto profile = reader.bits(8);
  if (!profile || !reader.bits(16) || !reader.ue()) return {};
  if (!highProfile(*profile)) return {8, std::string(chromaName(1)), false};
  const auto chroma = reader.ue();
  if (!chroma || *chroma > 3) return {};
  if (*chroma == 3 && !reader.bit()) return {};
  const auto depth = reader.ue();
  if (!depth || *depth > 6) return {};
  return {static_cast<int>(*depth) + 8, std::string(chromaName(*chroma)), false};
}

}  // namespace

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
  const int depth = vpcC[6] >> 4;
  const unsigned chroma = (vpcC[6] >> 1) & 7;
  return {depth, std::string(chroma <= 1 ? "4:2:0" : chroma == 2 ? "4:2:2" : "4:4:4"), true};
}

PictureFormat pictureFormatFromProRes(FourCharCode subtype) {
  const auto code = fourCharCodeString(subtype);
  if (code == "apco" || code == "apcs" || code == "apcn" || code == "apch") return {10, std::string("4:2:2"), true};
  if (code == "ap4h" || code == "ap4x") return {12, std::string("4:4:4"), true};
  return {};
}

}  // namespace platform
