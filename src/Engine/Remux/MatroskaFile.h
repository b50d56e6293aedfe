#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamrin {

// The value model of a Matroska or WebM file as the demuxer reads it. Codec identifiers and codec
// private data are carried verbatim; timing stays in the file's units (ticks of timecodeScaleNs
// for packets, nanoseconds for default durations, delays and padding): no track timestamp scale,
// codec delay or track offset is applied. Unsigned stored values held as signed integers saturate
// at INT64_MAX.

enum class MatroskaTrackType : std::int64_t { video = 1, audio = 2, other = 0 };
// The stored TrackType: 1 video, 2 audio, anything else (subtitles, buttons, metadata…) other.
MatroskaTrackType matroskaTrackType(std::uint64_t raw);
// The enumeration's own raw values: 0, 1 and 2 only.
std::optional<MatroskaTrackType> matroskaTrackTypeFromRawValue(std::int64_t rawValue);

// ITU-T H.273 code points as Matroska stores them. range: 0 unspecified, 1 broadcast, 2 full,
// 3 defined by matrix and transfer.
struct MatroskaColour {
  std::optional<std::int64_t> primaries;
  std::optional<std::int64_t> transferCharacteristics;
  std::optional<std::int64_t> matrixCoefficients;
  std::optional<std::int64_t> range;

  bool isHDRTransfer() const;  // PQ (16) or HLG (18)
  bool isWideGamut() const;    // BT.2020 primaries or matrix (9)
  bool operator==(const MatroskaColour&) const = default;
};

struct MatroskaVideoMeta {
  struct Dimensions {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Dimensions&) const = default;
  };

  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  std::int64_t pixelCropBottom = 0;
  std::int64_t pixelCropTop = 0;
  std::int64_t pixelCropLeft = 0;
  std::int64_t pixelCropRight = 0;
  std::optional<std::int64_t> displayWidth;
  std::optional<std::int64_t> displayHeight;
  std::int64_t displayUnit = 0;  // 0 pixels, 1 cm, 2 inches, 3 display aspect ratio
  std::optional<MatroskaColour> colour;
  std::optional<double> rotationDegrees;  // ProjectionPoseRoll as stored

  // The picture after cropping, floored at 0; 0 for an invalid size, crop or overflow.
  Dimensions croppedPixelDimensions() const;
  // The width of a pixel relative to its height; 1.0 whenever the stored values do not give a
  // finite positive ratio.
  double pixelAspectRatio() const;
  bool operator==(const MatroskaVideoMeta&) const = default;
};

struct MatroskaAudioMeta {
  double samplingFrequency = 8000.0;
  std::int64_t channels = 1;
  std::optional<std::int64_t> bitDepth;
  std::optional<double> outputSamplingFrequency;

  double effectiveSamplingFrequency() const { return outputSamplingFrequency.value_or(samplingFrequency); }
  bool operator==(const MatroskaAudioMeta&) const = default;
};

struct MatroskaTrack {
  std::uint64_t number = 0;
  MatroskaTrackType type = MatroskaTrackType::other;
  std::string codecID;
  std::optional<std::vector<std::uint8_t>> codecPrivate;  // at most 32 MiB
  std::optional<std::uint64_t> defaultDurationNs;
  std::optional<std::uint64_t> codecDelayNs;
  std::optional<std::uint64_t> seekPreRollNs;
  double trackTimestampScale = 1.0;
  std::int64_t trackOffsetNs = 0;
  bool lacingAllowed = true;
  std::optional<MatroskaVideoMeta> video;
  std::optional<MatroskaAudioMeta> audio;

  bool operator==(const MatroskaTrack&) const = default;
};

struct MatroskaFile {
  std::string docType = "matroska";
  std::uint64_t timecodeScaleNs = 1000000;  // nanoseconds per tick
  std::optional<double> durationTicks;
  std::vector<MatroskaTrack> tracks;

  // The first track of that type, in file order; null when there is none.
  const MatroskaTrack* firstVideoTrack() const;
  const MatroskaTrack* firstAudioTrack() const;
  bool operator==(const MatroskaFile&) const = default;
};

// One frame of one block. timecode: cluster Timecode plus the block's relative timecode, in ticks.
struct MatroskaPacket {
  std::uint64_t trackNumber = 0;
  std::int64_t timecode = 0;
  bool isKeyframe = false;
  std::optional<std::uint64_t> durationTicks;    // BlockDuration, BlockGroups only
  std::optional<std::int64_t> discardPaddingNs;  // on one frame of the block
  bool hasCodecState = false;                    // first frame of a BlockGroup with CodecState
  std::vector<std::uint8_t> data;

  bool operator==(const MatroskaPacket&) const = default;
};

}  // namespace tamrin
