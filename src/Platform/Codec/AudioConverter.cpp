/*
 * Decodes AAC, Opus and Vorbis packets to interleaved float PCM through libavcodec, sets up AAC-LC
 * encoding, and answers format queries about both. A converter works in one direction, fixed when
 * it is created: encoder_ serves encoding and context_ serves decoding, and the property methods
 * branch on which one is set. When decoding, fillComplexBuffer pulls packets from a callback,
 * convertPacket sends each to the decoder, and drain gathers the frames, reorders or resamples
 * them and trims the start. Samples beyond a request wait in the context's pending buffer.
 * openDecoder must succeed before any packet is converted, and calling it again restarts the
 * stream.
 */
#include "Platform/Codec/AudioConverter.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "Platform/Codec/AudioConverterEncoder.h"
#include "Platform/Media/FFmpegDecoder.h"

namespace platform {
namespace {

// Frames cut from the start of an Opus stream, counted at 48 kHz; openDecoder scales the count to
// the output rate.
constexpr std::int64_t kOpusImplicitPriming = 120;

// The DecoderSpecificInfo (tag 5) inside an esds descriptor chain; the input itself when it is
// not one.
std::vector<std::uint8_t> audioSpecificConfig(const std::vector<std::uint8_t>& cookie) {
  // Descriptor lengths come in groups of 7 bits, high group first, and a set top bit means another
  // group follows. The bytes 0x81 0x48 give 1 * 128 + 72 = 200, and the padded form 0x80 0x80 0x80
  // 0x02 gives 2. At most four bytes are taken, and a cookie that ends early stops the loop.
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
  if (cookie.size() >= 4 && cookie[0] == 0 && cookie[1] == 0 && cookie[2] == 0 && cookie[3] == 0) at = 4;  // full-box header
  // A bare AudioSpecificConfig does not open with tag 3, so it goes back whole; callers may pass
  // either form.
  if (at >= cookie.size() || cookie[at] != 0x03) return cookie;
  ++at;
  // The outer lengths are read only to move past them, since they can take one to four bytes.
  readLength(at);
  at += 3;  // ES_ID, flags
  if (at >= cookie.size() || cookie[at] != 0x04) return cookie;
  ++at;
  readLength(at);
  at += 13;  // object type, stream type, buffer size, bit rates
  if (at >= cookie.size() || cookie[at] != 0x05) return cookie;
  ++at;
  const std::size_t length = readLength(at);
  // A payload that claims more bytes than the cookie holds yields an empty result, not a partial
  // one. openDecoder then opens AAC without extradata, and formatList reports the format as
  // unsupported.
  if (at + length > cookie.size()) return {};
  return {cookie.begin() + static_cast<std::ptrdiff_t>(at), cookie.begin() + static_cast<std::ptrdiff_t>(at + length)};
}

// Callers must test for AV_CODEC_ID_NONE, which stands for every format other than AAC, Opus and
// Vorbis, before they look up a decoder.
AVCodecID decoderCodec(FourCharCode format) {
  if (format == kAudioFormatMPEG4AAC || format == kAudioFormatMPEG4AAC_HE || format == kAudioFormatMPEG4AAC_HE_V2)
    return AV_CODEC_ID_AAC;
  if (format == kAudioFormatOpus) return AV_CODEC_ID_OPUS;
  if (format == kAudioFormatVorbis) return AV_CODEC_ID_VORBIS;
  return AV_CODEC_ID_NONE;
}

// The SBR decoder's alignment of 481 core samples, at the output rate: the platform's HE-AAC
// output starts that much later than the decoded span. The description's packet holds one core
// frame (1024 or 960 samples) at the SBR rate.
std::int64_t sbrAlignmentFrames(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output) {
  const std::int64_t perPacket = input.mFramesPerPacket == 0 ? 2048 : input.mFramesPerPacket;
  // A packet of 1920 frames divides by 960 and not by 1024, so the core frame is 960; 2048 gives
  // 1024. Both make the ratio 2. A count that divides by both is taken as 1024.
  const std::int64_t coreFrame = perPacket % 960 == 0 && perPacket % 1024 != 0 ? 960 : 1024;
  const std::int64_t ratio = std::max<std::int64_t>(perPacket / coreFrame, 1);
  const double inputRate = input.mSampleRate > 0 ? input.mSampleRate : output.mSampleRate;
  // With 2048 frames per packet and 48000 Hz on both sides this is 481 * 2 = 962 frames; with
  // output at 44100 Hz it is 883, the fraction cut off. An unset input rate was replaced by the
  // output rate, so the rates cancel out.
  return static_cast<std::int64_t>(481 * ratio * output.mSampleRate / inputRate);
}

// Multichannel AAC comes out as the platform delivers it, in the stream's element order (AAC 5.1:
// C L R Ls Rs LFE; AAC 7.1: C Lc Rc L R Ls Rs LFE), where libavcodec labels the same channels by
// position. For each output channel, the decoded plane that holds it; nothing when the frame is
// not laid out as expected (the resampler then takes the frame as it is).
std::optional<std::vector<int>> aacElementOrder(const AVFrame& frame, int channels) {
  using Slot = std::vector<AVChannel>;
  // Each slot lists the labels accepted for one output channel, in order of preference. A 5.1
  // layout may label its surround pair as back or side, so both are accepted here; 7.1 has both
  // pairs, so there each label must match exactly.
  static const std::vector<Slot> k51 = {{AV_CHAN_FRONT_CENTER}, {AV_CHAN_FRONT_LEFT}, {AV_CHAN_FRONT_RIGHT},
                                        {AV_CHAN_BACK_LEFT, AV_CHAN_SIDE_LEFT}, {AV_CHAN_BACK_RIGHT, AV_CHAN_SIDE_RIGHT},
                                        {AV_CHAN_LOW_FREQUENCY}};
  static const std::vector<Slot> k71 = {{AV_CHAN_FRONT_CENTER}, {AV_CHAN_FRONT_LEFT}, {AV_CHAN_FRONT_RIGHT},
                                        {AV_CHAN_SIDE_LEFT}, {AV_CHAN_SIDE_RIGHT}, {AV_CHAN_BACK_LEFT},
                                        {AV_CHAN_BACK_RIGHT}, {AV_CHAN_LOW_FREQUENCY}};
  // The caller reads the planes as float, so any sample format other than planar float is refused,
  // as is a channel count that differs from the output's.
  if (frame.format != AV_SAMPLE_FMT_FLTP || frame.ch_layout.nb_channels != channels || (channels != 6 && channels != 8))
    return std::nullopt;
  std::vector<int> planes;
  for (const Slot& slot : channels == 6 ? k51 : k71) {
    int index = -1;
    for (const AVChannel channel : slot)
      if (index < 0) index = av_channel_layout_index_from_channel(&frame.ch_layout, channel);
    // One missing channel refuses the whole frame, so a caller never gets a partial mapping.
    if (index < 0) return std::nullopt;
    planes.push_back(index);
  }
  return planes;
}

// What an AudioSpecificConfig says about the stream, as far as the format list needs it.
struct StreamShape {
  std::uint32_t coreRate = 0;
  std::uint32_t sbrRate = 0;  // 0 without SBR
  std::uint32_t channels = 0;
  // Samples per core frame, before SBR doubles them: 1024, or 960 when the config's flag says so.
  std::uint32_t frameLength = 1024;
  // Parametric stereo: a mono core that decodes to two channels, which is why formatList lists
  // that entry with 2 channels whatever the channels field says.
  bool ps = false;
};

// Reads big-endian bit fields, highest bit first. From the byte 0x12 (00010010), read(5) gives 2
// and leaves three bits.
class BitReader {
 public:
  explicit BitReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::optional<std::uint32_t> read(int count) {
    // A read past the end returns nothing and leaves the position where it was. The limit of 32
    // keeps the result within its type.
    if (count < 0 || count > 32 || offset_ + static_cast<std::size_t>(count) > bytes_.size() * 8) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++offset_)
      value = (value << 1) | ((bytes_[offset_ / 8] >> (7 - offset_ % 8)) & 1u);
    return value;
  }
  std::size_t remaining() const { return bytes_.size() * 8 - offset_; }

