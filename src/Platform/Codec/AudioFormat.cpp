/*
 * Answers queries about decoders and AAC formats, and wraps an AudioSpecificConfig in a magic
 * cookie or unwraps it again. For a format list, the cookie is reduced to its config, the config's
 * bits are parsed into a StreamShape, and the shape becomes one list item for each way to decode
 * the stream. The size query and the value query each repeat that computation, so no state is kept
 * between calls. A config that cannot be parsed travels up as nullopt and becomes a status code
 * only in the two public query functions.
 */
#include "Platform/Codec/AudioFormat.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "Platform/Codec/AudioConverterEncoder.h"

namespace platform {
namespace {

// What an AudioSpecificConfig says about the stream, as far as the format list needs it.
struct StreamShape {
  std::uint32_t coreRate = 0;
  std::uint32_t sbrRate = 0;  // 0 without SBR
  std::uint32_t channels = 0;
  std::uint32_t frameLength = 1024;
  bool ps = false;
};

// Reads bit fields highest bit first. It holds a reference, so the byte vector must outlive it. A
// read past the end returns nullopt and leaves the position alone, so a shorter read may still
// succeed afterwards.
class BitReader {
 public:
  explicit BitReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::optional<std::uint32_t> read(int count) {
    if (count < 0 || count > 32 || offset_ + static_cast<std::size_t>(count) > bytes_.size() * 8) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++offset_) value = (value << 1) | ((bytes_[offset_ / 8] >> (7 - offset_ % 8)) & 1u);
    return value;
  }
  std::size_t remaining() const { return bytes_.size() * 8 - offset_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t offset_ = 0;
};

// Five bits hold types up to 30. The value 31 is an escape: six more bits are added to 32, so an
// escape of 10 gives type 42.
std::optional<std::uint32_t> readObjectType(BitReader& bits) {
  auto type = bits.read(5);
  if (type && *type == 31) {
    const auto escape = bits.read(6);
    if (!escape) return std::nullopt;
    return 32 + *escape;
  }
  return type;
}

// Index 4 gives 44100. Index 15 means the rate itself follows in 24 bits; 13 and 14 have no table
// entry and fail.
std::optional<std::uint32_t> readRate(BitReader& bits) {
  static constexpr std::uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                             22050, 16000, 12000, 11025, 8000,  7350};
  const auto index = bits.read(4);
  if (!index) return std::nullopt;
  if (*index == 15) return bits.read(24);
  if (*index > 12) return std::nullopt;
  return kRates[*index];
}

// Fields vary in width, so they must be read in coded order. The bytes 0x12 0x10 split into 00010,
// 0100 and 0010: type 2, 44100 Hz, two channels. nullopt means that a required field is missing or
// that the core is not AAC-LC with a channel count given by the configuration.
std::optional<StreamShape> streamShape(const std::vector<std::uint8_t>& asc) {
  BitReader bits(asc);
  StreamShape shape;
  auto type = readObjectType(bits);
  const auto rate = readRate(bits);
  const auto configuration = bits.read(4);
  if (!type || !rate || *rate == 0 || !configuration || *configuration > 7) return std::nullopt;
  shape.coreRate = *rate;
  // Configurations 1 to 6 equal their channel count, but 7 stands for eight channels. Zero passes
  // here and is turned away at the end.
  shape.channels = *configuration == 7 ? 8 : *configuration;
  // With explicit signalling the extension rate and the core's own object type follow. If that
  // rate cannot be read, the doubled core rate stands: 24000 gives 48000.
  if (*type == 5 || *type == 29) {
    shape.ps = *type == 29;
    shape.sbrRate = 2 * shape.coreRate;
    if (const auto extension = readRate(bits); extension && *extension != 0) shape.sbrRate = *extension;
    type = readObjectType(bits);
    if (!type) type = 2;  // the compact form: the core is AAC-LC
  }
  if (*type != 2) return std::nullopt;
  if (const auto frameLengthFlag = bits.read(1); frameLengthFlag && *frameLengthFlag) shape.frameLength = 960;
  // SBR that was signalled explicitly is already settled, so the search is skipped. The two bits
  // read here only move the position to where the extensions start.
  if (shape.sbrRate == 0 && bits.read(2)) {
    // Backward-compatible SBR and PS sync extensions after the GASpecificConfig.
    while (bits.remaining() >= 11) {
      const auto sync = bits.read(11);
      if (*sync == 0x2B7) {
        const auto extensionType = readObjectType(bits);
        const auto present = bits.read(1);
        if (!extensionType || *extensionType != 5 || !present) break;
        if (*present) {
          const auto extension = readRate(bits);
          if (!extension) return std::nullopt;
          shape.sbrRate = *extension;
        }
      } else if (*sync == 0x548) {
        const auto present = bits.read(1);
        // PS works on top of SBR, so it counts only once an SBR rate is known; its extension has
        // to come second.
        if (present && *present && shape.sbrRate != 0) shape.ps = true;
      } else {
        break;
      }
    }
  }
  if (shape.channels == 0) return std::nullopt;  // a program_config_element: not listed here
  return shape;
}

// Counts of 3, 4 and 5 can arrive from streamShape. They get 0, so the format is still listed, but
// without a layout.
AudioChannelLayoutTag layoutTagFor(std::uint32_t channels) {
  switch (channels) {
    case 1:
      return kAudioChannelLayoutTag_Mono;
    case 2:
      return kAudioChannelLayoutTag_Stereo;
    case 6:
      return kAudioChannelLayoutTag_AAC_5_1;
    case 8:
      return kAudioChannelLayoutTag_AAC_7_1;
    default:
      return 0;
  }
}

AudioStreamBasicDescription compressedDescription(FourCharCode format, double rate, std::uint32_t channels,
                                                  std::uint32_t framesPerPacket) {
  AudioStreamBasicDescription description;
  description.mSampleRate = rate;
  description.mFormatID = format;
  description.mFramesPerPacket = framesPerPacket;
  description.mChannelsPerFrame = channels;
  return description;
}

// The formats an AAC stream decodes to, richest first, as the platform lists them.
std::optional<std::vector<AudioFormatListItem>> formatList(const AudioFormatInfo& info) {
  if (info.mASBD.mFormatID != kAudioFormatMPEG4AAC && info.mASBD.mFormatID != kAudioFormatMPEG4AAC_HE &&
      info.mASBD.mFormatID != kAudioFormatMPEG4AAC_HE_V2)
    return std::nullopt;
  if (!info.mMagicCookie || info.mMagicCookieSize == 0) return std::nullopt;
  const auto* cookie = static_cast<const std::uint8_t*>(info.mMagicCookie);
  // A bare config comes through the unwrapping unchanged. The empty result of an overrunning chain
  // fails at streamShape's first reads.
  const auto shape = streamShape(audioSpecificConfigInMagicCookie({cookie, cookie + info.mMagicCookieSize}));
  if (!shape) return std::nullopt;
  std::vector<AudioFormatListItem> items;
  // SBR yields two output frames per core frame, so 1024 core frames become 2048 at the SBR rate.
  const std::uint32_t sbrFrames = 2 * shape->frameLength;
  // PS rebuilds stereo from a mono core, hence the fixed 2. A 24000 Hz mono core with SBR and PS
  // lists 48000 Hz stereo, 48000 Hz mono, then 24000 Hz mono.
  if (shape->ps)
    items.push_back({compressedDescription(kAudioFormatMPEG4AAC_HE_V2, shape->sbrRate, 2, sbrFrames), layoutTagFor(2)});
  if (shape->sbrRate != 0)
    items.push_back({compressedDescription(kAudioFormatMPEG4AAC_HE, shape->sbrRate, shape->channels, sbrFrames),
                     layoutTagFor(shape->channels)});
  items.push_back({compressedDescription(kAudioFormatMPEG4AAC, shape->coreRate, shape->channels, shape->frameLength),
                   layoutTagFor(shape->channels)});
  return items;
}

// An unknown format, or a libavcodec built without the decoder, gives an empty list. Callers
// report that as success with size zero.
std::vector<AudioClassDescription> decoderList(FourCharCode format) {
  const AVCodecID id = audioDecoderCodec(format);
  if (id == AV_CODEC_ID_NONE || !avcodec_find_decoder(id)) return {};
  return {{kAudioDecoderComponentType, format, kTamrinLibavcodecManufacturer}};
}

// Completes an AAC-LC description as the encoder will write it.
OSStatus completeFormatInfo(AudioStreamBasicDescription& description) {
  if (description.mFormatID != kAudioFormatMPEG4AAC) return kAudioFormatUnsupportedDataFormatError;
  if (!aacLCEncoderSupportsShape(description.mSampleRate, description.mChannelsPerFrame))
    return kAudioFormatUnsupportedDataFormatError;
  // Zero flags or packet length mean "not specified" and are filled in; other values must already
  // match.
  if (description.mFormatFlags == 0) description.mFormatFlags = kMPEG4Object_AAC_LC;
  if (description.mFormatFlags != kMPEG4Object_AAC_LC) return kAudioFormatUnsupportedDataFormatError;
  if (description.mFramesPerPacket == 0) description.mFramesPerPacket = 1024;
  if (description.mFramesPerPacket != 1024) return kAudioFormatUnsupportedDataFormatError;
  // AAC packets vary in size, so no constant fits these fields and whatever the caller set is
  // cleared.
  description.mBytesPerPacket = 0;
  description.mBytesPerFrame = 0;
  description.mBitsPerChannel = 0;
  return noErr;
}

OSStatus copyOutBytes(const void* data, std::size_t size, std::uint32_t* ioSize, void* out) {
  if (!ioSize || !out || *ioSize < size) return kAudioConverterErr_BadPropertySizeError;
  // An empty vector's data() may be null, which must not reach memcpy even for zero bytes.
  if (size > 0) std::memcpy(out, data, size);
  *ioSize = static_cast<std::uint32_t>(size);
  return noErr;
}

}  // namespace

