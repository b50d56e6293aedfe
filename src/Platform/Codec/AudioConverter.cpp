#include "Platform/Codec/AudioConverter.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "Platform/Codec/AudioConverterEncoder.h"
#include "Platform/Media/FFmpegDecoder.h"

namespace platform {
namespace {

constexpr std::int64_t kOpusImplicitPriming = 120;



// The SBR decoder's alignment of 481 core samples, at the output rate: the platform's HE-AAC
// output starts that much later than the decoded span. The description's packet holds one core
// frame (1024 or 960 samples) at the SBR rate.
std::int64_t sbrAlignmentFrames(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output) {
  const std::int64_t perPacket = input.mFramesPerPacket == 0 ? 2048 : input.mFramesPerPacket;
  const std::int64_t coreFrame = perPacket % 960 == 0 && perPacket % 1024 != 0 ? 960 : 1024;
  const std::int64_t ratio = std::max<std::int64_t>(perPacket / coreFrame, 1);
  const double inputRate = input.mSampleRate > 0 ? input.mSampleRate : output.mSampleRate;
  return static_cast<std::int64_t>(481 * ratio * output.mSampleRate / inputRate);
}

// Multichannel AAC comes out as the platform delivers it, in the stream's element order (AAC 5.1:
// C L R Ls Rs LFE; AAC 7.1: C Lc Rc L R Ls Rs LFE), where libavcodec labels the same channels by
// position. For each output channel, the decoded plane that holds it; nothing when the frame is
// not laid out as expected (the resampler then takes the frame as it is).
std::optional<std::vector<int>> aacElementOrder(const AVFrame& frame, int channels) {
  using Slot = std::vector<AVChannel>;
  static const std::vector<Slot> k51 = {{AV_CHAN_FRONT_CENTER}, {AV_CHAN_FRONT_LEFT}, {AV_CHAN_FRONT_RIGHT},
                                        {AV_CHAN_BACK_LEFT, AV_CHAN_SIDE_LEFT}, {AV_CHAN_BACK_RIGHT, AV_CHAN_SIDE_RIGHT},
                                        {AV_CHAN_LOW_FREQUENCY}};
  static const std::vector<Slot> k71 = {{AV_CHAN_FRONT_CENTER}, {AV_CHAN_FRONT_LEFT}, {AV_CHAN_FRONT_RIGHT},
                                        {AV_CHAN_SIDE_LEFT}, {AV_CHAN_SIDE_RIGHT}, {AV_CHAN_BACK_LEFT},
                                        {AV_CHAN_BACK_RIGHT}, {AV_CHAN_LOW_FREQUENCY}};
  if (frame.format != AV_SAMPLE_FMT_FLTP || frame.ch_layout.nb_channels != channels || (channels != 6 && channels != 8))
    return std::nullopt;
  std::vector<int> planes;
  for (const Slot& slot : channels == 6 ? k51 : k71) {
    int index = -1;
    for (const AVChannel channel : slot)
      if (index < 0) index = av_channel_layout_index_from_channel(&frame.ch_layout, channel);
    if (index < 0) return std::nullopt;
    planes.push_back(index);
  }
  return planes;
}


template <typename T>
OSStatus copyOut(const T& value, std::uint32_t* ioSize, void* out) {
  if (!ioSize || !out || *ioSize != sizeof(T)) return kAudioConverterErr_BadPropertySizeError;
  std::memcpy(out, &value, sizeof(T));
  return noErr;
}

}  // namespace

struct AudioConverter::Context {
  const AVCodec* codec = nullptr;
  AudioStreamBasicDescription input;
  AudioStreamBasicDescription output;
  std::vector<float> pending;  // decoded frames not yet handed out by fillComplexBuffer
  bool flushed = false;
  CodecContextPtr decoder;
  std::unique_ptr<AudioFrameConverter> resampler;
  PacketPtr packet = makePacket();
  FramePtr frame = makeFrame();
  std::int64_t toDrop = 0;
};

OSStatus AudioConverter::create(const AudioStreamBasicDescription& input, const std::vector<std::uint8_t>& magicCookie,
                                const AudioStreamBasicDescription& output, std::unique_ptr<AudioConverter>* converter) {
  if (!converter) return kAudio_ParamError;
  std::unique_ptr<AudioConverter> made;
  if (const OSStatus status = create(input, output, &made); status != noErr) return status;
  if (made->encoder_) return kAudioConverterErr_FormatNotSupported;
  if (const OSStatus status = made->openDecoder(magicCookie); status != noErr) return status;
  *converter = std::move(made);
  return noErr;
}

OSStatus AudioConverter::create(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output,
                                std::unique_ptr<AudioConverter>* converter) {
  if (!converter) return kAudio_ParamError;
  // Failures reach callers as statuses; FFmpeg's console chatter would only duplicate them.
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_FATAL);
    return true;
  }();
  (void)quiet;
  if (input.mFormatID == kAudioFormatLinearPCM && output.mFormatID == kAudioFormatMPEG4AAC) {
    std::unique_ptr<AudioConverter> made(new AudioConverter());
    if (const OSStatus status = makeEncoder(input, output, &made->encoder_); status != noErr) return status;
    *converter = std::move(made);
    return noErr;
  }
  if (output.mFormatID != kAudioFormatLinearPCM || output.mSampleRate <= 0 || output.mChannelsPerFrame < 1 ||
      output.mChannelsPerFrame > 8)
    return kAudioConverterErr_FormatNotSupported;
  const AVCodecID codecId = audioDecoderCodec(input.mFormatID);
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
  const FourCharCode wanted = input.mFormatID == kAudioFormatLinearPCM ? output.mFormatID : input.mFormatID;
  const FourCharCode type = input.mFormatID == kAudioFormatLinearPCM ? kAudioEncoderComponentType : kAudioDecoderComponentType;
  const bool listed = std::any_of(classDescriptions.begin(), classDescriptions.end(), [&](const AudioClassDescription& d) {
    return d.mType == type && d.mSubType == wanted && d.mManufacturer == kTamrinLibavcodecManufacturer;
  });
  if (!listed) return kAudioConverterErr_FormatNotSupported;
  return create(input, output, converter);
}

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
  if (codecId == AV_CODEC_ID_AAC) extradata = audioSpecificConfigInMagicCookie(magicCookie);
  if (codecId == AV_CODEC_ID_VORBIS) extradata = magicCookie;
  if (codecId == AV_CODEC_ID_VORBIS && extradata.empty()) return kAudioConverterErr_FormatNotSupported;
  if (!extradata.empty()) {
    decoder->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!decoder->extradata) return kAudio_ParamError;
    std::memcpy(decoder->extradata, extradata.data(), extradata.size());
    decoder->extradata_size = static_cast<int>(extradata.size());
  }
  if (avcodec_open2(decoder, c.codec, nullptr) < 0) {
    c.decoder.reset();
    return kAudioConverterErr_FormatNotSupported;
  }
  c.resampler = std::make_unique<AudioFrameConverter>(static_cast<int>(output.mSampleRate),
                                                      static_cast<int>(output.mChannelsPerFrame));
  c.toDrop = codecId == AV_CODEC_ID_OPUS ? kOpusImplicitPriming * static_cast<std::int64_t>(output.mSampleRate) / 48000 : 0;
  if (input.mFormatID == kAudioFormatMPEG4AAC_HE || input.mFormatID == kAudioFormatMPEG4AAC_HE_V2)
    c.toDrop = sbrAlignmentFrames(input, output);
  c.pending.clear();
  c.flushed = false;
  return noErr;
}