 private:
  // Held by reference, so the bytes must outlive the reader.
  const std::vector<std::uint8_t>& bytes_;
  std::size_t offset_ = 0;
};

// Values up to 30 fit in five bits; 31 is an escape, and the type is then 32 plus the next six
// bits.
std::optional<std::uint32_t> readObjectType(BitReader& bits) {
  auto type = bits.read(5);
  if (type && *type == 31) {
    const auto escape = bits.read(6);
    if (!escape) return std::nullopt;
    return 32 + *escape;
  }
  return type;
}

// Index 4 gives 44100. Index 15 means that the rate itself follows in 24 bits, and 13 and 14 name
// no rate, so they are refused.
std::optional<std::uint32_t> readRate(BitReader& bits) {
  static constexpr std::uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                             22050, 16000, 12000, 11025, 8000,  7350};
  const auto index = bits.read(4);
  if (!index) return std::nullopt;
  if (*index == 15) return bits.read(24);
  if (*index > 12) return std::nullopt;
  return kRates[*index];
}

// Parses an AudioSpecificConfig in bit order, so the reads cannot be rearranged. The bytes 0x12
// 0x10 read as type 2, rate index 4 and configuration 2: AAC-LC, 44100 Hz, stereo, with no SBR.
// Nothing is returned when the header is cut short or the core is not AAC-LC.
std::optional<StreamShape> streamShape(const std::vector<std::uint8_t>& asc) {
  BitReader bits(asc);
  StreamShape shape;
  auto type = readObjectType(bits);
  const auto rate = readRate(bits);
  const auto configuration = bits.read(4);
  if (!type || !rate || *rate == 0 || !configuration || *configuration > 7) return std::nullopt;
  shape.coreRate = *rate;
  // Configurations 1 to 6 equal their channel count, but 7 means eight channels (7.1).
  shape.channels = *configuration == 7 ? 8 : *configuration;
  // Types 5 (SBR) and 29 (SBR with PS) are wrappers: the extension rate and then the core's own
  // object type follow. Without a usable extension rate, the SBR rate stays at twice the core
  // rate, so a 24000 Hz core gives 48000.
  if (*type == 5 || *type == 29) {
    shape.ps = *type == 29;
    shape.sbrRate = 2 * shape.coreRate;
    if (const auto extension = readRate(bits); extension && *extension != 0) shape.sbrRate = *extension;
    type = readObjectType(bits);
    if (!type) type = 2;  // the compact form: the core is AAC-LC
  }
  if (*type != 2) return std::nullopt;
  // A config that ends before this flag keeps the default of 1024.
  if (const auto frameLengthFlag = bits.read(1); frameLengthFlag && *frameLengthFlag) shape.frameLength = 960;
  // The test is whether two more bits exist, not what they hold; reading them moves to the place
  // where sync extensions can start. A stream that already declared SBR skips the search.
  if (shape.sbrRate == 0 && bits.read(2)) {
    // Backward-compatible SBR and PS sync extensions after the GASpecificConfig.
    while (bits.remaining() >= 11) {
      const auto sync = bits.read(11);
      // The SBR extension has to come first, because the PS extension below counts only once an
      // SBR rate is known.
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
        if (present && *present && shape.sbrRate != 0) shape.ps = true;
      } else {
        // Anything else, such as padding bits, ends the search and keeps what was found so far.
        break;
      }
    }
  }
  if (shape.channels == 0) return std::nullopt;  // a program_config_element: not listed here
  return shape;
}

