#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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
inline constexpr OSStatus kAudioFormatUnsupportedPropertyError = 0x70726F70;      // 'prop'
inline constexpr OSStatus kAudioFormatBadSpecifierSizeError = 0x21737063;         // '!spc'
inline constexpr OSStatus kAudioFormatUnsupportedDataFormatError = 0x666D743F;    // 'fmt?'

// The AAC family the converters know besides 'aac ' (AAC-LC): HE-AAC (SBR) and HE-AAC v2 (SBR + PS).
inline constexpr FourCharCode kAudioFormatMPEG4AAC_HE = makeFourCharCode("aach");
inline constexpr FourCharCode kAudioFormatMPEG4AAC_HE_V2 = makeFourCharCode("aacp");
inline constexpr std::uint32_t kMPEG4Object_AAC_LC = 2;
inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 8;
inline constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 32;

using AudioChannelLayoutTag = std::uint32_t;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_5_1 = (124u << 16) | 6;  // C L R Ls Rs LFE
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_7_1 = (127u << 16) | 8;  // C Lc Rc L R Ls Rs LFE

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
// Audio format services properties.
inline constexpr std::uint32_t kAudioFormatProperty_FormatList = makeFourCharCode("flst");
inline constexpr std::uint32_t kAudioFormatProperty_Decoders = makeFourCharCode("avde");
inline constexpr std::uint32_t kAudioFormatProperty_FormatInfo = makeFourCharCode("fmti");
inline constexpr FourCharCode kAudioDecoderComponentType = makeFourCharCode("adec");
inline constexpr FourCharCode kAudioEncoderComponentType = makeFourCharCode("aenc");
// The stand-in's codecs are libavcodec's.
inline constexpr FourCharCode kTamrinLibavcodecManufacturer = makeFourCharCode("lavc");

struct AudioValueRange {
  double mMinimum = 0;
  double mMaximum = 0;
  bool operator==(const AudioValueRange&) const = default;
};

struct AudioClassDescription {
  FourCharCode mType = 0;
  FourCharCode mSubType = 0;
  FourCharCode mManufacturer = 0;
  bool operator==(const AudioClassDescription&) const = default;
};
static_assert(sizeof(AudioClassDescription) == 12);

struct AudioFormatListItem {
  AudioStreamBasicDescription mASBD;
  AudioChannelLayoutTag mChannelLayoutTag = 0;
};
static_assert(sizeof(AudioFormatListItem) == 48);

struct AudioFormatInfo {
  AudioStreamBasicDescription mASBD;
  const void* mMagicCookie = nullptr;
  std::uint32_t mMagicCookieSize = 0;
};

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

// Audio format services. 'avde' (specifier: the 4-byte format ID) lists the decoders of a format
// as AudioClassDescriptions; 'flst' (specifier: AudioFormatInfo with 'aac ' and the magic cookie)
// lists the formats an AAC stream decodes to, richest first (HE-AAC v2, HE-AAC, AAC-LC), from
// the AudioSpecificConfig inside the cookie; 'fmti' (no specifier) completes an AAC description
// in place.
OSStatus AudioFormatGetPropertyInfo(std::uint32_t property, std::uint32_t specifierSize, const void* specifier,
                                    std::uint32_t* outPropertyDataSize);
OSStatus AudioFormatGetProperty(std::uint32_t property, std::uint32_t specifierSize, const void* specifier,
                                std::uint32_t* ioPropertyDataSize, void* outPropertyData);

// Packed interleaved 32-bit float PCM ('lpcm', flags 9) at a rate and channel count.
AudioStreamBasicDescription interleavedFloatPCMDescription(double sampleRate, std::uint32_t channels);

// The MPEG-4 ES_Descriptor chain (ES_Descriptor, DecoderConfigDescriptor for MPEG-4 Audio,
// DecoderSpecificInfo with the AudioSpecificConfig, predefined SLConfig) that is an AAC magic cookie.
std::vector<std::uint8_t> mpeg4AudioMagicCookie(const std::vector<std::uint8_t>& audioSpecificConfig);

// The bit rates the AAC-LC encoder takes for a stream: each standard step (a range of one value)
// from 8000 bit/s per channel up to the smaller of 160000 bit/s per channel and the format's
// ceiling of 6144 bits per channel and frame.
inline constexpr std::uint32_t kAACLCEncodeBitRateSteps[] = {
    8000,   12000,  16000,  20000,  24000,  28000,  32000,  40000,  48000,  56000,  64000,
    72000,  80000,  96000,  112000, 128000, 144000, 160000, 192000, 224000, 256000, 288000,
    320000, 384000, 448000, 512000, 576000, 640000, 768000, 896000, 1024000, 1280000};
std::vector<AudioValueRange> aacLCApplicableEncodeBitRates(double sampleRate, std::uint32_t channels);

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
