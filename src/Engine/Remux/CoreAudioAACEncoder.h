#pragma once

// Encodes interleaved float PCM of a known length into AAC-LC at the product bit rate of its
// channel layout, and hands the result out as MP4 samples with their AudioSpecificConfig and the
// encoder's priming and remainder frames. The stream is written in memory through the platform's
// ExtAudioFile and read back through its AudioFile queries; every property relied on (format,
// layout against the AudioSpecificConfig, packet table, packet sizes, byte count) is checked
// before anything is handed out. Nothing is written to disk. One owner, one thread.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Engine/Remux/CoreAudioAACLCProductContract.h"
#include "Engine/Remux/CoreAudioStatusError.h"
#include "Engine/Remux/MP4Muxer.h"
#include "Platform/Codec/AudioConverter.h"

namespace platform {
class AudioFile;
class ExtAudioFile;
}  // namespace platform

namespace tamrin {

struct CoreAudioAACEncodedAudio {
  std::vector<std::uint8_t> audioSpecificConfig;
  std::vector<MP4Sample> samples;  // one per AAC packet: duration 1024, offset 0, sync
  std::uint32_t sampleRate = 0;
  int channels = 0;
  std::int64_t validFrames = 0;
  std::int64_t primingFrames = 0;
  std::int64_t remainderFrames = 0;
  bool operator==(const CoreAudioAACEncodedAudio&) const = default;
};

enum class CoreAudioAACEncoderErrorKind {
  invalidStreamShape,                   // a = sampleRate, b = channels, c = expectedFrames
  presentationFrameCountLimitExceeded,  // a = maximum, b = attempted
  outputFormatRejected,                 // status()
  createFailed,                         // status()
  clientFormatRejected,                 // status()
  channelLayoutRejected,                // status()
  missingAudioConverter,                // status()
  bitRateModeRejected,                  // status()
  applicableBitRatesInfoFailed,         // status()
  applicableBitRatesReadFailed,         // status()
  noApplicableBitRate,                  // a = target
  bitRateRejected,                      // status()
  presentationFrameLimitExceeded,       // a = expected, b = attempted
  writeFailed,                          // status()
  incompletePCM,                        // a = expected, b = actual
  finalizeFailed,                       // status()
  openFinalizedFileFailed,              // status()
  propertyInfoFailed,                   // property(), status()
  propertyReadFailed,                   // property(), status()
  packetReadFailed,                     // status()
  prematurePacketEnd,                   // a = expected, b = actual
  malformedPacketDescription,           // a = index
  audioDataByteCountMismatch,           // a = expected, b = actual (unsigned, as stored)
  malformedApplicableBitRates,
  malformedPCMChunk,
  presentationFrameOverflow,
  priorWriteFailed,
  missingMagicCookie,
  malformedMagicCookie,
  channelLayoutMismatch,
  audioSpecificConfigLayoutMismatch,
  invalidPacketTable,
  packetCountLimitExceeded,
  packetBufferOverflow,
};

class CoreAudioAACEncoderError : public CoreAudioStatusError<CoreAudioAACEncoderError, CoreAudioAACEncoderErrorKind> {
 public:
  using CoreAudioStatusError::CoreAudioStatusError;
  static std::string describe(const CoreAudioAACEncoderError& error);
};

class CoreAudioAACEncoder {
 public:
  static constexpr std::int64_t maximumPresentationFrames = 1'023'983'616;

  // Creates the in-memory file and configures the encoder; throws CoreAudioAACEncoderError.
  CoreAudioAACEncoder(std::uint32_t sampleRate, int channels, std::int64_t expectedFrames);
  ~CoreAudioAACEncoder();
  CoreAudioAACEncoder(const CoreAudioAACEncoder&) = delete;
  CoreAudioAACEncoder& operator=(const CoreAudioAACEncoder&) = delete;

  // Writes a whole number of interleaved frames; never throws. A false answer is remembered and
  // makes finish() fail with priorWriteFailed. Fits the decoders' PCM consumers.
  bool append(std::span<const float> samples);
  // Completes the stream, reads it back and checks it; throws CoreAudioAACEncoderError.
  CoreAudioAACEncodedAudio finish();

  // The bit rate nearest the target among the ranges (the smaller on a tie), or none when the
  // target is 0, there are no ranges, or any range is unusable.
  static std::optional<std::uint32_t> selectApplicableBitRate(std::uint32_t target,
                                                              std::span<const platform::AudioValueRange> ranges);

  // The AudioSpecificConfig inside a magic cookie (ES_Descriptor → DecoderConfigDescriptor →
  // DecoderSpecificInfo); throws malformedMagicCookie.
  static std::vector<std::uint8_t> audioSpecificConfig(std::span<const std::uint8_t> magicCookie);

  // Reads a finished file back: every property relied on is checked (see the header comment).
  static CoreAudioAACEncodedAudio readFinalizedFile(const platform::AudioFile& file, std::uint32_t expectedSampleRate,
                                                    CoreAudioAACLProductLayout expectedLayout,
                                                    std::int64_t expectedFrames);

  std::uint32_t sampleRate() const noexcept { return sampleRate_; }
  int channels() const noexcept { return channels_; }
  CoreAudioAACLProductLayout layout() const noexcept { return layout_; }
  std::int64_t expectedFrames() const noexcept { return expectedFrames_; }

 private:
  std::uint32_t sampleRate_ = 0;
  int channels_ = 0;
  CoreAudioAACLProductLayout layout_ = CoreAudioAACLProductLayout::stereo;
  std::int64_t expectedFrames_ = 0;
  std::unique_ptr<platform::ExtAudioFile> extAudioFile_;
  std::int64_t writtenFrames_ = 0;
  bool callbackFailed_ = false;
  bool finished_ = false;
};

}  // namespace tamrin