std::vector<std::uint8_t> audioSpecificConfigInMagicCookie(const std::vector<std::uint8_t>& cookie) {
  // Reads a length of up to four bytes, seven bits each, where a set top bit announces another
  // byte, and moves `at` past it. 0x81 0x48 gives 1 * 128 + 72 = 200.
  auto readLength = [&](std::size_t& at) -> std::size_t {
    std::size_t length = 0;
    for (int i = 0; i < 4 && at < cookie.size(); ++i) {
      const auto byte = cookie[at++];
      length = (length << 7) | (byte & 0x7F);
      if (!(byte & 0x80)) break;
    }
    return length;
  };
  std::size_t at = 0;
  if (cookie.size() >= 4 && cookie[0] == 0 && cookie[1] == 0 && cookie[2] == 0 && cookie[3] == 0)
    at = 4;  // full-box header
  // An AAC-LC config starts with the bits 00010, so its first byte is 0x10 to 0x17 and is not
  // mistaken for this tag.
  if (at >= cookie.size() || cookie[at] != 0x03) return cookie;
  ++at;
  // The value is dropped; the call is made to move `at` past the length.
  readLength(at);
  at += 3;  // ES_ID, flags
  if (at >= cookie.size() || cookie[at] != 0x04) return cookie;
  ++at;
  readLength(at);
  at += 13;  // object type, stream type, buffer size, bit rates
  if (at >= cookie.size() || cookie[at] != 0x05) return cookie;
  ++at;
  const std::size_t length = readLength(at);
  if (at + length > cookie.size()) return {};
  return {cookie.begin() + static_cast<std::ptrdiff_t>(at), cookie.begin() + static_cast<std::ptrdiff_t>(at + length)};
}

