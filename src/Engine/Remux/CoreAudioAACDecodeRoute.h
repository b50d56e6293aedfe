#pragma once

// The planner of the AAC decode-and-re-encode path: from a Matroska A_AAC track and its packets
// it checks that the stream can be driven through the platform's decoder exactly, and computes
// what the decoder and the encoder agree on beforehand — rates, channels, frames per access unit,
// the trims at both ends, the SBR decoder's alignment, the frames the source presents and the
// re-encode bit rate. Pure: it reads its arguments and returns a plan or throws.

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Remux/AACDecodeConfiguration.h"
#include "Engine/Remux/MatroskaFile.h"

namespace tamrin {

class CoreAudioAACDecodeRouteError : public std::exception {
 public:
  enum class Kind {
    unsupportedCodec,                // text: the codec ID
    malformedConfiguration,          // configurationError()
    unsupportedAudioObjectType,      // a
    unsupportedExtension,            // extension()
    unsupportedChannelCount,         // a
    invalidSamplingFrequency,        // value()
    metadataChannelMismatch,         // a = declared, b = configured
    unsupportedTrackTimestampScale,  // value()
    unsupportedTrackOffset,          // a
    misplacedDiscardPadding,         // a = index, b = valueNanoseconds
    emptyPacket,                     // a = index
    codecStateChange,                // a = index
    nonIncreasingTimecode,           // a = previous, b = current
    packetCountLimitExceeded,        // a = limit
    packetByteLimitExceeded,         // a = index, b = limit
    invalidTrackType,
    missingCodecPrivate,
    missingAudioMetadata,
    programConfigElementUnsupported,
    noPackets,
    packetSpanOverflow,
    presentationFramesNegative,
    multipleLeadingDiscardPaddings,
    multipleTrailingDiscardPaddings,
    trimOverflow,
    trimExceedsInt64,
  };

  explicit CoreAudioAACDecodeRouteError(Kind kind, std::int64_t a = 0, std::int64_t b = 0);
  static CoreAudioAACDecodeRouteError unsupportedCodec(std::string codecID);
  static CoreAudioAACDecodeRouteError malformedConfiguration(AACDecodeConfigurationError error);
  static CoreAudioAACDecodeRouteError unsupportedExtension(AACDecodeExtensionSignalling extension);
  static CoreAudioAACDecodeRouteError withValue(Kind kind, double value);

  Kind kind() const noexcept { return kind_; }
  std::int64_t a() const noexcept { return a_; }
  std::int64_t b() const noexcept { return b_; }
  double value() const noexcept { return value_; }
  const std::string& text() const noexcept { return text_; }
  const std::optional<AACDecodeConfigurationError>& configurationError() const noexcept { return configurationError_; }
  AACDecodeExtensionSignalling extension() const noexcept { return extension_; }

  const char* what() const noexcept override { return description_.c_str(); }
  bool operator==(const CoreAudioAACDecodeRouteError& o) const noexcept {
    return kind_ == o.kind_ && a_ == o.a_ && b_ == o.b_ && value_ == o.value_ && text_ == o.text_ &&
           configurationError_ == o.configurationError_ && extension_ == o.extension_;
  }

 private:
  void describe();
  Kind kind_;
  std::int64_t a_ = 0;
  std::int64_t b_ = 0;
  double value_ = 0;
  std::string text_;
  std::optional<AACDecodeConfigurationError> configurationError_;
  AACDecodeExtensionSignalling extension_ = AACDecodeExtensionSignalling::none;
  std::string description_;
};

// Time to drop at both ends, in nanoseconds and in output frames (nearest frame, halves up).
struct CoreAudioAACDecodeTrim {
  std::uint64_t leadingNanoseconds = 0;
  std::uint64_t trailingNanoseconds = 0;
  std::int64_t leadingFramesCandidate = 0;
  std::int64_t trailingFramesCandidate = 0;

  CoreAudioAACDecodeTrim() = default;
  // Throws trimOverflow for a rate of 0 or when nanoseconds × rate reaches 2^64 − 500,000,000.
  CoreAudioAACDecodeTrim(std::uint64_t leadingNanoseconds, std::uint64_t trailingNanoseconds,
                         std::uint32_t outputSampleRate);
  bool operator==(const CoreAudioAACDecodeTrim&) const = default;
};

struct CoreAudioAACDecodeOutputFormat {
  std::uint32_t sampleRateCandidate = 0;
  int channels = 0;
  bool interleavedFloat32 = true;
  int framesPerAccessUnit = 1024;  // the coded frame length, 1024 or 960
  bool operator==(const CoreAudioAACDecodeOutputFormat&) const = default;
};

struct CoreAudioAACDecodePlan {
  AACDecodeConfiguration configuration;
  std::uint32_t inputSampleRateCandidate = 0;  // always the configuration's core rate
  CoreAudioAACDecodeOutputFormat output;
  std::uint32_t bitRate = 0;
  CoreAudioAACDecodeTrim trim;
  std::int64_t packetCount = 0;
  std::int64_t framesPerAccessUnitCandidate = 0;           // output frames per access unit
  std::int64_t decodedSpanFramesCandidate = 0;             // packets × output frames per access unit
  std::int64_t decoderAlignmentOutputFramesCandidate = 0;  // the SBR decoder's delay; 0 without SBR/PS
  std::int64_t sourcePresentationFramesCandidate = 0;      // what the source presents after all trims
  std::vector<std::uint8_t> audioSpecificConfig;

  CoreAudioAACDecodePlan() = default;
  CoreAudioAACDecodePlan(AACDecodeConfiguration configuration, std::vector<std::uint8_t> audioSpecificConfig,
                         CoreAudioAACDecodeOutputFormat output, std::uint32_t bitRate, CoreAudioAACDecodeTrim trim,
                         std::int64_t packetCount, std::int64_t framesPerAccessUnitCandidate,
                         std::int64_t decodedSpanFramesCandidate, std::int64_t decoderAlignmentOutputFramesCandidate,
                         std::int64_t sourcePresentationFramesCandidate);
  bool operator==(const CoreAudioAACDecodePlan&) const = default;
};

namespace CoreAudioAACDecodeRoute {

inline constexpr std::int64_t maximumPacketCount = 1'000'000;
inline constexpr std::int64_t maximumPacketBytes = 16'777'216;

// Throws CoreAudioAACDecodeRouteError. `packets` may hold every track's packets; only the
// track's own are planned.
CoreAudioAACDecodePlan plan(const MatroskaTrack& track, std::span<const MatroskaPacket> packets);
// The same with the CodecPrivate already parsed; it must parse to `configuration` again.
CoreAudioAACDecodePlan plan(const AACDecodeConfiguration& configuration,
                            std::span<const std::uint8_t> audioSpecificConfig, const MatroskaTrack& track,
                            std::span<const MatroskaPacket> packets);

// A signed nanosecond offset in frames, halves away from zero; throws trimOverflow for a rate of
// 0 or when |nanoseconds| × rate reaches 2^64 − 500,000,000.
std::int64_t checkedFrameOffset(std::int64_t nanoseconds, std::uint32_t sampleRate);

// The (leading, trailing) trim of the track's packets in nanoseconds: CodecDelay plus a negative
// DiscardPadding on the first packet, and a positive DiscardPadding on the last.
std::pair<std::uint64_t, std::uint64_t> sourceTrimNanoseconds(const MatroskaTrack& track,
                                                              std::span<const MatroskaPacket> trackPackets);

}  // namespace CoreAudioAACDecodeRoute

}  // namespace tamrin
