#pragma once

// The platform's audio format services and the values they share with the converters: format
// identifiers and flags, channel layout tags, the decoder list ('avde'), the formats an AAC
// stream decodes to ('flst'), AAC description completion ('fmti'), the AAC magic cookie, and the
// AAC-LC encoder's table of bit rates.

#include <cstdint>
#include <vector>

#include "Platform/Media/FormatDescription.h"

namespace platform {

inline constexpr OSStatus kAudioFormatUnsupportedPropertyError = 0x70726F70;    // 'prop'
inline constexpr OSStatus kAudioFormatBadSpecifierSizeError = 0x21737063;       // '!spc'
inline constexpr OSStatus kAudioFormatUnsupportedDataFormatError = 0x666D743F;  // 'fmt?'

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
    8000,   12000,  16000,  20000,  24000,  28000,  32000,  40000,  48000,   56000,  64000,
    72000,  80000,  96000,  112000, 128000, 144000, 160000, 192000, 224000,  256000, 288000,
    320000, 384000, 448000, 512000, 576000, 640000, 768000, 896000, 1024000, 1280000};
std::vector<AudioValueRange> aacLCApplicableEncodeBitRates(double sampleRate, std::uint32_t channels);

// The AudioSpecificConfig an AAC magic cookie carries: the DecoderSpecificInfo of an esds chain
// (behind a full-box header or not), else the bytes themselves; empty when the chain runs past
// its end.
std::vector<std::uint8_t> audioSpecificConfigInMagicCookie(const std::vector<std::uint8_t>& cookie);

}  // namespace platform
