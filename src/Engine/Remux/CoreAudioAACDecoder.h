#pragma once

// Decodes the AAC packets of one planned track into interleaved float PCM through the platform's
// audio converter. Before decoding anything it proves the converter delivers exactly the planned
// rate, channels and sample layout for this configuration; after decoding it applies the plan's
// trims and hands the PCM to the consumer in one call — never when a count disagrees. One owner,
// one thread; one decode per decoder.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Engine/Remux/CoreAudioAACDecodeRoute.h"
#include "Engine/Remux/CoreAudioStatusError.h"

namespace platform {
class AudioConverter;
}

namespace tamrin {

struct CoreAudioAACPacket {
  std::vector<std::uint8_t> data;
  bool operator==(const CoreAudioAACPacket&) const = default;
};

struct CoreAudioAACDecodeResult {
  std::uint32_t outputSampleRate = 0;
  int channels = 0;
  std::int64_t decodedFrames = 0;
  std::int64_t emittedFrames = 0;
  std::int64_t leadingTrimFrames = 0;
  std::int64_t trailingTrimFrames = 0;
  bool operator==(const CoreAudioAACDecodeResult&) const = default;
};

enum class CoreAudioAACDecoderErrorKind {
  inputPacketCountLimitExceeded,  // a = limit
  inputPacketByteLimitExceeded,   // a = index, b = limit
  converterCreationFailed,        // status()
  cookieRejected,                 // status()
  propertyInfoFailed,             // property(), status()
  propertyReadFailed,             // property(), status()
  converterFailed,                // status()
  prematureEndOfStream,           // a = consumed, b = expected
  outputFrameLimitExceeded,       // a = limit
  trimExceedsDecodedAudio,        // a = decoded, b = leading, c = trailing
  invalidPlan,
  inputByteCountOverflow,
  outputASBDMismatch,
  outputFormatListMismatch,
  malformedOutputFormatList,
  outputFrameOverflow,
  consumerRejectedPCM,
};

class CoreAudioAACDecoderError : public CoreAudioStatusError<CoreAudioAACDecoderError, CoreAudioAACDecoderErrorKind> {
 public:
  using CoreAudioStatusError::CoreAudioStatusError;
  static std::string describe(const CoreAudioAACDecoderError& error);
};

// Receives interleaved float samples; answers false to refuse them.
using CoreAudioPCMConsumer = std::function<bool(std::span<const float>)>;

class CoreAudioAACDecoder {
 public:
  static constexpr std::int64_t maximumPacketCount = 1'000'000;
  static constexpr std::int64_t maximumPacketBytes = 16'777'216;
  static constexpr std::int64_t maximumInputBytes = 268'435'456;
  static constexpr std::int64_t maximumDecodedFrames = 100'000'000;
  static constexpr std::uint32_t outputFramesPerCall = 4096;

  // Creates and configures the converter; throws CoreAudioAACDecoderError.
  explicit CoreAudioAACDecoder(CoreAudioAACDecodePlan plan);
  ~CoreAudioAACDecoder();
  CoreAudioAACDecoder(const CoreAudioAACDecoder&) = delete;
  CoreAudioAACDecoder& operator=(const CoreAudioAACDecoder&) = delete;

  const CoreAudioAACDecodePlan& plan() const noexcept { return plan_; }

  // Decodes every packet, trims, and calls `onPCM` once with the emitted samples.
  CoreAudioAACDecodeResult decode(std::span<const CoreAudioAACPacket> packets, const CoreAudioPCMConsumer& onPCM);

  // The platform's AAC magic cookie (an MPEG-4 ES_Descriptor) around an AudioSpecificConfig.
  static std::vector<std::uint8_t> esdsMagicCookie(std::span<const std::uint8_t> audioSpecificConfig);

 private:
  void confirmOutput();
  CoreAudioAACDecodePlan plan_;
  std::unique_ptr<platform::AudioConverter> converter_;
};

}  // namespace tamrin
