#include "Platform/Media/NalUnits.h"

#include <cstdint>
#include <optional>

namespace platform {
namespace {

enum class Unit { unreferencedSlice, harmless, other };

// SEI messages that concern their own picture only, and so go with it when it is not decoded:
// buffering period, picture timing, filler, user data (captions, HDR10+) and, in HEVC, the decoded
// picture's hash. Others (mastering display, film grain, orientation, recovery points …) hold for
// the pictures after them, and keep the packet.
bool concernsItsOwnPicture(int payloadType, AVCodecID codec) {
  if (payloadType == 0 || payloadType == 1 || payloadType == 3 || payloadType == 4 || payloadType == 5) return true;
  return codec == AV_CODEC_ID_HEVC && payloadType == 132;
}

// Whether every message of the SEI unit (its header of `header` bytes first) concerns its own
// picture only; false for one it cannot read.
bool ownPictureSei(const std::uint8_t* nal, std::size_t size, std::size_t header, AVCodecID codec) {
  if (size < header) return false;
  const auto rbsp = withoutEmulationPrevention({nal + header, size - header});
  // Reads one of a message's header values: bytes of 255 then one below it, summed.
  std::size_t at = 0;
  const auto value = [&]() -> std::optional<std::size_t> {
    std::size_t sum = 0;
    while (at < rbsp.size()) {
      const std::uint8_t byte = rbsp[at++];
      sum += byte;
      if (byte != 0xff) return sum;
    }
    return std::nullopt;
  };
  bool any = false;
  // The messages end where only the stop bit's byte is left.
  while (at < rbsp.size() && !(at + 1 == rbsp.size() && rbsp[at] == 0x80)) {
    const auto type = value();
    const auto length = value();
    if (!type || !length || *length > rbsp.size() - at || !concernsItsOwnPicture(static_cast<int>(*type), codec))
      return false;
    at += *length;
    any = true;
  }
  return any;
}

Unit h264Unit(const std::uint8_t* nal, std::size_t size) {
  if (size < 1 || (nal[0] & 0x80)) return Unit::other;
  const int type = nal[0] & 0x1f;
  const int referenceIdc = (nal[0] >> 5) & 3;
  if (type == 9 || type == 12) return Unit::harmless;  // access unit delimiter, filler
  if (type == 6) return ownPictureSei(nal, size, 1, AV_CODEC_ID_H264) ? Unit::harmless : Unit::other;
  if (type >= 1 && type <= 5) return referenceIdc == 0 && type != 5 ? Unit::unreferencedSlice : Unit::other;
  return Unit::other;
}

Unit hevcUnit(const std::uint8_t* nal, std::size_t size) {
  if (size < 2 || (nal[0] & 0x80)) return Unit::other;
  const int type = (nal[0] >> 1) & 0x3f;
  const int layer = ((nal[0] & 1) << 5) | (nal[1] >> 3);
  if (layer > 0) return Unit::harmless;  // another layer's, which the decoder leaves aside
  if (type == 35 || type == 38) return Unit::harmless;  // access unit delimiter, filler
  // Dolby Vision's RPU (62) and enhancement layer (63), in every picture of a phone's HDR video:
  // they tell a display how to map the picture, and the base picture decodes the same without
  // them.
  if (type == 62 || type == 63) return Unit::harmless;
  if (type == 39 || type == 40)  // prefix and suffix SEI
    return ownPictureSei(nal, size, 2, AV_CODEC_ID_HEVC) ? Unit::harmless : Unit::other;
  // TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N and the reserved RSV_VCL_N10/12/14.
  if (type <= 14 && type % 2 == 0) return Unit::unreferencedSlice;
  return Unit::other;
}

}  // namespace

std::vector<std::pair<const std::uint8_t*, std::size_t>> annexBUnits(const std::uint8_t* data, std::size_t size) {
  std::vector<std::pair<const std::uint8_t*, std::size_t>> units;
  std::size_t i = 0, start = SIZE_MAX;
  while (i + 2 < size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start != SIZE_MAX) {
        std::size_t end = i;
        while (end > start && data[end - 1] == 0) --end;  // trailing zero of a four-byte start code
        units.emplace_back(data + start, end - start);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != SIZE_MAX && start < size) units.emplace_back(data + start, size - start);
  return units;
}

std::vector<std::uint8_t> withoutEmulationPrevention(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size());
  int zeros = 0;
  for (const auto byte : bytes) {
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out.push_back(byte);
  }
  return out;
}

int nalLengthSizeOf(const AVCodecParameters& parameters) {
  const std::uint8_t* extra = parameters.extradata;
  const int size = parameters.extradata_size;
  if (!extra) return 0;
  if (parameters.codec_id == AV_CODEC_ID_H264 && size >= 7 && extra[0] == 1) return (extra[4] & 3) + 1;
  // An hvcC begins with its version (1, and 0 in some early files), never with a start code.
  if (parameters.codec_id == AV_CODEC_ID_HEVC && size >= 23 && (extra[0] || extra[1] || extra[2] > 1))
    return (extra[21] & 3) + 1;
  return 0;
}

bool isUnreferencedPicture(const AVPacket& packet, AVCodecID codec, int nalLengthSize) {
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) return false;
  if (!packet.data || packet.size <= 0 || packet.side_data_elems > 0) return false;
  if (nalLengthSize < 0 || nalLengthSize > 4 || nalLengthSize == 3) return false;
  const std::uint8_t* data = packet.data;
  const std::size_t size = static_cast<std::size_t>(packet.size);
  const auto classify = [&](const std::uint8_t* nal, std::size_t length) {
    return codec == AV_CODEC_ID_H264 ? h264Unit(nal, length) : hevcUnit(nal, length);
  };
  bool slices = false;
  const auto take = [&](Unit unit) {
    if (unit == Unit::unreferencedSlice) slices = true;
    return unit != Unit::other;
  };
  if (nalLengthSize > 0) {
    for (std::size_t at = 0; at < size;) {
      if (size - at < static_cast<std::size_t>(nalLengthSize)) return false;
      std::size_t length = 0;
      for (int k = 0; k < nalLengthSize; ++k) length = length << 8 | data[at + k];
      at += nalLengthSize;
      if (length == 0 || length > size - at || !take(classify(data + at, length))) return false;
      at += length;
    }
    return slices;
  }
  const auto units = annexBUnits(data, size);
  for (const auto& [unit, length] : units)
    if (!take(classify(unit, length))) return false;
  return slices;
}

}  // namespace platform