// Other channel counts get tag 0; formatList still lists them, without a named layout.
AudioChannelLayoutTag layoutTagFor(std::uint32_t channels) {
  switch (channels) {
    case 1: return kAudioChannelLayoutTag_Mono;
    case 2: return kAudioChannelLayoutTag_Stereo;
    case 6: return kAudioChannelLayoutTag_AAC_5_1;
    case 8: return kAudioChannelLayoutTag_AAC_7_1;
    default: return 0;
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
  // The cookie may be an esds descriptor or a bare config, since audioSpecificConfig unwraps the
  // first and passes the second through.
  const auto shape = streamShape(audioSpecificConfig({cookie, cookie + info.mMagicCookieSize}));
  if (!shape) return std::nullopt;
  // A mono 24000 Hz core with SBR at 48000 Hz and PS gives three entries: HE v2 at 48000 Hz with 2
  // channels, HE at 48000 Hz with 1 channel, and AAC at 24000 Hz with 1 channel. The first two
  // have 2048 frames per packet, the last 1024. A plain AAC-LC stream gives just the last kind.
  std::vector<AudioFormatListItem> items;
  const std::uint32_t sbrFrames = 2 * shape->frameLength;
  if (shape->ps)
    items.push_back({compressedDescription(kAudioFormatMPEG4AAC_HE_V2, shape->sbrRate, 2, sbrFrames), layoutTagFor(2)});
  if (shape->sbrRate != 0)
    items.push_back({compressedDescription(kAudioFormatMPEG4AAC_HE, shape->sbrRate, shape->channels, sbrFrames),
                     layoutTagFor(shape->channels)});
  items.push_back({compressedDescription(kAudioFormatMPEG4AAC, shape->coreRate, shape->channels, shape->frameLength),
                   layoutTagFor(shape->channels)});
  return items;
}

// An empty list means no decoder, either because the format is unknown here or because the
// libavcodec in use lacks it. The manufacturer code set here is the one createSpecific looks for.
std::vector<AudioClassDescription> decoderList(FourCharCode format) {
  const AVCodecID id = decoderCodec(format);
  if (id == AV_CODEC_ID_NONE || !avcodec_find_decoder(id)) return {};
  return {{kAudioDecoderComponentType, format, kTamrinLibavcodecManufacturer}};
}

// Completes an AAC-LC description as the encoder will write it.
OSStatus completeFormatInfo(AudioStreamBasicDescription& description) {
  if (description.mFormatID != kAudioFormatMPEG4AAC) return kAudioFormatUnsupportedDataFormatError;
  if (!aacLCEncoderSupportsShape(description.mSampleRate, description.mChannelsPerFrame))
    return kAudioFormatUnsupportedDataFormatError;
  // Zero in the flags or the packet length means that the caller left it open, and it is filled
  // in. A value that is set must already match, so a request for 960 frames per packet is refused
  // and not changed. The byte and bit sizes become zero because compressed packets vary in size.
  if (description.mFormatFlags == 0) description.mFormatFlags = kMPEG4Object_AAC_LC;
  if (description.mFormatFlags != kMPEG4Object_AAC_LC) return kAudioFormatUnsupportedDataFormatError;
  if (description.mFramesPerPacket == 0) description.mFramesPerPacket = 1024;
  if (description.mFramesPerPacket != 1024) return kAudioFormatUnsupportedDataFormatError;
  description.mBytesPerPacket = 0;
  description.mBytesPerFrame = 0;
  description.mBitsPerChannel = 0;
  return noErr;
}

// For values of fixed size: the caller's size must match exactly, and a larger buffer is refused
// too.
template <typename T>
OSStatus copyOut(const T& value, std::uint32_t* ioSize, void* out) {
  if (!ioSize || !out || *ioSize != sizeof(T)) return kAudioConverterErr_BadPropertySizeError;
  std::memcpy(out, &value, sizeof(T));
  return noErr;
}

// For lists: a larger buffer is accepted, and ioSize is lowered to the bytes written. The copy is
// skipped at size zero, because an empty vector may hand over a null pointer.
OSStatus copyOutBytes(const void* data, std::size_t size, std::uint32_t* ioSize, void* out) {
  if (!ioSize || !out || *ioSize < size) return kAudioConverterErr_BadPropertySizeError;
  if (size > 0) std::memcpy(out, data, size);
  *ioSize = static_cast<std::uint32_t>(size);
  return noErr;
}

}  // namespace

