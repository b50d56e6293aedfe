#pragma once

// Writes a complete, self-contained MP4 movie in memory: "ftyp", "moov", then one "mdat" with all
// video sample data followed by all audio sample data. One H.264 or HEVC video track and an
// optional AAC track; each track is one chunk; all header times are 0. The audio track's priming,
// trimmed length and offset against the video are expressed with an edit list (the presentation
// plan below), never by cutting samples. The writer never touches the disk.

#include <cstdint>
#include <optional>
#include <vector>

namespace tamrin {

struct MP4Sample {
  std::vector<std::uint8_t> data;
  std::int64_t duration = 0;
  std::int64_t compositionOffset = 0;
  bool isSync = true;
  bool operator==(const MP4Sample&) const = default;
};

struct MP4ColorDescription {
  std::uint16_t primaries = 1;
  std::uint16_t transfer = 1;
  std::uint16_t matrix = 1;
  bool fullRange = false;
  bool operator==(const MP4ColorDescription&) const = default;
};

struct MP4VideoTrack {
  enum class Codec { h264, hevc };

  Codec codec = Codec::h264;
  std::vector<std::uint8_t> configRecord;  // body of "avcC" / "hvcC", written verbatim
  int width = 0;
  int height = 0;
  std::int32_t timescale = 0;
  double rotationDegrees = 0;
  std::int64_t editMediaTime = 0;
  std::optional<MP4ColorDescription> colorDescription;
  std::vector<MP4Sample> samples;  // decode order
  bool operator==(const MP4VideoTrack&) const = default;
};

struct MP4AudioTrack {
  // Where the AAC came from, and so which admission rules apply.
  enum class PresentationContract { legacy, passthrough, reencoded };

  std::vector<std::uint8_t> audioSpecificConfig;
  double sampleRate = 0;
  int channels = 0;
  std::int32_t timescale = 0;
  std::int64_t avOffsetTicks = 0;  // positive: the audio starts later than the video
  std::int32_t sourceTimescale = 0;
  std::int64_t primingFrames = 0;
  std::optional<std::int64_t> presentationFrames;
  PresentationContract presentationContract = PresentationContract::legacy;
  std::vector<MP4Sample> samples;
  bool operator==(const MP4AudioTrack&) const = default;
};

struct AudioEditPlan {
  struct Entry {
    std::int64_t segmentDuration = 0;  // movie timescale
    std::int64_t mediaTime = 0;        // audio timescale; -1 is an empty edit
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> edits;
  std::int64_t trackDuration = 0;  // movie timescale
  bool operator==(const AudioEditPlan&) const = default;
};

// What the tables need of one sample: everything but its bytes.
struct MP4SampleLayout {
  std::uint64_t size = 0;
  std::int64_t duration = 0;
  std::int64_t compositionOffset = 0;
  bool isSync = true;
  bool operator==(const MP4SampleLayout&) const = default;
};

namespace MP4Muxer {

// The whole file, or empty bytes when the audio track is refused (callers treat empty as failure).
std::vector<std::uint8_t> write(const MP4VideoTrack& video, const std::optional<MP4AudioTrack>& audio);

// The same file for samples known only by their layout, so that their bytes can be streamed
// from elsewhere: the returned header ("ftyp", "moov", the "mdat" header) is followed by every
// video sample's bytes in order, then every audio sample's. The tracks' own `samples` are
// ignored. Nothing when write() would give empty bytes.
std::optional<std::vector<std::uint8_t>> header(const MP4VideoTrack& video,
                                                const std::vector<MP4SampleLayout>& videoSamples,
                                                const std::optional<MP4AudioTrack>& audio,
                                                const std::vector<MP4SampleLayout>& audioSamples);
std::vector<MP4SampleLayout> layoutOf(const std::vector<MP4Sample>& samples);

// The movie timescale write() uses for this pair.
std::int32_t movieTimescale(const MP4VideoTrack& video, const std::optional<MP4AudioTrack>& audio);

// The audio presentation plan.
// v × to / from rounded to nearest (halves up), without forming v × to; nothing for v < 0, a
// timescale below 1, or a result beyond the signed 64-bit range.
std::optional<std::int64_t> checkedScaleNonnegative(std::int64_t value, std::int32_t from, std::int32_t to);
// The checked result, else the value unchanged for from < 1, else a saturated double conversion.
std::int64_t exactScaleNonnegativeOrSaturated(std::int64_t value, std::int32_t from, std::int32_t to);
bool audioTrackIsValid(const MP4AudioTrack& track, std::int32_t movieTimescale);
AudioEditPlan audioEditPlan(const MP4AudioTrack& track, std::int32_t movieTimescale);
// The same, for a track whose samples are given by layout.
bool audioTrackIsValid(const MP4AudioTrack& track, const std::vector<MP4SampleLayout>& samples,
                       std::int32_t movieTimescale);
AudioEditPlan audioEditPlan(const MP4AudioTrack& track, const std::vector<MP4SampleLayout>& samples,
                            std::int32_t movieTimescale);

}  // namespace MP4Muxer

}  // namespace tamrin
