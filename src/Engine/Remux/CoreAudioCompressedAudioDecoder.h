#pragma once

// Decoding of Matroska Opus and Vorbis tracks to interleaved 32-bit float PCM through the
// platform's audio converter, trimmed exactly: Opus pre-skip (less the 120 frames the platform
// decoder withholds by itself), CodecDelay and DiscardPadding. Before a packet is copied, the
// track, the packet budgets, every Opus packet's frame count, the trims and the gain are worked
// out and checked; the decode then succeeds only when every count agrees (all packets taken, the
// decoded total as predicted, the emitted total as the caller's contract states). Static
// operations only; a decode is synchronous and keeps nothing between calls.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Engine/Remux/MatroskaAudioCodecPrivate.h"
#include "Engine/Remux/MatroskaFile.h"
#include "Platform/Media/FormatDescription.h"

namespace tamrin {

// Raw value: the Matroska codec identifier.
enum class CoreAudioCompressedAudioCodec { opus, vorbis };
std::string_view rawValue(CoreAudioCompressedAudioCodec codec) noexcept;  // "A_OPUS", "A_VORBIS"
std::optional<CoreAudioCompressedAudioCodec> coreAudioCompressedAudioCodecFromRawValue(std::string_view raw) noexcept;

// Where the packets start: at the start of the codec stream, or after a seek or gap (refused).
enum class CoreAudioCompressedAudioBoundary { codecStreamStart, seekOrDiscontinuity };

struct CoreAudioCompressedAudioSegmentContract {
  CoreAudioCompressedAudioBoundary boundary = CoreAudioCompressedAudioBoundary::codecStreamStart;
  std::int64_t expectedPresentationFrames = 0;  // exactly what the decode must emit
  bool operator==(const CoreAudioCompressedAudioSegmentContract&) const = default;
};

// Whether the platform can decode a format: its decoder list and a trial converter.
struct CoreAudioCompressedAudioCapability {
  std::uint32_t formatID = 0;
  std::int32_t listStatus = 0;
  std::int64_t decoderCount = 0;
  std::int32_t converterStatus = 0;

  bool isAvailable() const noexcept { return listStatus == 0 && converterStatus == 0 && decoderCount >= 1; }
  bool operator==(const CoreAudioCompressedAudioCapability&) const = default;
};

struct CoreAudioCompressedAudioDecodeStats {
  CoreAudioCompressedAudioCodec codec = CoreAudioCompressedAudioCodec::opus;
  std::uint32_t sampleRate = 0;
  int channels = 0;
  std::int64_t inputPacketCount = 0;
  std::int64_t inputPacketsConsumed = 0;
  std::int64_t decodedFrames = 0;
  std::int64_t leadingTrimFrames = 0;
  std::int64_t trailingTrimFrames = 0;
  std::int64_t emittedFrames = 0;
  bool operator==(const CoreAudioCompressedAudioDecodeStats&) const = default;
};

// One case with its values; what() is the case name and values (no message text of its own).
class CoreAudioCompressedAudioDecoderError : public std::exception {
 public:
  enum class Kind {
    unsupportedCodec,                    // text: codec identifier
    unsupportedChannelCount,             // a
    invalidSamplingFrequency,            // frequency
    invalidCodecPrivate,                 // codecPrivateError
    codecPrivateTooLarge,                // a = byteCount
    codecPrivateByteLimitExceeded,       // a = limit
    compressedPacketCountLimitExceeded,  // a = limit
    compressedPacketByteLimitExceeded,   // a = index, b = limit
    compressedInputByteLimitExceeded,    // a = limit
    emptyPacket,                         // a = index
    packetTooLarge,                      // a = index, b = byteCount
    malformedOpusPacket,                 // a = index
    opusPacketDurationTooLong,           // a = index, b = frames
    nonMonotonicTimecode,                // a = previous, b = current
    misplacedDiscardPadding,             // a = index, b = valueNs
    excessiveDiscardPadding,             // ua = frames, ub = maximum
    unsupportedOpusPreSkip,              // ua
    invalidExpectedPresentationFrames,   // a
    seekOrDiscontinuityRequiresPreroll,  // ua = seekPreRollNs
    codecUnavailable,                    // capability
    converterCreationFailed,             // a = status
    cookieRejected,                      // a = status
    converterFailed,                     // a = status
    prematureEndOfStream,                // a = consumed, b = expected
    outputFrameLimitExceeded,            // a = limit
    opusDecoderFrameCountMismatch,       // a = expected, b = actual
    trimExceedsDecodedAudio,             // a = decoded, b = leading, c = trailing
    presentationFrameCountMismatch,      // a = expected, b = actual
    invalidTrackType,
    missingCodecPrivate,
    missingAudioMetadata,
    trimOverflow,
    outputBoundOverflow,
    noDecodedAudio,
    consumerRejectedPCM,
  };