// In PCM one packet is one frame, so both byte sizes are equal: 8 for stereo. getProperty uses
// this to describe what a decoding converter delivers.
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

// Builds the descriptor chain that audioSpecificConfig takes apart. It works from the inside out,
// because each length counts everything nested within it. A 2-byte config gives a 4-byte tag 5
// part, a 19-byte tag 4 part (length 17) and an outer length of 3 + 19 + 3 = 25, so 27 bytes in
// all.
std::vector<std::uint8_t> mpeg4AudioMagicCookie(const std::vector<std::uint8_t>& asc) {
  // The 7-bit groups come off lowest first and are written in reverse, with the top bit set on all
  // but the last. A length of 200 becomes 0x81 0x48. Four groups hold lengths below 2^28.
  auto appendLength = [](std::vector<std::uint8_t>& out, std::size_t length) {
    std::uint8_t groups[4];
    int count = 0;
    do {
      groups[count++] = static_cast<std::uint8_t>(length & 0x7F);
      length >>= 7;
    } while (length > 0 && count < 4);
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
  };
  std::vector<std::uint8_t> specificInfo{0x05};
  appendLength(specificInfo, asc.size());
  specificInfo.insert(specificInfo.end(), asc.begin(), asc.end());
  std::vector<std::uint8_t> decoderConfig{0x04};
  appendLength(decoderConfig, 13 + specificInfo.size());
  // These are the 13 bytes that audioSpecificConfig steps over; buffer size and bit rates stay
  // zero.
  const std::uint8_t fixed[13] = {0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  decoderConfig.insert(decoderConfig.end(), fixed, fixed + 13);
  decoderConfig.insert(decoderConfig.end(), specificInfo.begin(), specificInfo.end());
  const std::uint8_t slConfig[3] = {0x06, 0x01, 0x02};
  std::vector<std::uint8_t> cookie{0x03};
  appendLength(cookie, 3 + decoderConfig.size() + 3);
  // ES_ID and flags are zero. With no flag set, no optional fields follow, so the tag 4 part
  // starts right after these three bytes, where the parser looks for it.
  cookie.insert(cookie.end(), {0x00, 0x00, 0x00});
  cookie.insert(cookie.end(), decoderConfig.begin(), decoderConfig.end());
  cookie.insert(cookie.end(), slConfig, slConfig + 3);
  return cookie;
}

// Each allowed rate is returned as a range whose two ends are equal. For stereo at 44100 Hz the
// floor is 16000 and the ceiling is min(320000, 529200) = 320000.
std::vector<AudioValueRange> aacLCApplicableEncodeBitRates(double sampleRate, std::uint32_t channels) {
  std::vector<AudioValueRange> ranges;
  // Written as a negated comparison so that a NaN rate is refused as well.
  if (!(sampleRate > 0) || channels == 0) return ranges;
  // The second limit is 6144 bits per channel for each packet of 1024 frames. It takes over at low
  // sample rates: mono at 8000 Hz stops at 48000 bits per second, not at 160000.
  const double ceiling = std::min(160000.0 * channels, 6144.0 * channels * sampleRate / 1024.0);
  for (const std::uint32_t step : kAACLCEncodeBitRateSteps)
    if (step >= 8000.0 * channels && step <= ceiling) ranges.push_back({static_cast<double>(step), static_cast<double>(step)});
  return ranges;
}

// Reports the size of the whole list, so that a caller can allocate before AudioFormatGetProperty.
// Both build the list with the same helpers, which keeps the two answers in step.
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
    // A buffer too small for the list gets as many whole entries as fit, with no error: room for
    // one and a half entries returns one.
    const std::size_t fits = std::min<std::size_t>(list.size(), *ioPropertyDataSize / sizeof(AudioClassDescription));
    return copyOutBytes(list.data(), fits * sizeof(AudioClassDescription), ioPropertyDataSize, outPropertyData);
  }
  if (property == kAudioFormatProperty_FormatList) {
    if (specifierSize != sizeof(AudioFormatInfo) || !specifier) return kAudioFormatBadSpecifierSizeError;
    const auto items = formatList(*static_cast<const AudioFormatInfo*>(specifier));
    if (!items) return kAudioFormatUnsupportedDataFormatError;
    const std::size_t fits = std::min<std::size_t>(items->size(), *ioPropertyDataSize / sizeof(AudioFormatListItem));
    return copyOutBytes(items->data(), fits * sizeof(AudioFormatListItem), ioPropertyDataSize, outPropertyData);
  }
  if (property == kAudioFormatProperty_FormatInfo) {
    if (*ioPropertyDataSize != sizeof(AudioStreamBasicDescription)) return kAudioConverterErr_BadPropertySizeError;
    // This property works in place: the output buffer carries the partial description in and the
    // completed one out. The work is done on a copy, so a refused description leaves the caller's
    // buffer as it was.
    AudioStreamBasicDescription description;
    std::memcpy(&description, outPropertyData, sizeof description);
    if (const OSStatus status = completeFormatInfo(description); status != noErr) return status;
    std::memcpy(outPropertyData, &description, sizeof description);
    return noErr;
  }
  return kAudioFormatUnsupportedPropertyError;
}

