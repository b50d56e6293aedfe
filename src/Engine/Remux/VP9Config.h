#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "Engine/Remux/ByteRange.h"
#include "Engine/Remux/MatroskaError.h"
#include "Engine/Remux/MatroskaFile.h"

// VP9 as Matroska and WebM carry it: the CodecPrivate feature list (with the track's Colour
// element) as a stream configuration, the first fields of each frame's uncompressed header, and
// the frames of a superframe. The CodecPrivate reader throws MatroskaError; the frame readers give
// nothing for bytes they cannot read.
namespace tamrin {

inline const std::set<std::uint8_t> validVP9Levels{10, 11, 20, 21, 30, 31, 40, 41, 50, 51, 52, 60, 61, 62};

struct VP9Config {
  std::uint8_t profile = 0;
  std::uint8_t level = 51;  // level × 10
  std::uint8_t bitDepth = 8;
  std::uint8_t chromaSubsampling = 1;  // 0 4:2:0 vertical, 1 4:2:0 co-located, 2 4:2:2, 3 4:4:4
  bool videoFullRangeFlag = false;
  std::uint8_t colourPrimaries = 1;
  std::uint8_t transferCharacteristics = 1;
  std::uint8_t matrixCoefficients = 1;

  // The defaults, with range and colour codes from the track's Colour element when it has one.
  static VP9Config defaults(const std::optional<MatroskaColour>& colour);
  // Profile, level, bit depth and subsampling from CodecPrivate; colour always from the track.
  static VP9Config parseCodecPrivate(std::span<const std::uint8_t> bytes, const std::optional<MatroskaColour>& colour);

  // The body of a version-1 vpcC box, without codec initialization data.
  std::array<std::uint8_t, 12> vpcCPayload() const;
  // 8-bit 4:2:0 profile 0 in BT.709 throughout.
  bool isSupportedSDRProfile0() const;
  bool operator==(const VP9Config&) const = default;
};

struct VP9FrameHeader {
  std::uint8_t profile = 0;
  bool showExistingFrame = false;
  bool showFrame = false;
  std::optional<std::uint8_t> frameType;  // 0 key, 1 non-key; absent when showing an existing frame
  // Key frames only:
  std::optional<std::uint8_t> colorSpace;
  std::optional<std::uint8_t> bitDepth;
  std::optional<std::uint8_t> chromaSubsampling;
  std::optional<bool> videoFullRangeFlag;

  bool isVisible() const { return showExistingFrame || showFrame; }
  bool isRec709CompatibleColorSpace() const { return !colorSpace || *colorSpace == 0 || *colorSpace == 2; }

  static std::optional<VP9FrameHeader> parse(std::span<const std::uint8_t> frame);
  // One header per frame of the block (hidden frames of a superframe included); nothing when any
  // frame cannot be read.
  static std::optional<std::vector<VP9FrameHeader>> parsePacket(std::span<const std::uint8_t> block);
  bool operator==(const VP9FrameHeader&) const = default;
};

namespace VP9Superframe {
// The frames of a block: the whole block when it has no superframe index; nothing for an empty
// block or an index whose sizes do not tile the bytes in front of it.
std::optional<std::vector<ByteRange>> frameRanges(std::span<const std::uint8_t> block);
}  // namespace VP9Superframe

}  // namespace tamrin
