#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Codec/AudioFormat.h"
#include "Platform/Codec/DecompressionSession.h"
#include "Platform/Media/FormatDescription.h"

struct AVFrame;

namespace platform {

inline constexpr OSStatus kAudio_ParamError = -50;
inline constexpr OSStatus kAudioConverterErr_FormatNotSupported = 0x666D743F;  // 'fmt?'
inline constexpr OSStatus kAudioConverterErr_InvalidInputSize = 0x696E737A;    // 'insz'
inline constexpr OSStatus kAudioConverterErr_PropertyNotSupported = 0x70726F70;  // 'prop'
inline constexpr OSStatus kAudioConverterErr_BadPropertySizeError = 0x2173697A;  // '!siz'
inline constexpr OSStatus kAudioConverterErr_RequiresPacketDescriptionsError = 0x21706B64;  // '!pkd'

// Converter properties.
inline constexpr std::uint32_t kAudioConverterCurrentOutputStreamDescription = makeFourCharCode("acod");
inline constexpr std::uint32_t kAudioConverterCurrentInputStreamDescription = makeFourCharCode("acid");
inline constexpr std::uint32_t kAudioConverterDecompressionMagicCookie = makeFourCharCode("dmgc");
inline constexpr std::uint32_t kAudioConverterCompressionMagicCookie = makeFourCharCode("cmgc");
inline constexpr std::uint32_t kAudioCodecPropertyBitRateControlMode = makeFourCharCode("acbf");
inline constexpr std::uint32_t kAudioConverterApplicableEncodeBitRates = makeFourCharCode("aebr");
inline constexpr std::uint32_t kAudioConverterEncodeBitRate = makeFourCharCode("brat");
inline constexpr std::uint32_t kAudioCodecBitRateControlMode_Constant = 0;
inline constexpr std::uint32_t kAudioCodecBitRateControlMode_Variable = 3;

struct AudioStreamPacketDescription {
  std::int64_t mStartOffset = 0;
  std::uint32_t mVariableFramesInPacket = 0;
  std::uint32_t mDataByteSize = 0;
};

struct AudioBuffer {
  std::uint32_t mNumberChannels = 0;
  std::uint32_t mDataByteSize = 0;
  void* mData = nullptr;
};

// One buffer is all the stand-in takes: interleaved samples, or one packet.
struct AudioBufferList {
  std::uint32_t mNumberBuffers = 1;
  AudioBuffer mBuffers[1];
};

class AudioConverter;

// Supplies input to fillComplexBuffer: sets *ioNumberDataPackets to the packets handed out (0 at
// the end of the input) and points the buffer (and the description, when asked) at them; the
// data must stay valid until the next call. A non-zero status ends that fill with this status.
using AudioConverterComplexInputDataProc = OSStatus (*)(AudioConverter* converter, std::uint32_t* ioNumberDataPackets,
                                                       AudioBufferList* ioData,
                                                       AudioStreamPacketDescription** outDataPacketDescription,
                                                       void* inUserData);

// Decodes AAC, Opus or Vorbis packets to interleaved float32 PCM at the output description's
// rate and channel count; multichannel AAC in the platform's AAC order (5.1: C L R Ls Rs LFE;
// 7.1: C Lc Rc L R Ls Rs LFE). The magic cookie is the codec's configuration: an AAC
// AudioSpecificConfig (bare, or inside an esds), Vorbis's Xiph-laced headers; Opus needs none.
// Opus follows the platform: no pre-skip or gain from the header, and the decoder's first
// 120 frames are dropped. Not thread-safe.
class AudioConverter {
 public:
  static OSStatus create(const AudioStreamBasicDescription& input, const std::vector<std::uint8_t>& magicCookie,
                         const AudioStreamBasicDescription& output, std::unique_ptr<AudioConverter>* converter);
  // As the platform makes them: a decoder whose configuration follows as the
  // kAudioConverterDecompressionMagicCookie property (Vorbis cannot decode before it), or, for
  // linear PCM in and 'aac ' (AAC-LC) out, an encoder driven by ExtAudioFile. HE-AAC input
  // ('aach', 'aacp') decodes like the platform's: the output lacks the decoder's alignment of
  // 481 core samples (962 frames at twice the core rate).
  static OSStatus create(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output,
                         std::unique_ptr<AudioConverter>* converter);
  // The same with the codec chosen from a decoder list ('avde'); a list without a decoder of the
  // input format gives kAudioConverterErr_FormatNotSupported.
  static OSStatus createSpecific(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output,
                                 const std::vector<AudioClassDescription>& classDescriptions,
                                 std::unique_ptr<AudioConverter>* converter);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // Decodes one packet, appending whatever frames it yields (possibly none) to `out`.
  OSStatus convertPacket(const std::uint8_t* data, std::size_t size, std::vector<float>& out);
  // Drains the decoder and resampler; the converter can take packets again afterwards.
  OSStatus finish(std::vector<float>& out);
  int outputChannels() const;

  // Properties: 'acod' and 'acid' (40-byte descriptions), 'dmgc' (set), and on an encoder 'cmgc',
  // 'acbf', 'aebr' (AudioValueRanges), 'brat'. A wrong size gives kAudioConverterErr_BadPropertySizeError.
  OSStatus getPropertyInfo(std::uint32_t property, std::uint32_t* outSize) const;
  OSStatus getProperty(std::uint32_t property, std::uint32_t* ioSize, void* outData) const;
  OSStatus setProperty(std::uint32_t property, std::uint32_t size, const void* data);

  // Decodes into one interleaved float buffer: pulls packets from `input` one at a time until
  // *ioOutputDataPacketSize frames are ready or the input ends, and sets it to the frames
  // written. An input status other than 0 is returned with the frames produced so far; 0 packets
  // from `input` flush the decoder, after which the converter reports 0 frames.
  OSStatus fillComplexBuffer(AudioConverterComplexInputDataProc input, void* inUserData,
                             std::uint32_t* ioOutputDataPacketSize, AudioBufferList* outOutputData,
                             AudioStreamPacketDescription* outPacketDescription);

 private:
  friend class ExtAudioFile;
  AudioConverter() = default;
  OSStatus drain(std::vector<float>& out);
  bool interleaveInElementOrder(const AVFrame& frame, std::vector<float>& out) const;
  OSStatus openDecoder(const std::vector<std::uint8_t>& magicCookie);
  struct Context;
  std::unique_ptr<Context> context_;
  struct Encoder;
  static OSStatus makeEncoder(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output,
                              std::unique_ptr<Encoder>* encoder);
  std::unique_ptr<Encoder> encoder_;
};

}  // namespace platform