// The state of a decoding converter. An encoding converter has none, so methods must test encoder_
// or context_ before they use it.
struct AudioConverter::Context {
  const AVCodec* codec = nullptr;
  AudioStreamBasicDescription input;
  AudioStreamBasicDescription output;
  std::vector<float> pending;  // decoded frames not yet handed out by fillComplexBuffer
  // Set once the callback reports the end of input. fillComplexBuffer then asks for no more
  // packets until openDecoder clears it.
  bool flushed = false;
  // Empty for Vorbis until its cookie arrives, and after a failed open; the conversion methods
  // test for this.
  CodecContextPtr decoder;
  std::unique_ptr<AudioFrameConverter> resampler;
  PacketPtr packet = makePacket();
  FramePtr frame = makeFrame();
  // Frames still to be cut from the start of the output, counted at the output rate. drain lowers
  // it, possibly over several packets.
  std::int64_t toDrop = 0;
};

OSStatus AudioConverter::create(const AudioStreamBasicDescription& input, const std::vector<std::uint8_t>& magicCookie,
                                const AudioStreamBasicDescription& output, std::unique_ptr<AudioConverter>* converter) {
  if (!converter) return kAudio_ParamError;
  std::unique_ptr<AudioConverter> made;
  // The other overload checks the formats and, except for Vorbis, already opens the decoder
  // without a cookie; openDecoder below then replaces that decoder. The caller's pointer is
  // assigned only when both steps succeed.
  if (const OSStatus status = create(input, output, &made); status != noErr) return status;
  // A magic cookie describes a compressed input, so an encoding pair is refused here.
  if (made->encoder_) return kAudioConverterErr_FormatNotSupported;
  if (const OSStatus status = made->openDecoder(magicCookie); status != noErr) return status;
  *converter = std::move(made);
  return noErr;
}

OSStatus AudioConverter::create(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output,
                                std::unique_ptr<AudioConverter>* converter) {
  if (!converter) return kAudio_ParamError;
  if (input.mFormatID == kAudioFormatLinearPCM && output.mFormatID == kAudioFormatMPEG4AAC) {
    std::unique_ptr<AudioConverter> made(new AudioConverter());
    if (const OSStatus status = makeEncoder(input, output, &made->encoder_); status != noErr) return status;
    *converter = std::move(made);
    return noErr;
  }
  // Later code divides by the output channel count and rate, so zero must not get past this check.
  if (output.mFormatID != kAudioFormatLinearPCM || output.mSampleRate <= 0 || output.mChannelsPerFrame < 1 ||
      output.mChannelsPerFrame > 8)
    return kAudioConverterErr_FormatNotSupported;
  const AVCodecID codecId = decoderCodec(input.mFormatID);
  const AVCodec* codec = codecId == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(codecId);
  if (!codec) return kAudioConverterErr_FormatNotSupported;
  // The platform's Opus and Vorbis decoders take mono and stereo only.
  const int channels = input.mChannelsPerFrame == 0 ? 1 : static_cast<int>(input.mChannelsPerFrame);
  if (codecId != AV_CODEC_ID_AAC && channels > 2) return kAudioConverterErr_FormatNotSupported;

  std::unique_ptr<AudioConverter> made(new AudioConverter());
  made->context_ = std::make_unique<Context>();
  made->context_->codec = codec;
  made->context_->input = input;
  made->context_->output = output;
  // Vorbis cannot open before its headers arrive as the magic cookie.
  if (codecId != AV_CODEC_ID_VORBIS)
    if (const OSStatus status = made->openDecoder({}); status != noErr) return status;
  *converter = std::move(made);
  return noErr;
}