  explicit CoreAudioCompressedAudioDecoderError(Kind kind, std::int64_t a = 0, std::int64_t b = 0, std::int64_t c = 0);
  static CoreAudioCompressedAudioDecoderError unsupportedCodec(std::string codecID);
  static CoreAudioCompressedAudioDecoderError invalidSamplingFrequency(double frequency);
  static CoreAudioCompressedAudioDecoderError invalidCodecPrivate(const MatroskaAudioCodecPrivateError& error);
  static CoreAudioCompressedAudioDecoderError excessiveDiscardPadding(std::uint64_t frames, std::uint64_t maximum);
  static CoreAudioCompressedAudioDecoderError unsupportedOpusPreSkip(std::uint16_t preSkip);
  static CoreAudioCompressedAudioDecoderError seekOrDiscontinuityRequiresPreroll(std::uint64_t seekPreRollNs);
  static CoreAudioCompressedAudioDecoderError codecUnavailable(const CoreAudioCompressedAudioCapability& capability);

  Kind kind() const noexcept { return kind_; }
  std::int64_t a() const noexcept { return a_; }
  std::int64_t b() const noexcept { return b_; }
  std::int64_t c() const noexcept { return c_; }
  std::uint64_t ua() const noexcept { return ua_; }
  std::uint64_t ub() const noexcept { return ub_; }
  double frequency() const noexcept { return frequency_; }
  const std::string& text() const noexcept { return payloadText_; }
  const std::optional<MatroskaAudioCodecPrivateError>& codecPrivateError() const noexcept { return codecPrivateError_; }
  const std::optional<CoreAudioCompressedAudioCapability>& capability() const noexcept { return capability_; }
  const char* what() const noexcept override { return description_.c_str(); }
  bool operator==(const CoreAudioCompressedAudioDecoderError& o) const noexcept {
    return kind_ == o.kind_ && a_ == o.a_ && b_ == o.b_ && c_ == o.c_ && ua_ == o.ua_ && ub_ == o.ub_ &&
           frequency_ == o.frequency_ && payloadText_ == o.payloadText_ && codecPrivateError_ == o.codecPrivateError_ &&
           capability_ == o.capability_;
  }

 private:
  void describe();

  Kind kind_;
  std::int64_t a_ = 0, b_ = 0, c_ = 0;
  std::uint64_t ua_ = 0, ub_ = 0;
  double frequency_ = 0;
  std::string payloadText_;
  std::optional<MatroskaAudioCodecPrivateError> codecPrivateError_;
  std::optional<CoreAudioCompressedAudioCapability> capability_;
  std::string description_;
};

namespace CoreAudioCompressedAudioDecoder {

inline constexpr std::int64_t coreAudioOpusImplicitLeadingFrames = 120;
inline constexpr std::int64_t outputFramesPerCall = 4096;
inline constexpr std::int64_t maximumCodecPrivateBytes = 16'777'216;
inline constexpr std::int64_t maximumCompressedPacketCount = 1'000'000;
inline constexpr std::int64_t maximumCompressedPacketBytes = 16'777'216;
inline constexpr std::int64_t maximumCompressedInputBytes = 268'435'456;
inline constexpr std::uint32_t vorbisFormatID = 0x766F7262;  // 'vorb'
inline constexpr std::uint32_t opusFormatID = 0x6F707573;    // 'opus'

// Receives interleaved samples (frames × channels, channel 0 first); false stops the decode.
using PCMConsumer = std::function<bool(const std::vector<float>&)>;

// All of these throw CoreAudioCompressedAudioDecoderError.

// The track check and the packet budgets, before anything is decoded or copied.
void preflightTrackAndInputBudgets(const MatroskaTrack& track, std::span<const MatroskaPacket> packets);
// Frames at 48 kHz of one Opus packet, from its TOC (and frame count byte); index for errors.
std::int64_t opusFrames(std::span<const std::uint8_t> packet, std::int64_t packetIndex);
std::uint32_t checkedCodecPrivateByteCount(std::int64_t byteCount, std::int64_t limit);
// The total of the sizes, within the count, per-packet and total limits.
std::int64_t checkedCompressedPacketBudgets(std::span<const std::int64_t> packetSizes, std::int64_t packetCountLimit,
                                            std::int64_t packetByteLimit, std::int64_t totalByteLimit);
std::int64_t checkedCompressedInputByteCount(std::span<const std::int64_t> packetSizes, std::int64_t limit);

// One compressed packet handed to the converter, and its packet description.
struct CompressedAudioInputBuffer {
  std::uint32_t channels = 0;
  std::uint32_t byteSize = 0;
  const std::uint8_t* data = nullptr;
};
struct CompressedAudioPacketDescription {
  std::int64_t startOffset = 0;
  std::uint32_t variableFramesInPacket = 0;
  std::uint32_t dataByteSize = 0;
};
// The converter's input callback: sets packetCount to 1 with one packet in `buffer` (and its
// description when asked for one), or to 0 at the end of the input.
using CompressedAudioInputProc = std::function<std::int32_t(std::uint32_t& packetCount, CompressedAudioInputBuffer& buffer,
                                                            const CompressedAudioPacketDescription** description)>;

// A platform audio converter from compressed packets to interleaved float PCM.
class CompressedAudioConverter {
 public:
  virtual ~CompressedAudioConverter() = default;
  // The decoder's set-up data (the Vorbis headers).
  virtual std::int32_t setDecompressionMagicCookie(std::span<const std::uint8_t> cookie) = 0;
  // Pulls packets through `input` and writes up to `frames` frames into `output`; `frames` is
  // rewritten to the frames written, 0 once the input is exhausted and the decoder drained.
  virtual std::int32_t fillComplexBuffer(const CompressedAudioInputProc& input, std::uint32_t& frames,
                                         std::span<float> output) = 0;
};

using CompressedAudioStreamDescription = platform::AudioStreamBasicDescription;

// The platform calls a decode makes; the system table is the real platform, tests stand in.
struct CompressedAudioPlatform {
  struct DecoderList {
    std::int32_t status = 0;
    std::int64_t count = 0;  // decoders listed for the format
  };
  std::function<DecoderList(std::uint32_t formatID)> decoderList;
  // With the decoders the list names (`useListedDecoders`) or any the platform has.
  std::function<std::int32_t(const CompressedAudioStreamDescription& input, const CompressedAudioStreamDescription& output,
                             bool useListedDecoders, std::unique_ptr<CompressedAudioConverter>& converter)>
      newConverter;

