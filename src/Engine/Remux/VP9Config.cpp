/*
 * Turns VP9 side data and frame bytes into plain values. One path starts from the track's colour
 * element, overlays the CodecPrivate features and can be written back out as a vpcC body. The
 * other splits a block into frames by its superframe index and reads the leading header bits of
 * each, going on to colour details only for key frames. The two paths share no state and report
 * trouble differently: malformed CodecPrivate throws with its byte position, while unreadable
 * frame data yields an empty optional.
 */
#include "Engine/Remux/VP9Config.h"

#include <algorithm>

namespace tamrin {
namespace {

// An absent code becomes 1, the same value VP9Config starts with. Present codes are clamped before
// narrowing, so 300 becomes 255 instead of wrapping to 44, and -5 becomes 0.
std::uint8_t clampedCode(std::optional<std::int64_t> value) {
  if (!value) return 1;
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(*value, 0, 255));
}

// Reads most significant bit first, the reverse of the bit order Vorbis uses. The bytes are
// borrowed, so they must outlive the reader.
class VP9BitReader {
 public:
  explicit VP9BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<std::uint32_t> readBits(int n) {
    // A failed read leaves offset_ where it was. Since offset_ never passes the end, the unsigned
    // subtraction cannot wrap.
    if (n < 0 || static_cast<std::uint64_t>(n) > bytes_.size() * 8 - offset_) return std::nullopt;
    std::uint32_t value = 0;
    // The byte is offset_ / 8 and the shift counts down from bit 7: at offset 10 this takes bit 5
    // of byte 1.
    for (int i = 0; i < n; ++i, ++offset_) value = (value << 1) | ((bytes_[offset_ >> 3] >> (7 - (offset_ & 7))) & 1u);
    return value;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t offset_ = 0;
};

// Expects the reader to stand just past the sync code. A false return can leave header partly
// filled, which is harmless because parse then discards it.
bool parseColorConfig(VP9BitReader& r, std::uint8_t profile, VP9FrameHeader& header) {
  std::uint8_t bitDepth = 8;
  if (profile >= 2) {
    const auto twelve = r.readBits(1);
    if (!twelve) return false;
    bitDepth = *twelve ? 12 : 10;
  }
  const auto colorSpace = r.readBits(3);
  if (!colorSpace) return false;
  header.bitDepth = bitDepth;
  header.colorSpace = static_cast<std::uint8_t>(*colorSpace);
  // RGB has no range bit in the stream: full range and 4:4:4 are implied, so the function returns
  // before reading one.
  if (*colorSpace == 7) {  // RGB
    if (profile != 1 && profile != 3) return false;
    header.videoFullRangeFlag = true;
    header.chromaSubsampling = 3;
    return true;
  }
  const auto range = r.readBits(1);
  if (!range) return false;
  header.videoFullRangeFlag = *range == 1;
  // Profiles 0 and 2 are 4:2:0 by definition and carry no subsampling bits, so nothing more is
  // read for them.
  if (profile == 0 || profile == 2) {
    header.chromaSubsampling = 1;
    return true;
  }
  const auto x = r.readBits(1);
  const auto y = r.readBits(1);
  const auto reserved = r.readBits(1);
  if (!x || !y || !reserved || *reserved != 0) return false;
  header.chromaSubsampling = *x ? (*y ? 1 : 2) : (*y ? 0 : 3);
  return true;
}

}  // namespace

VP9Config VP9Config::defaults(const std::optional<MatroskaColour>& colour) {
  VP9Config config;
  if (!colour) return config;
  config.videoFullRangeFlag = colour->range == 2;
  config.colourPrimaries = clampedCode(colour->primaries);
  config.transferCharacteristics = clampedCode(colour->transferCharacteristics);
  config.matrixCoefficients = clampedCode(colour->matrixCoefficients);
  return config;
}

// Walks records of an id byte, a length byte and that many value bytes. For 01 01 00 03 01 08 the
// cursor goes 0, 3, 6 and the result has profile 0 and bit depth 8. Empty input leaves the
// defaults, and a repeated id overrides the earlier one.
VP9Config VP9Config::parseCodecPrivate(std::span<const std::uint8_t> bytes,
                                       const std::optional<MatroskaColour>& colour) {
  VP9Config config = defaults(colour);
  std::size_t cursor = 0;
  while (cursor < bytes.size()) {
    const auto at = static_cast<std::int64_t>(cursor);
    if (bytes.size() - cursor < 2) throw MatroskaError::malformed("truncated VP9 CodecPrivate", at);
    const std::uint8_t id = bytes[cursor];
    const std::size_t length = bytes[cursor + 1];
    if (id & 0x80) throw MatroskaError::malformed("VP9 feature reserved bit set", at);
    // Subtracting from the size, after the check that two bytes remain, keeps the comparison free
    // of overflow and keeps the value read below in bounds.
    if (length > bytes.size() - cursor - 2) throw MatroskaError::malformed("truncated VP9 feature", at);
    // The 0 for other lengths is only a placeholder: require rejects a known feature whose length
    // is not 1 before the value is stored.
    const std::uint8_t value = length == 1 ? bytes[cursor + 2] : 0;
    const auto require = [&](bool ok, const char* message) {
      if (length != 1 || !ok) throw MatroskaError::malformed(message, at);
    };
    switch (id) {
      case 1:
        require(value < 4, "bad VP9 profile");
        config.profile = value;
        break;
      case 2:
        require(validVP9Levels.contains(value), "bad VP9 level");
        config.level = value;
        break;
      case 3:
        require(value == 8 || value == 10 || value == 12, "bad VP9 bit depth");
        config.bitDepth = value;
        break;
      case 4:
        require(value < 4, "bad VP9 chroma subsampling");
        config.chromaSubsampling = value;
        break;
      // Unknown ids are stepped over by their length, whatever it is, so additional features do
      // not make the track unreadable.
      default: break;
    }
    cursor += 2 + length;
  }
  return config;
}

// The first four bytes are the version and its zero flags, and the last two are a zero
// initialization data length. Bit depth, subsampling and range share one byte: 8-bit, subsampling
// 1 and limited range give 0x80 | 0x02 | 0 = 0x82.
std::array<std::uint8_t, 12> VP9Config::vpcCPayload() const {
  return {1,
          0,
          0,
          0,
          profile,
          level,
          static_cast<std::uint8_t>((bitDepth << 4) | ((chromaSubsampling & 7) << 1) | (videoFullRangeFlag ? 1 : 0)),
          colourPrimaries,
          transferCharacteristics,
          matrixCoefficients,
          0,
          0};
}

bool VP9Config::isSupportedSDRProfile0() const {
  return profile == 0 && bitDepth == 8 && chromaSubsampling <= 1 && colourPrimaries == 1 &&
         transferCharacteristics == 1 && matrixCoefficients == 1;
}

// For a first byte of 0x82 the bits are 10 0 0 0 0 1 0: marker 2, profile 0, no existing frame
// shown, key frame, shown, not error resilient. The sync code must then follow.
std::optional<VP9FrameHeader> VP9FrameHeader::parse(std::span<const std::uint8_t> frame) {
  VP9BitReader r(frame);
  const auto marker = r.readBits(2);
  if (!marker || *marker != 2) return std::nullopt;
  const auto low = r.readBits(1);
  const auto high = r.readBits(1);
  if (!low || !high) return std::nullopt;
  VP9FrameHeader header;
  // The low profile bit comes first in the stream, so bits 0 then 1 mean profile 2, not 1.
  header.profile = static_cast<std::uint8_t>(*high * 2 + *low);
  if (header.profile == 3) {
    const auto reserved = r.readBits(1);
    if (!reserved || *reserved != 0) return std::nullopt;
  }
  const auto showExisting = r.readBits(1);
  if (!showExisting) return std::nullopt;
  // Such a frame only names a stored one by a 3-bit index. Its frameType stays absent, which keeps
  // it from passing as a key frame, whose value is 0.
  if (*showExisting) {
    if (!r.readBits(3)) return std::nullopt;
    header.showExistingFrame = true;
    return header;
  }
  const auto frameType = r.readBits(1);
  const auto showFrame = r.readBits(1);
  const auto errorResilient = r.readBits(1);
  if (!frameType || !showFrame || !errorResilient) return std::nullopt;
  header.frameType = static_cast<std::uint8_t>(*frameType);
  header.showFrame = *showFrame == 1;
  // A non-key header ends here with its colour fields absent, so callers must take those from a
  // key frame or from the configuration.
  if (*frameType == 1) return header;
  const auto sync = r.readBits(24);
  if (!sync || *sync != 0x498342) return std::nullopt;
  if (!parseColorConfig(r, header.profile, header)) return std::nullopt;
  return header;
}

std::optional<std::vector<VP9FrameHeader>> VP9FrameHeader::parsePacket(std::span<const std::uint8_t> block) {
  const auto ranges = VP9Superframe::frameRanges(block);
  if (!ranges) return std::nullopt;
  std::vector<VP9FrameHeader> headers;
  headers.reserve(ranges->size());
  for (const auto& range : *ranges) {
    auto header = parse(block.subspan(range.lowerBound, range.size()));
    if (!header) return std::nullopt;
    headers.push_back(*header);
  }
  return headers;
}

namespace VP9Superframe {

// A marker of 0xC9 means two frames with 2-byte sizes, hence an index of 2 + 2 * 2 = 6 bytes,
// which must also begin with 0xC9. If the first byte differs, the last byte is taken as ordinary
// frame data and the whole block is one frame.
std::optional<std::vector<ByteRange>> frameRanges(std::span<const std::uint8_t> block) {
  if (block.empty()) return std::nullopt;
  const std::size_t length = block.size();
  const std::uint8_t marker = block.back();
  const std::vector<ByteRange> whole{{0, length}};
  if ((marker & 0xE0) != 0xC0) return whole;
  const std::size_t bytesPerSize = ((marker >> 3) & 3) + 1;
  const std::size_t frames = (marker & 7) + 1;
  const std::size_t indexSize = 2 + bytesPerSize * frames;
  if (length < indexSize || block[length - indexSize] != marker) return whole;
  const std::size_t indexStart = length - indexSize;
  std::vector<ByteRange> ranges;
  ranges.reserve(frames);
  std::size_t offset = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    std::size_t size = 0;
    // Sizes are stored least significant byte first: 0x34 0x12 is 0x1234.
    for (std::size_t b = 0; b < bytesPerSize; ++b) size |= std::size_t{block[indexStart + 1 + f * bytesPerSize + b]} << (8 * b);
    // offset never exceeds indexStart, so the subtraction cannot wrap. A block that is nothing but
    // an index also fails here, as no frame bytes are left.
    if (size == 0 || size > indexStart - offset) return std::nullopt;
    ranges.push_back({offset, offset + size});
    offset += size;
  }
  if (offset != indexStart) return std::nullopt;
  return ranges;
}

}  // namespace VP9Superframe

}  // namespace tamrin
