#pragma once

// Whether a Matroska Opus or Vorbis track can be decoded and encoded again as audio of an exactly
// known length at the right place: every packet's container timing must agree with the codec's
// own frame counts (for Vorbis under one of the two conventions muxers use for the first packet),
// and CodecDelay and DiscardPadding must sit where the decoder applies them. Pure; the plan says
// how many PCM frames the decode must emit and at which timecode the first one is presented.

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "Engine/Remux/CoreAudioCompressedAudioDecoder.h"
#include "Engine/Remux/MatroskaFile.h"

namespace tamrin {

struct CoreAudioCompressedAudioRoutePlan {
  CoreAudioCompressedAudioCodec codec = CoreAudioCompressedAudioCodec::opus;
  std::uint32_t sampleRate = 0;  // 48 kHz for Opus, the track's rate for Vorbis
  int channels = 0;
  std::vector<MatroskaPacket> packets;  // the track's own, in file order
  CoreAudioCompressedAudioSegmentContract contract;
  std::int64_t firstPresentationTimecode = 0;  // file ticks
  std::uint64_t codecTimestampDelayNanoseconds = 0;
  bool operator==(const CoreAudioCompressedAudioRoutePlan&) const = default;
};

// One case with its values; what() is the case name and values (no message text of its own).
class CoreAudioCompressedAudioRouteError : public std::exception {
 public:
  enum class Kind {
    unsupportedCodec,                   // text
    invalidSamplingFrequency,           // frequency
    unsupportedOutputSamplingFrequency, // frequency = input, outputFrequency
    unsupportedChannelCount,            // a
    unsupportedTrackTimestampScale,     // frequency = scale
    unsupportedTrackOffset,             // a
    unsupportedVorbisCodecDelay,        // ua
    emptyPacket,                        // a = index
    codecStateChange,                   // a = index
    nonIncreasingTimecode,              // a = previous, b = current
    invalidDeclaredDuration,            // a = index
    declaredDurationDiscontinuity,      // a = index, b = declaredEnd, c = nextStart
    missingIntermediateDuration,        // a = index
    invalidOpusPacket,                  // a = index
    packetDurationDiscontinuity,        // a = index, ua = expectedNanoseconds, ub = actualNanoseconds
    vorbisTimestampMismatch,            // a = index, b = expectedTicks, c = actualTicks
    vorbisDurationMismatch,             // a = index, ua = expectedTicks, ub = actualTicks
    unsupportedVorbisInitialDuration,   // ua = actualTicks, ub = ffmpegPrimingTicks, uc = mkvToolNixTicks
    ambiguousVorbisInitialDuration,     // ua = ticks
    leadingDiscardPaddingUnsupported,   // a = index, b = valueNs
    misplacedDiscardPadding,            // a = index, b = valueNs
    missingAudioMetadata,
    noPackets,
    insufficientVorbisPackets,
    missingExactEnd,
    timingOverflow,
    trimExceedsDeclaredSpan,
    invalidPresentationFrameCount,
  };

  explicit CoreAudioCompressedAudioRouteError(Kind kind, std::int64_t a = 0, std::int64_t b = 0, std::int64_t c = 0);
  static CoreAudioCompressedAudioRouteError withUnsigned(Kind kind, std::int64_t a, std::uint64_t ua,
                                                         std::uint64_t ub = 0, std::uint64_t uc = 0);
  static CoreAudioCompressedAudioRouteError unsupportedCodec(std::string codecID);
  static CoreAudioCompressedAudioRouteError invalidSamplingFrequency(double frequency);
  static CoreAudioCompressedAudioRouteError unsupportedOutputSamplingFrequency(double input, double output);
  static CoreAudioCompressedAudioRouteError unsupportedTrackTimestampScale(double scale);

  Kind kind() const noexcept { return kind_; }
  std::int64_t a() const noexcept { return a_; }
  std::int64_t b() const noexcept { return b_; }
  std::int64_t c() const noexcept { return c_; }
  std::uint64_t ua() const noexcept { return ua_; }
  std::uint64_t ub() const noexcept { return ub_; }
  std::uint64_t uc() const noexcept { return uc_; }
  double frequency() const noexcept { return frequency_; }
  double outputFrequency() const noexcept { return outputFrequency_; }
  const std::string& text() const noexcept { return payloadText_; }
  const char* what() const noexcept override { return description_.c_str(); }
  bool operator==(const CoreAudioCompressedAudioRouteError& o) const noexcept {
    return kind_ == o.kind_ && a_ == o.a_ && b_ == o.b_ && c_ == o.c_ && ua_ == o.ua_ && ub_ == o.ub_ &&
           uc_ == o.uc_ && frequency_ == o.frequency_ && outputFrequency_ == o.outputFrequency_ &&
           payloadText_ == o.payloadText_;
  }

 private:
  void describe();

  Kind kind_;
  std::int64_t a_ = 0, b_ = 0, c_ = 0;
  std::uint64_t ua_ = 0, ub_ = 0, uc_ = 0;
  double frequency_ = 0, outputFrequency_ = 0;
  std::string payloadText_;
  std::string description_;
};

namespace CoreAudioCompressedAudioRoute {

// Throws CoreAudioCompressedAudioRouteError, and lets through unchanged the decoder's track and
// budget errors (CoreAudioCompressedAudioDecoderError), MatroskaAudioCodecPrivateError,
// VorbisPacketTimingError and the AAC encoder's presentationFrameCountLimitExceeded.
CoreAudioCompressedAudioRoutePlan plan(const MatroskaFile& file, const MatroskaTrack& track,
                                       std::span<const MatroskaPacket> packets);

}  // namespace CoreAudioCompressedAudioRoute

}  // namespace tamrin