  static const CompressedAudioPlatform& system();
};

// No platform decoder: decoderCount 0; a rate of 0 or a channel count other than 1 or 2 gives
// status -50 without asking the platform.
CoreAudioCompressedAudioCapability capability(CoreAudioCompressedAudioCodec codec, std::uint32_t sampleRate, int channels,
                                              const CompressedAudioPlatform& platform = CompressedAudioPlatform::system());
CoreAudioCompressedAudioCapability capability(std::uint32_t formatID, std::uint32_t sampleRate, int channels,
                                              const CompressedAudioPlatform& platform = CompressedAudioPlatform::system());

// Decodes the track's packets (others in `packets` are skipped) and hands the trimmed PCM to
// `onPCM` block by block; blocks already handed over before a failure are the caller's to drop.
CoreAudioCompressedAudioDecodeStats decode(const MatroskaTrack& track, std::span<const MatroskaPacket> packets,
                                           const CoreAudioCompressedAudioSegmentContract& contract,
                                           const PCMConsumer& onPCM,
                                           const CompressedAudioPlatform& platform = CompressedAudioPlatform::system());

// What the track carries, checked against it: the OpusHead or the Vorbis headers.
struct PreparedTrack {
  CoreAudioCompressedAudioCodec codec = CoreAudioCompressedAudioCodec::opus;
  std::optional<MatroskaOpusHead> opus;
  std::optional<MatroskaVorbisHeaders> vorbis;
};
PreparedTrack prepareTrack(const MatroskaTrack& track);
void validateCompressedInputBudgets(std::span<const MatroskaPacket> packets, std::uint64_t trackNumber);

struct PreparedInputPacket {
  std::vector<std::uint8_t> bytes;
  std::uint32_t byteCount = 0;
  std::uint32_t frames = 0;  // 48 kHz frames for Opus, 0 for Vorbis
};

// Everything the converter loop needs, decided before it starts.
struct PreparedDecode {
  CoreAudioCompressedAudioCodec codec = CoreAudioCompressedAudioCodec::opus;
  std::uint32_t formatID = 0;
  std::uint32_t sampleRate = 0;
  int channels = 0;
  std::vector<PreparedInputPacket> packets;
  std::optional<std::vector<std::uint8_t>> cookie;  // Vorbis: the Xiph-laced headers
  std::optional<std::int64_t> expectedDecodedFrames;  // Opus: the TOC total less the 120 withheld
  std::int64_t maximumDecodedFrames = 0;
  std::int64_t leadingTrimFrames = 0;
  std::int64_t trailingTrimFrames = 0;
  float linearGain = 1.0f;
};
PreparedDecode prepare(const MatroskaTrack& track, const PreparedTrack& preparedTrack,
                       std::span<const MatroskaPacket> packets);

}  // namespace CoreAudioCompressedAudioDecoder

}  // namespace tamrin
