#pragma once

// The stream copy of the import remux: a Matroska or WebM file whose video is H.264 or HEVC and
// whose audio, if any, is plain AAC-LC becomes an MP4 movie without decoding anything. Packets are
// copied byte for byte; only their timing is rebuilt on a constant-rate grid, and the colour is
// labelled BT.709 video range — so everything a copy cannot carry faithfully (other codecs,
// variable frame rate, HDR, crops and non-square pixels, full range, SBR/PS or 960-sample AAC,
// colour the parameter sets contradict) is refused with a RemuxError saying why.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Remux/CodecVUI.h"
#include "Engine/Remux/MP4Muxer.h"
#include "Engine/Remux/MatroskaFile.h"
#include "Engine/Remux/RemuxError.h"
#include "Platform/Concurrency/CancellationToken.h"

namespace tamrin::MatroskaMP4Remux {

inline constexpr std::string_view h264 = "V_MPEG4/ISO/AVC";
inline constexpr std::string_view hevc = "V_MPEGH/ISO/HEVC";
inline constexpr std::string_view aac = "A_AAC";
inline constexpr std::int64_t aacFrameSamples = 1024;
inline constexpr std::int64_t canonicalAACPassthroughPrimingFrames = 2112;

// Equal to, or beginning with, the identifier.
bool codecMatches(std::string_view codecID, std::string_view identifier);

// The picture as it should be displayed; (0, 0) when that cannot be determined.
std::pair<std::int64_t, std::int64_t> displayDimensions(const std::optional<MatroskaVideoMeta>& video);

// Ticks per second of a timecode scale that divides 10^9 exactly.
std::int32_t requiredTickTimescale(std::uint64_t timecodeScaleNs);  // throws unsupportedTimecodeScale
std::int32_t tickTimescale(std::uint64_t timecodeScaleNs);          // 1000 when unusable
std::optional<std::int32_t> exactTickTimescale(std::uint64_t timecodeScaleNs);

// Colour: what the container and the parameter sets say of BT.709.
enum class ColorEvidence { consistent, unverifiable, conflicting };
ColorEvidence tier1ColorEvidence(const std::optional<MatroskaColour>& containerColour,
                                 const std::vector<CodecVUIParseResult>& codecVUIResults);
// Passes when a copy may be labelled BT.709 video range, else throws hdrNotSupported,
// rangeRequiresTranscode or invalidColorMetadata.
void checkColorForCopy(const MatroskaTrack& video, const std::vector<CodecVUIParseResult>& codecVUIResults);

struct RangeClassification {
  std::string codecID;
  VideoRangeClassification range = VideoRangeClassification::unsignalled;
  bool rangeRequiresTranscode() const { return tamrin::rangeRequiresTranscode(range); }
  bool operator==(const RangeClassification&) const = default;
};
// The signal range of a file's video track, for the transcode's treatment of decoded pictures.
RangeClassification classifyRange(std::span<const std::uint8_t> data);

// AAC passthrough admission.
struct AACLCConfiguration {
  std::uint32_t sampleRate = 0;
  int channelCount = 0;
  // Plain AAC-LC (1…7 channel configuration, 1024-sample frames, at most an explicit "no SBR").
  static std::optional<AACLCConfiguration> parse(std::span<const std::uint8_t> asc);
  bool operator==(const AACLCConfiguration&) const = default;
};
struct AACPassthroughClock {
  double sampleRate = 0;
  std::int32_t timescale = 0;
};
struct AACPassthroughContract {
  std::int64_t primingFrames = 0;
  std::int64_t presentationFrames = 0;
  bool operator==(const AACPassthroughContract&) const = default;
};
AACPassthroughClock validatedAACPassthroughClock(const MatroskaAudioMeta& meta,
                                                 std::span<const std::uint8_t> audioSpecificConfig);
AACPassthroughContract aacPassthroughContract(const MatroskaAudioMeta& metadata,
                                              std::optional<std::uint64_t> codecDelayNs, std::int64_t packetCount);
RemuxError classifyAACPassthroughRejection(std::span<const std::uint8_t> audioSpecificConfig);

// What a copy needs of one packet: everything but its bytes.
struct PacketLayout {
  std::uint64_t trackNumber = 0;
  std::int64_t timecode = 0;
  bool isKeyframe = false;
  std::uint64_t size = 0;
};

// The movie a copy makes, before its sample bytes: the tracks (their `samples` empty), one
// layout per sample, and which packet (index into the caller's list) fills each sample.
struct RemuxPlan {
  MP4VideoTrack video;
  std::vector<MP4SampleLayout> videoSamples;
  std::vector<std::size_t> videoPackets;
  std::optional<MP4AudioTrack> audio;
  std::vector<MP4SampleLayout> audioSamples;
  std::vector<std::size_t> audioPackets;
};
// Throws RemuxError, or the configuration readers' MatroskaError.
RemuxPlan plan(const MatroskaFile& file, const std::vector<PacketLayout>& packets);

// The whole copy in memory: the MP4 bytes, or empty bytes when the writer refuses the audio.
// Throws RemuxError, or the demuxer's and configuration readers' MatroskaError unchanged.
std::vector<std::uint8_t> remux(std::span<const std::uint8_t> data);

// Sources larger than this are never converted.
inline constexpr std::size_t maxSourceBytes = std::size_t{1} << 31;
// Frames a copy accepts from one file: far beyond any real source, but a hostile file of tiny
// laced frames cannot make the tables grow without bound. Empty frames are not counted. The
// tables are also held within a few times the source's size (KeptFrameBudget).
inline constexpr std::size_t maxPackets = 16'000'000;

// The copy as a file operation. The source (a regular file of at most maxSourceBytes) is opened
// without blocking and read in two passes, never held whole: first its headers and block headers
// for the layout, then each sample's bytes straight into the movie, which is written beside
// `destination` and published over it by one rename; memory holds the tables and a bounded
// buffer only. A source that is cut short or written to before the copy is done fails with
// platform::FileError(changed). Any failure or cancellation leaves no output and no staging file.
// Throws RemuxError (finishFailed when the writer refuses the audio), MatroskaError,
// platform::FileError or platform::CancellationError.
void remuxFile(const std::filesystem::path& source, const std::filesystem::path& destination,
               const platform::CancellationToken* cancellation = nullptr);

// Runs once the copy is laid out and before any sample byte moves, so tests can change the source
// in between; returns the previous one.
using BeforeCopyHook = void (*)(const std::filesystem::path& source);
BeforeCopyHook setBeforeCopyHookForTesting(BeforeCopyHook hook);

}  // namespace tamrin::MatroskaMP4Remux
