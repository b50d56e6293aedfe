#include "Platform/Codec/AudioConverter.h"

#include <cstring>

#include "Platform/Media/FFmpegDecoder.h"

namespace platform {
namespace {

constexpr std::int64_t kOpusImplicitPriming = 120;

// The DecoderSpecificInfo (tag 5) inside an esds descriptor chain; the input itself when it is
// not one.
std::vector<std::uint8_t> audioSpecificConfig(const std::vector<std::uint8_t>& cookie) {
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
  if (at >= cookie.size() || cookie[at] != 0x03) return cookie;
  ++at;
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

}  // namespace

struct AudioConverter::Context {
  CodecContextPtr decoder;
  std::unique_ptr<AudioFrameConverter> resampler;
  PacketPtr packet = makePacket();
  FramePtr frame = makeFrame();
  std::int64_t toDrop = 0;
};

OSStatus AudioConverter::create(const AudioStreamBasicDescription& input, const std::vector<std::uint8_t>& magicCookie,
                                const AudioStreamBasicDescription& output, std::unique_ptr<AudioConverter>* converter) {
  if (!converter) return kAudio_ParamError;
  if (output.mFormatID != kAudioFormatLinearPCM || output.mSampleRate <= 0 || output.mChannelsPerFrame < 1 ||
      output.mChannelsPerFrame > 8)
    return kAudioConverterErr_FormatNotSupported;
  AVCodecID codecId = AV_CODEC_ID_NONE;
  if (input.mFormatID == kAudioFormatMPEG4AAC) codecId = AV_CODEC_ID_AAC;
  if (input.mFormatID == kAudioFormatOpus) codecId = AV_CODEC_ID_OPUS;
  if (input.mFormatID == kAudioFormatVorbis) codecId = AV_CODEC_ID_VORBIS;
  const AVCodec* codec = codecId == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(codecId);
  if (!codec) return kAudioConverterErr_FormatNotSupported;
  // The platform's Opus and Vorbis decoders take mono and stereo only.
  const int channels = input.mChannelsPerFrame == 0 ? 1 : static_cast<int>(input.mChannelsPerFrame);
  if (codecId != AV_CODEC_ID_AAC && channels > 2) return kAudioConverterErr_FormatNotSupported;

  auto context = std::make_unique<Context>();
  context->decoder.reset(avcodec_alloc_context3(codec));
  if (!context->decoder) return kAudio_ParamError;
  AVCodecContext* decoder = context->decoder.get();
  decoder->sample_rate = input.mSampleRate > 0 ? static_cast<int>(input.mSampleRate) : 48000;
  av_channel_layout_default(&decoder->ch_layout, channels);
  std::vector<std::uint8_t> extradata;
  if (codecId == AV_CODEC_ID_AAC) extradata = audioSpecificConfig(magicCookie);
  if (codecId == AV_CODEC_ID_VORBIS) extradata = magicCookie;
  if (codecId == AV_CODEC_ID_VORBIS && extradata.empty()) return kAudioConverterErr_FormatNotSupported;
  if (!extradata.empty()) {
    decoder->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!decoder->extradata) return kAudio_ParamError;
    std::memcpy(decoder->extradata, extradata.data(), extradata.size());
    decoder->extradata_size = static_cast<int>(extradata.size());
  }
  if (avcodec_open2(decoder, codec, nullptr) < 0) return kAudioConverterErr_FormatNotSupported;
  context->resampler = std::make_unique<AudioFrameConverter>(static_cast<int>(output.mSampleRate),
                                                             static_cast<int>(output.mChannelsPerFrame));
  context->toDrop = codecId == AV_CODEC_ID_OPUS ? kOpusImplicitPriming * static_cast<std::int64_t>(output.mSampleRate) / 48000 : 0;
  std::unique_ptr<AudioConverter> made(new AudioConverter());
  made->context_ = std::move(context);
  *converter = std::move(made);
  return noErr;
}

AudioConverter::~AudioConverter() = default;

int AudioConverter::outputChannels() const { return context_->resampler->outputChannels(); }

OSStatus AudioConverter::drain(std::vector<float>& out) {
  Context& c = *context_;
  const std::size_t before = out.size();
  for (;;) {
    const int status = avcodec_receive_frame(c.decoder.get(), c.frame.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) break;
    if (status < 0) return kAudioConverterErr_InvalidInputSize;
    const bool converted = c.resampler->convert(c.frame.get(), out);
    av_frame_unref(c.frame.get());
    if (!converted) return kAudioConverterErr_FormatNotSupported;
  }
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
  if (!data || size == 0 || size > (1u << 24)) return kAudio_ParamError;
  Context& c = *context_;
  if (av_new_packet(c.packet.get(), static_cast<int>(size)) < 0) return kAudio_ParamError;
  std::memcpy(c.packet->data, data, size);
  const int sent = avcodec_send_packet(c.decoder.get(), c.packet.get());
  av_packet_unref(c.packet.get());
  if (sent < 0 && sent != AVERROR(EAGAIN)) return kAudioConverterErr_InvalidInputSize;
  return drain(out);
}

OSStatus AudioConverter::finish(std::vector<float>& out) {
  Context& c = *context_;
  avcodec_send_packet(c.decoder.get(), nullptr);
  const OSStatus status = drain(out);
  c.resampler->convert(nullptr, out);
  avcodec_flush_buffers(c.decoder.get());
  return status;
}

}  // namespace platform