AudioConverter::~AudioConverter() = default;

OSStatus AudioConverter::makeEncoder(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output,
                                     std::unique_ptr<Encoder>* encoder) {
  AudioStreamBasicDescription format = output;
  std::uint32_t size = sizeof format;
  if (AudioFormatGetProperty(kAudioFormatProperty_FormatInfo, 0, nullptr, &size, &format) != noErr)
    return kAudioConverterErr_FormatNotSupported;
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
  return openDecoder(std::vector<std::uint8_t>(bytes, bytes + size));
}

OSStatus AudioConverter::fillComplexBuffer(AudioConverterComplexInputDataProc input, void* inUserData,
                                           std::uint32_t* ioOutputDataPacketSize, AudioBufferList* outOutputData,
                                           AudioStreamPacketDescription* /*outPacketDescription*/) {
  if (!input || !ioOutputDataPacketSize || !outOutputData || outOutputData->mNumberBuffers != 1 ||
      !outOutputData->mBuffers[0].mData)
    return kAudio_ParamError;
  if (encoder_ || !context_->decoder) return kAudioConverterErr_FormatNotSupported;
  Context& c = *context_;
  const std::size_t channels = c.output.mChannelsPerFrame;
  const std::size_t capacity = outOutputData->mBuffers[0].mDataByteSize / (4 * channels);
  const std::size_t wanted = std::min<std::size_t>(*ioOutputDataPacketSize, capacity);
  *ioOutputDataPacketSize = 0;
  OSStatus inputStatus = noErr;
  while (c.pending.size() < wanted * channels && !c.flushed) {
    std::uint32_t packets = 1;
    AudioBufferList supplied;
    supplied.mBuffers[0] = {static_cast<std::uint32_t>(c.input.mChannelsPerFrame), 0, nullptr};
    AudioStreamPacketDescription* description = nullptr;
    inputStatus = input(this, &packets, &supplied, &description, inUserData);
    if (inputStatus != noErr) break;
    if (packets == 0) {
      if (const OSStatus status = finish(c.pending); status != noErr) return status;
      c.flushed = true;
      break;
    }
    const auto* base = static_cast<const std::uint8_t*>(supplied.mBuffers[0].mData);
    std::size_t offset = 0;
    std::size_t size = supplied.mBuffers[0].mDataByteSize;
    if (description) {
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
  c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(frames * channels));
  outOutputData->mBuffers[0].mDataByteSize = static_cast<std::uint32_t>(frames * channels * sizeof(float));
  *ioOutputDataPacketSize = static_cast<std::uint32_t>(frames);
  return inputStatus;
}

int AudioConverter::outputChannels() const {
  if (encoder_) return static_cast<int>(encoder_->format().mChannelsPerFrame);
  return static_cast<int>(context_->output.mChannelsPerFrame);
}

bool AudioConverter::interleaveInElementOrder(const AVFrame& frame, std::vector<float>& out) const {
  const Context& c = *context_;
  if (c.codec->id != AV_CODEC_ID_AAC || frame.sample_rate != static_cast<int>(c.output.mSampleRate)) return false;
  const int channels = static_cast<int>(c.output.mChannelsPerFrame);
  const auto planes = aacElementOrder(frame, channels);
  if (!planes) return false;
  const std::size_t at = out.size();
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
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) break;
    if (status < 0) return kAudioConverterErr_InvalidInputSize;
    const bool converted = interleaveInElementOrder(*c.frame, out) || c.resampler->convert(c.frame.get(), out);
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
  if (!context_ || !context_->decoder) return kAudioConverterErr_FormatNotSupported;
  Context& c = *context_;
  if (av_new_packet(c.packet.get(), static_cast<int>(size)) < 0) return kAudio_ParamError;
  std::memcpy(c.packet->data, data, size);
  const int sent = avcodec_send_packet(c.decoder.get(), c.packet.get());
  av_packet_unref(c.packet.get());
  if (sent < 0 && sent != AVERROR(EAGAIN)) return kAudioConverterErr_InvalidInputSize;
  return drain(out);
}

OSStatus AudioConverter::finish(std::vector<float>& out) {
  if (!context_ || !context_->decoder) return kAudioConverterErr_FormatNotSupported;
  Context& c = *context_;
  avcodec_send_packet(c.decoder.get(), nullptr);
  const OSStatus status = drain(out);
  c.resampler->convert(nullptr, out);
  avcodec_flush_buffers(c.decoder.get());
  return status;
}

}  // namespace platform