// The three AAC variants share one decoder because libavcodec's handles SBR and PS itself.
AVCodecID audioDecoderCodec(FourCharCode format) {
  if (format == kAudioFormatMPEG4AAC || format == kAudioFormatMPEG4AAC_HE || format == kAudioFormatMPEG4AAC_HE_V2)
    return AV_CODEC_ID_AAC;
  if (format == kAudioFormatOpus) return AV_CODEC_ID_OPUS;
  if (format == kAudioFormatVorbis) return AV_CODEC_ID_VORBIS;
  return AV_CODEC_ID_NONE;
}

AudioStreamBasicDescription interleavedFloatPCMDescription(double sampleRate, std::uint32_t channels) {
  AudioStreamBasicDescription pcm;
  pcm.mSampleRate = sampleRate;
  pcm.mFormatID = kAudioFormatLinearPCM;
  pcm.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  pcm.mBytesPerPacket = 4 * channels;
  pcm.mFramesPerPacket = 1;
  pcm.mBytesPerFrame = 4 * channels;
  pcm.mChannelsPerFrame = channels;
  pcm.mBitsPerChannel = 32;
  return pcm;
}

// Built from the inside out, since each length must be known before its descriptor is written. A
// 2-byte config gives a 4-byte decoderInfo, a 19-byte decoderConfig (2 + 13 + 4) and an outer
// length of 3 + 19 + 3 = 25, so a 27-byte cookie.
std::vector<std::uint8_t> mpeg4AudioMagicCookie(const std::vector<std::uint8_t>& asc) {
  auto appendLength = [](std::vector<std::uint8_t>& out, std::size_t length) {
    std::uint8_t groups[4];
    int count = 0;
    do {
      groups[count++] = static_cast<std::uint8_t>(length & 0x7F);
      length >>= 7;
    } while (length > 0 && count < 4);
    // Groups were collected lowest first but go out highest first, with the continuation bit on
    // all but the last: 200 becomes 0x81 0x48.
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
  };
  std::vector<std::uint8_t> decoderInfo{0x05};
  appendLength(decoderInfo, asc.size());
  decoderInfo.insert(decoderInfo.end(), asc.begin(), asc.end());
  std::vector<std::uint8_t> decoderConfig{0x04};
  appendLength(decoderConfig, 13 + decoderInfo.size());
  const std::uint8_t fixed[13] = {0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  decoderConfig.insert(decoderConfig.end(), fixed, fixed + 13);
  decoderConfig.insert(decoderConfig.end(), decoderInfo.begin(), decoderInfo.end());
  const std::uint8_t slConfig[3] = {0x06, 0x01, 0x02};
  std::vector<std::uint8_t> cookie{0x03};
  appendLength(cookie, 3 + decoderConfig.size() + 3);
  cookie.insert(cookie.end(), {0x00, 0x00, 0x00});
  cookie.insert(cookie.end(), decoderConfig.begin(), decoderConfig.end());
  cookie.insert(cookie.end(), slConfig, slConfig + 3);
  return cookie;
}

std::vector<AudioValueRange> aacLCApplicableEncodeBitRates(double sampleRate, std::uint32_t channels) {
  std::vector<AudioValueRange> ranges;
  // The negated comparison also turns away a NaN rate.
  if (!(sampleRate > 0) || channels == 0) return ranges;
  // For 48000 Hz stereo the limits are 320000 and 576000, so steps from 16000 to 320000 qualify.
  // For 8000 Hz mono they are 160000 and 48000, so the frame limit decides.
  const double ceiling = std::min(160000.0 * channels, 6144.0 * channels * sampleRate / 1024.0);
  for (const std::uint32_t step : kAACLCEncodeBitRateSteps)
    if (step >= 8000.0 * channels && step <= ceiling)
      ranges.push_back({static_cast<double>(step), static_cast<double>(step)});
  return ranges;
}

OSStatus AudioFormatGetPropertyInfo(std::uint32_t property, std::uint32_t specifierSize, const void* specifier,
                                    std::uint32_t* outPropertyDataSize) {
  if (!outPropertyDataSize) return kAudio_ParamError;
  if (property == kAudioFormatProperty_Decoders) {
    if (specifierSize != sizeof(FourCharCode) || !specifier) return kAudioFormatBadSpecifierSizeError;
    FourCharCode format = 0;
    std::memcpy(&format, specifier, sizeof format);
    *outPropertyDataSize = static_cast<std::uint32_t>(decoderList(format).size() * sizeof(AudioClassDescription));
    return noErr;
  }
  if (property == kAudioFormatProperty_FormatList) {
    if (specifierSize != sizeof(AudioFormatInfo) || !specifier) return kAudioFormatBadSpecifierSizeError;
    const auto items = formatList(*static_cast<const AudioFormatInfo*>(specifier));
    if (!items) return kAudioFormatUnsupportedDataFormatError;
    *outPropertyDataSize = static_cast<std::uint32_t>(items->size() * sizeof(AudioFormatListItem));
    return noErr;
  }
  if (property == kAudioFormatProperty_FormatInfo) {
    *outPropertyDataSize = sizeof(AudioStreamBasicDescription);
    return noErr;
  }
  return kAudioFormatUnsupportedPropertyError;
}

OSStatus AudioFormatGetProperty(std::uint32_t property, std::uint32_t specifierSize, const void* specifier,
                                std::uint32_t* ioPropertyDataSize, void* outPropertyData) {
  if (!ioPropertyDataSize || !outPropertyData) return kAudio_ParamError;
  if (property == kAudioFormatProperty_Decoders) {
    if (specifierSize != sizeof(FourCharCode) || !specifier) return kAudioFormatBadSpecifierSizeError;
    FourCharCode format = 0;
    std::memcpy(&format, specifier, sizeof format);
    const auto list = decoderList(format);
    const std::size_t fits = std::min<std::size_t>(list.size(), *ioPropertyDataSize / sizeof(AudioClassDescription));
    return copyOutBytes(list.data(), fits * sizeof(AudioClassDescription), ioPropertyDataSize, outPropertyData);
  }
  if (property == kAudioFormatProperty_FormatList) {
    if (specifierSize != sizeof(AudioFormatInfo) || !specifier) return kAudioFormatBadSpecifierSizeError;
    const auto items = formatList(*static_cast<const AudioFormatInfo*>(specifier));
    if (!items) return kAudioFormatUnsupportedDataFormatError;
    // Only whole items are copied. A buffer of 100 bytes takes 100 / 48 = 2 items and reports 96
    // bytes; the list is richest first, so the plainer formats are the ones left out.
    const std::size_t fits = std::min<std::size_t>(items->size(), *ioPropertyDataSize / sizeof(AudioFormatListItem));
    return copyOutBytes(items->data(), fits * sizeof(AudioFormatListItem), ioPropertyDataSize, outPropertyData);
  }
  if (property == kAudioFormatProperty_FormatInfo) {
    // The buffer is both input and output here, so its size must match exactly.
    if (*ioPropertyDataSize != sizeof(AudioStreamBasicDescription)) return kAudioConverterErr_BadPropertySizeError;
    AudioStreamBasicDescription description;
    std::memcpy(&description, outPropertyData, sizeof description);
    // Completion works on a copy, so a rejected description leaves the caller's buffer as it was.
    if (const OSStatus status = completeFormatInfo(description); status != noErr) return status;
    std::memcpy(outPropertyData, &description, sizeof description);
    return noErr;
  }
  return kAudioFormatUnsupportedPropertyError;
}

}  // namespace platform