OSStatus AudioConverter::createSpecific(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output,
                                        const std::vector<AudioClassDescription>& classDescriptions,
                                        std::unique_ptr<AudioConverter>* converter) {
  // The side that is not PCM decides both the format to look for and whether an encoder or a
  // decoder is meant. With PCM input and AAC output, the list must hold an AAC encoder entry with
  // this library's manufacturer code.
  const FourCharCode wanted = input.mFormatID == kAudioFormatLinearPCM ? output.mFormatID : input.mFormatID;
  const FourCharCode type = input.mFormatID == kAudioFormatLinearPCM ? kAudioEncoderComponentType : kAudioDecoderComponentType;
  const bool listed = std::any_of(classDescriptions.begin(), classDescriptions.end(), [&](const AudioClassDescription& d) {
    return d.mType == type && d.mSubType == wanted && d.mManufacturer == kTamrinLibavcodecManufacturer;
  });
  if (!listed) return kAudioConverterErr_FormatNotSupported;
  return create(input, output, converter);
}

// Serves as both first open and restart. On success it has replaced the decoder and resampler,
// emptied pending and set the start trim again, so a cookie set in mid-stream discards decoded
// frames not yet handed out.
OSStatus AudioConverter::openDecoder(const std::vector<std::uint8_t>& magicCookie) {
  Context& c = *context_;
  const AudioStreamBasicDescription& input = c.input;
  const AudioStreamBasicDescription& output = c.output;
  const AVCodecID codecId = c.codec->id;
  const int channels = input.mChannelsPerFrame == 0 ? 1 : static_cast<int>(input.mChannelsPerFrame);
  c.decoder.reset(avcodec_alloc_context3(c.codec));
  if (!c.decoder) return kAudio_ParamError;
  AVCodecContext* decoder = c.decoder.get();
  decoder->sample_rate = input.mSampleRate > 0 ? static_cast<int>(input.mSampleRate) : 48000;
  av_channel_layout_default(&decoder->ch_layout, channels);
  std::vector<std::uint8_t> extradata;
  if (codecId == AV_CODEC_ID_AAC) extradata = audioSpecificConfig(magicCookie);
  if (codecId == AV_CODEC_ID_VORBIS) extradata = magicCookie;
  if (codecId == AV_CODEC_ID_VORBIS && extradata.empty()) return kAudioConverterErr_FormatNotSupported;
  if (!extradata.empty()) {
    // libavcodec may read past the end of extradata, so zeroed padding follows it. The memory
    // comes from its own allocator because the codec context takes it over and frees it.
    decoder->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!decoder->extradata) return kAudio_ParamError;
    std::memcpy(decoder->extradata, extradata.data(), extradata.size());
    decoder->extradata_size = static_cast<int>(extradata.size());
  }
  if (avcodec_open2(decoder, c.codec, nullptr) < 0) {
    // Without this, the context would hold an unopened decoder, and the null tests in
    // convertPacket, finish and fillComplexBuffer would let it through.
    c.decoder.reset();
    return kAudioConverterErr_FormatNotSupported;
  }
  c.resampler = std::make_unique<AudioFrameConverter>(static_cast<int>(output.mSampleRate),
                                                      static_cast<int>(output.mChannelsPerFrame));
  // At 48000 Hz output an Opus stream loses 120 frames, at 24000 Hz it loses 60. AAC drops frames
  // only when the input format is named as HE or HE v2, in the next step.
  c.toDrop = codecId == AV_CODEC_ID_OPUS ? kOpusImplicitPriming * static_cast<std::int64_t>(output.mSampleRate) / 48000 : 0;
  if (input.mFormatID == kAudioFormatMPEG4AAC_HE || input.mFormatID == kAudioFormatMPEG4AAC_HE_V2)
    c.toDrop = sbrAlignmentFrames(input, output);
  c.pending.clear();
  c.flushed = false;
  return noErr;
}

// Defined here and not in the header because destroying the context needs the complete Context
// type, which only this file has.
AudioConverter::~AudioConverter() = default;

OSStatus AudioConverter::makeEncoder(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output,
                                     std::unique_ptr<Encoder>* encoder) {
  // The completed copy goes to the encoder; the caller's description is not changed.
  AudioStreamBasicDescription format = output;
  if (const OSStatus status = completeFormatInfo(format); status != noErr) return kAudioConverterErr_FormatNotSupported;
  // The encoder path neither resamples nor mixes, so input and output must agree in rate and
  // channel count. The samples must be packed, interleaved 32-bit floats, which makes a stereo
  // frame 8 bytes.
  const bool floatInterleaved = input.mFormatID == kAudioFormatLinearPCM &&
                                (input.mFormatFlags & kAudioFormatFlagIsFloat) &&
                                !(input.mFormatFlags & kAudioFormatFlagIsNonInterleaved) && input.mBitsPerChannel == 32 &&
                                input.mChannelsPerFrame == format.mChannelsPerFrame &&
                                input.mBytesPerFrame == 4 * input.mChannelsPerFrame && input.mFramesPerPacket == 1 &&
                                input.mSampleRate == format.mSampleRate;
  if (!floatInterleaved) return kAudioConverterErr_FormatNotSupported;
  *encoder = std::make_unique<Encoder>(input, format);
  return noErr;
}

