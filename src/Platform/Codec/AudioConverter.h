#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Codec/DecompressionSession.h"
#include "Platform/Media/FormatDescription.h"

namespace platform {

inline constexpr OSStatus kAudio_ParamError = -50;
inline constexpr OSStatus kAudioConverterErr_FormatNotSupported = 0x666D743F;  // 'fmt?'
inline constexpr OSStatus kAudioConverterErr_InvalidInputSize = 0x696E737A;    // 'insz'

// Decodes AAC, Opus or Vorbis packets to interleaved float32 PCM at the output description's
// rate and channel count. The magic cookie is the codec's configuration: an AAC
// AudioSpecificConfig (bare, or inside an esds), Vorbis's Xiph-laced headers; Opus needs none.
// Opus follows the platform: no pre-skip or gain from the header, and the decoder's first
// 120 frames are dropped. Not thread-safe.
class AudioConverter {
 public:
  static OSStatus create(const AudioStreamBasicDescription& input, const std::vector<std::uint8_t>& magicCookie,
                         const AudioStreamBasicDescription& output, std::unique_ptr<AudioConverter>* converter);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // Decodes one packet, appending whatever frames it yields (possibly none) to `out`.
  OSStatus convertPacket(const std::uint8_t* data, std::size_t size, std::vector<float>& out);
  // Drains the decoder and resampler; the converter can take packets again afterwards.
  OSStatus finish(std::vector<float>& out);
  int outputChannels() const;

 private:
  AudioConverter() = default;
  OSStatus drain(std::vector<float>& out);
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace platform