OSStatus AudioConverter::getPropertyInfo(std::uint32_t property, std::uint32_t* outSize) const {
  if (!outSize) return kAudio_ParamError;
  if (property == kAudioConverterCurrentOutputStreamDescription || property == kAudioConverterCurrentInputStreamDescription) {
    *outSize = sizeof(AudioStreamBasicDescription);
    return noErr;
  }
  if (!encoder_) return kAudioConverterErr_PropertyNotSupported;
  return encoder_->getPropertyInfo(property, outSize);
}

OSStatus AudioConverter::getProperty(std::uint32_t property, std::uint32_t* ioSize, void* outData) const {
  if (encoder_) {
    if (property == kAudioConverterCurrentOutputStreamDescription) return copyOut(encoder_->format(), ioSize, outData);
    if (property == kAudioConverterCurrentInputStreamDescription) return copyOut(encoder_->clientFormat(), ioSize, outData);
    return encoder_->getProperty(property, ioSize, outData);
  }
  // With no encoder, creation has set the context, so it can be used without a test.
  const Context& c = *context_;
  if (property == kAudioConverterCurrentOutputStreamDescription) {
    // What the decoder really delivers: packed interleaved float at the requested rate and channels.
    return copyOut(interleavedFloatPCMDescription(c.output.mSampleRate, c.output.mChannelsPerFrame), ioSize, outData);
  }
  if (property == kAudioConverterCurrentInputStreamDescription) return copyOut(c.input, ioSize, outData);
  return kAudioConverterErr_PropertyNotSupported;
}

OSStatus AudioConverter::setProperty(std::uint32_t property, std::uint32_t size, const void* data) {
  if (size > 0 && !data) return kAudio_ParamError;
  if (encoder_) return encoder_->setProperty(property, size, data);
  if (property != kAudioConverterDecompressionMagicCookie) return kAudioConverterErr_PropertyNotSupported;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Setting the cookie reopens the decoder. An empty cookie is passed on: AAC then opens without
  // extradata, while Vorbis is refused.
  return openDecoder(std::vector<std::uint8_t>(bytes, bytes + size));
}

// Serves decoding only. Packets are pulled one at a time until enough frames are pending, the
// input ends or the callback reports a status. On return, the packet count and the buffer's byte
// size hold what was really written, which may be less than asked.
OSStatus AudioConverter::fillComplexBuffer(AudioConverterComplexInputDataProc input, void* inUserData,
                                           std::uint32_t* ioOutputDataPacketSize, AudioBufferList* outOutputData,
                                           AudioStreamPacketDescription* /*outPacketDescription*/) {
  if (!input || !ioOutputDataPacketSize || !outOutputData || outOutputData->mNumberBuffers != 1 ||
      !outOutputData->mBuffers[0].mData)
    return kAudio_ParamError;
  if (encoder_ || !context_->decoder) return kAudioConverterErr_FormatNotSupported;
  Context& c = *context_;
  const std::size_t channels = c.output.mChannelsPerFrame;
  // Whole frames that fit the buffer, at 4 bytes per sample: 4096 bytes hold 512 stereo frames.
  const std::size_t capacity = outOutputData->mBuffers[0].mDataByteSize / (4 * channels);
  const std::size_t wanted = std::min<std::size_t>(*ioOutputDataPacketSize, capacity);
  *ioOutputDataPacketSize = 0;
  OSStatus inputStatus = noErr;
  while (c.pending.size() < wanted * channels && !c.flushed) {
    std::uint32_t packets = 1;
    AudioBufferList supplied;
    // The callback points this entry at its own memory. convertPacket copies the bytes, so that
    // memory is needed only until the packet has been converted.
    supplied.mBuffers[0] = {static_cast<std::uint32_t>(c.input.mChannelsPerFrame), 0, nullptr};
    AudioStreamPacketDescription* description = nullptr;
    inputStatus = input(this, &packets, &supplied, &description, inUserData);
    // A callback status other than noErr does not discard work: frames already pending are still
    // delivered below, and the status is returned with them. The stream is not marked as ended, so
    // a later call can go on.
    if (inputStatus != noErr) break;
    // Zero packets with noErr means the end of input. finish brings out what the decoder and
    // resampler still hold, and the flag keeps that from happening twice.
    if (packets == 0) {
      if (const OSStatus status = finish(c.pending); status != noErr) return status;
      c.flushed = true;
      break;
    }
    const auto* base = static_cast<const std::uint8_t*>(supplied.mBuffers[0].mData);
    std::size_t offset = 0;
    std::size_t size = supplied.mBuffers[0].mDataByteSize;
    // Without a description, the whole buffer counts as one packet.
    if (description) {
      // The sign is tested before the cast, and the sum is taken in 64 bits, so a large offset
      // cannot wrap round and pass the test.
      if (description->mStartOffset < 0 ||
          static_cast<std::uint64_t>(description->mStartOffset) + description->mDataByteSize > size)
        return kAudio_ParamError;
      offset = static_cast<std::size_t>(description->mStartOffset);
      size = description->mDataByteSize;
    }
    if (!base) return kAudio_ParamError;
    if (const OSStatus status = convertPacket(base + offset, size, c.pending); status != noErr) return status;
  }
  const std::size_t frames = std::min(wanted, c.pending.size() / channels);
  std::memcpy(outOutputData->mBuffers[0].mData, c.pending.data(), frames * channels * sizeof(float));
  // What was not delivered moves to the front for the next call. A request for 1000 frames met by
  // a packet of 1024 leaves 24.
  c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(frames * channels));
  outOutputData->mBuffers[0].mDataByteSize = static_cast<std::uint32_t>(frames * channels * sizeof(float));
  *ioOutputDataPacketSize = static_cast<std::uint32_t>(frames);
  return inputStatus;
}

int AudioConverter::outputChannels() const {
  if (encoder_) return static_cast<int>(encoder_->format().mChannelsPerFrame);
  return static_cast<int>(context_->output.mChannelsPerFrame);
}

// Returns false before touching the output when it cannot handle the frame, so drain can pass the
// same frame to the resampler. The rates must match because samples are copied one for one.
bool AudioConverter::interleaveInElementOrder(const AVFrame& frame, std::vector<float>& out) const {
  const Context& c = *context_;
  if (c.codec->id != AV_CODEC_ID_AAC || frame.sample_rate != static_cast<int>(c.output.mSampleRate)) return false;
  const int channels = static_cast<int>(c.output.mChannelsPerFrame);
  const auto planes = aacElementOrder(frame, channels);
  if (!planes) return false;
  const std::size_t at = out.size();
  // Output is appended. Sample i of channel ch lands at at + i * channels + ch, so each plane
  // fills every channels-th place.
  out.resize(at + static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(channels));
  for (int ch = 0; ch < channels; ++ch) {
    const auto* plane = reinterpret_cast<const float*>(frame.extended_data[(*planes)[static_cast<std::size_t>(ch)]]);
    for (int i = 0; i < frame.nb_samples; ++i)
      out[at + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] = plane[i];
  }
  return true;
}

OSStatus AudioConverter::drain(std::vector<float>& out) {
  Context& c = *context_;
  const std::size_t before = out.size();
  for (;;) {
    const int status = avcodec_receive_frame(c.decoder.get(), c.frame.get());
    // EAGAIN means that the decoder wants another packet; EOF comes once finish has ended the
    // input. Both are normal ends of the loop.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) break;
    if (status < 0) return kAudioConverterErr_InvalidInputSize;
    // Element order is tried first; the resampler runs only when that returns false.
    const bool converted = interleaveInElementOrder(*c.frame, out) || c.resampler->convert(c.frame.get(), out);
    av_frame_unref(c.frame.get());
    if (!converted) return kAudioConverterErr_FormatNotSupported;
  }
  // The trim comes after conversion because toDrop counts output frames. It cuts from where this
  // call began to write, so samples already in the buffer stay. With 962 to drop and 2048
  // produced, 1086 remain; with fewer produced than needed, the rest is cut from later packets.
  if (c.toDrop > 0) {
    const auto channels = static_cast<std::size_t>(outputChannels());
    const std::size_t produced = (out.size() - before) / channels;
    const std::size_t dropped = std::min<std::size_t>(produced, static_cast<std::size_t>(c.toDrop));
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(before),
              out.begin() + static_cast<std::ptrdiff_t>(before + dropped * channels));
    c.toDrop -= static_cast<std::int64_t>(dropped);
  }
  return noErr;
}

OSStatus AudioConverter::convertPacket(const std::uint8_t* data, std::size_t size, std::vector<float>& out) {
  // The limit of 2^24 bytes also keeps the size within the int that av_new_packet takes.
  if (!data || size == 0 || size > (1u << 24)) return kAudio_ParamError;
  if (!context_ || !context_->decoder) return kAudioConverterErr_FormatNotSupported;
  Context& c = *context_;
  // The data is copied into a packet from libavcodec's allocator, which adds the padding that its
  // decoders need after the payload.
  if (av_new_packet(c.packet.get(), static_cast<int>(size)) < 0) return kAudio_ParamError;
  std::memcpy(c.packet->data, data, size);
  const int sent = avcodec_send_packet(c.decoder.get(), c.packet.get());
  // The decoder keeps its own reference to what it accepted, so the shared packet can be released
  // here and used again for the next call.
  av_packet_unref(c.packet.get());
  if (sent < 0 && sent != AVERROR(EAGAIN)) return kAudioConverterErr_InvalidInputSize;
  return drain(out);
}

OSStatus AudioConverter::finish(std::vector<float>& out) {
  if (!context_ || !context_->decoder) return kAudioConverterErr_FormatNotSupported;
  Context& c = *context_;
  // A null packet tells the decoder that the input has ended, and it then gives up the frames it
  // was holding back.
  avcodec_send_packet(c.decoder.get(), nullptr);
  const OSStatus status = drain(out);
  // A null frame asks the resampler for its tail. This has to follow drain, so that the tail lands
  // behind the last decoded samples.
  c.resampler->convert(nullptr, out);
  // After its end of input a decoder refuses packets until it is flushed; this makes it ready to
  // take them again.
  avcodec_flush_buffers(c.decoder.get());
  return status;
}

}  // namespace platform
