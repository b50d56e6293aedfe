/*
 * Encodes interleaved float PCM to AAC-LC packets with libavcodec and answers the encoder's
 * converter properties. The bit rate and its control mode can change until open() succeeds, which
 * happens on the first samples, on a query for the magic cookie or its size, or in finish().
 * encode() cuts the input into whole frames, sendFrame() spreads one over the codec's planes, and
 * receivePackets() appends what comes out to packets_. finish() sends the remainder, flushes the
 * codec and ends the stream.
 */
#include "Platform/Codec/AudioConverterEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

// Samples per channel in one AAC-LC frame. The hold-back arithmetic and the size of frame_ rest on
// it, so open() refuses a codec that reports another frame size.
constexpr std::size_t kFrameSize = 1024;

// The match is exact: 44100.5 is refused, not rounded.
bool supportedRate(double rate) {
  static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
  return std::any_of(std::begin(kRates), std::end(kRates), [&](int r) { return rate == r; });
}

// The encoder's layout for a channel count, and which client channel feeds each of its planes.
bool encoderLayout(std::uint32_t channels, AVChannelLayout* layout, std::vector<int>* planeSource) {
  // Plane p reads client channel planeSource[p]. With 6 channels plane 0 (FL) takes client channel
  // 1 (L) and plane 3 (LFE) takes channel 5. With 8, the FL plane carries Lc and the SL plane
  // carries L.
  switch (channels) {
    case 1:
      *layout = AV_CHANNEL_LAYOUT_MONO;
      *planeSource = {0};
      return true;
    case 2:
      *layout = AV_CHANNEL_LAYOUT_STEREO;
      *planeSource = {0, 1};
      return true;
    // FL FR FC LFE BL BR from C L R Ls Rs LFE.
    case 6:
      *layout = AV_CHANNEL_LAYOUT_5POINT1_BACK;
      *planeSource = {1, 2, 0, 5, 3, 4};
      return true;
    // FL FR FC LFE BL BR SL SR from C Lc Rc L R Ls Rs LFE: the encoder writes C, FL FR, SL SR,
    // BL BR, LFE, the element order of channelConfiguration 7.
    case 8:
      *layout = AV_CHANNEL_LAYOUT_7POINT1;
      *planeSource = {1, 2, 0, 7, 5, 6, 3, 4};
      return true;
    // Other counts, such as 3 or 7, are refused with both outputs untouched.
    default:
      return false;
  }
}

}  // namespace

bool aacLCEncoderSupportsShape(double sampleRate, std::uint32_t channels) {
  AVChannelLayout layout{};
  std::vector<int> planes;
  return supportedRate(sampleRate) && encoderLayout(channels, &layout, &planes);
}

AudioConverter::Encoder::Encoder(const AudioStreamBasicDescription& client, const AudioStreamBasicDescription& format)
    : client_(client), format_(format) {
  // The platform's default: the applicable rate nearest 64 kbit/s per channel.
  const auto ranges = aacLCApplicableEncodeBitRates(format.mSampleRate, format.mChannelsPerFrame);
  const double wanted = 64000.0 * format.mChannelsPerFrame;
  // A bitRate_ of 0 means nothing is chosen yet, so the first range is taken. Stereo at 44100
  // wants 128000 and gets that step; mono at 8000 wants 64000 but stops at its ceiling of 48000.
  for (const auto& range : ranges)
    if (bitRate_ == 0 || std::abs(range.mMinimum - wanted) < std::abs(bitRate_ - wanted))
      bitRate_ = static_cast<std::uint32_t>(range.mMinimum);
}

OSStatus AudioConverter::Encoder::getPropertyInfo(std::uint32_t property, std::uint32_t* outSize) {
  if (property == kAudioConverterApplicableEncodeBitRates) {
    *outSize = static_cast<std::uint32_t>(
        aacLCApplicableEncodeBitRates(format_.mSampleRate, format_.mChannelsPerFrame).size() * sizeof(AudioValueRange));
    return noErr;
  }
  if (property == kAudioConverterEncodeBitRate || property == kAudioCodecPropertyBitRateControlMode) {
    *outSize = sizeof(std::uint32_t);
    return noErr;
  }
  if (property == kAudioConverterCompressionMagicCookie) {
    // The cookie's configuration exists only once the codec is open, so even asking for its size
    // fixes the settings. Set the bit rate first.
    if (const OSStatus status = open(); status != noErr) return status;
    *outSize = static_cast<std::uint32_t>(mpeg4AudioMagicCookie(audioSpecificConfig_).size());
    return noErr;
  }
  return kAudioConverterErr_PropertyNotSupported;
}

OSStatus AudioConverter::Encoder::getProperty(std::uint32_t property, std::uint32_t* ioSize, void* outData) {
  if (!ioSize || !outData) return kAudio_ParamError;
  // Scalars need a buffer of exactly their size; lists and cookies accept a larger one, and
  // *ioSize returns the bytes written.
  auto copy = [&](const void* data, std::size_t size, bool exact) -> OSStatus {
    if (exact ? *ioSize != size : *ioSize < size) return kAudioConverterErr_BadPropertySizeError;
    if (size > 0) std::memcpy(outData, data, size);
    *ioSize = static_cast<std::uint32_t>(size);
    return noErr;
  };
  if (property == kAudioConverterApplicableEncodeBitRates) {
    const auto ranges = aacLCApplicableEncodeBitRates(format_.mSampleRate, format_.mChannelsPerFrame);
    // A short buffer gets as many whole ranges as fit: 40 bytes hold two 16-byte ranges, and
    // *ioSize becomes 32. A cookie is never cut this way; too small a buffer is an error.
    const std::size_t fits = std::min<std::size_t>(ranges.size(), *ioSize / sizeof(AudioValueRange));
    return copy(ranges.data(), fits * sizeof(AudioValueRange), false);
  }
  if (property == kAudioConverterEncodeBitRate) return copy(&bitRate_, sizeof bitRate_, true);
  if (property == kAudioCodecPropertyBitRateControlMode)
    return copy(&bitRateControlMode_, sizeof bitRateControlMode_, true);
  if (property == kAudioConverterCompressionMagicCookie) {
    if (const OSStatus status = open(); status != noErr) return status;
    const auto cookie = mpeg4AudioMagicCookie(audioSpecificConfig_);
    return copy(cookie.data(), cookie.size(), false);
  }
  return kAudioConverterErr_PropertyNotSupported;
}

OSStatus AudioConverter::Encoder::setProperty(std::uint32_t property, std::uint32_t size, const void* data) {
  if (property != kAudioConverterEncodeBitRate && property != kAudioCodecPropertyBitRateControlMode)
    return kAudioConverterErr_PropertyNotSupported;
  if (size != sizeof(std::uint32_t) || !data) return kAudioConverterErr_BadPropertySizeError;
  // Settings hold for the whole stream: once encoding has begun they are fixed.
  if (codec_) return kAudioConverterErr_PropertyNotSupported;
  std::uint32_t value = 0;
  // Copied bytewise because the caller's pointer need not be aligned for a 32-bit integer.
  std::memcpy(&value, data, sizeof value);
  if (property == kAudioCodecPropertyBitRateControlMode) {
    if (value > kAudioCodecBitRateControlMode_Variable) return kAudio_ParamError;
    bitRateControlMode_ = value;
    return noErr;
  }
  const auto ranges = aacLCApplicableEncodeBitRates(format_.mSampleRate, format_.mChannelsPerFrame);
  // Each range is a single value, so the rate must hit a step: 100000 lies between 96000 and
  // 112000 and is refused.
  const bool applicable = std::any_of(ranges.begin(), ranges.end(), [&](const AudioValueRange& range) {
    return value >= range.mMinimum && value <= range.mMaximum;
  });
  if (!applicable) return kAudio_ParamError;
  bitRate_ = value;
  return noErr;
}

// Can be called repeatedly. codec_ is assigned last, so after a failure the settings can still be
// changed and the next call starts again.
OSStatus AudioConverter::Encoder::open() {
  if (codec_) return noErr;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return kAudioConverterErr_FormatNotSupported;
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return kAudio_ParamError;
  AVChannelLayout layout{};
  if (!encoderLayout(format_.mChannelsPerFrame, &layout, &planeSource_)) return kAudioConverterErr_FormatNotSupported;
  context->ch_layout = layout;
  context->sample_rate = static_cast<int>(format_.mSampleRate);
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->bit_rate = bitRate_;
  // One tick is one sample, so timestamps advance by plain frame counts.
  context->time_base = AVRational{1, context->sample_rate};
  context->profile = FF_PROFILE_AAC_LOW;
  // Asks for the configuration in extradata, from which the magic cookie is built.
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(context.get(), codec, nullptr) < 0 || !context->extradata || context->extradata_size <= 0 ||
      context->frame_size != static_cast<int>(kFrameSize))
    return kAudioConverterErr_FormatNotSupported;
  frame_ = makeFrame();
  packet_ = makePacket();
  // Format, sample count and layout must be set before av_frame_get_buffer, which sizes the planes
  // from them.
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->sample_rate = context->sample_rate;
  frame_->nb_samples = static_cast<int>(kFrameSize);
  if (av_channel_layout_copy(&frame_->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame_.get(), 0) < 0)
    return kAudio_ParamError;
  audioSpecificConfig_.assign(context->extradata, context->extradata + context->extradata_size);
  // A first value; receivePackets() replaces it if the first packet has a negative timestamp.
  primingFrames_ = context->initial_padding;
  codec_ = std::move(context);
  return noErr;
}

OSStatus AudioConverter::Encoder::encode(const float* interleaved, std::uint32_t frames) {
  if (finished_) return kAudioConverterErr_PropertyNotSupported;
  if (frames == 0) return noErr;
  if (!interleaved) return kAudio_ParamError;
  if (const OSStatus status = open(); status != noErr) return status;
  const std::size_t channels = format_.mChannelsPerFrame;
  inputFrames_ += frames;
  std::size_t left = frames;
  // Complete a frame held back from the last call, then encode whole frames straight from the input.
  if (!fifo_.empty()) {
    // Between successful calls fifo_ holds less than one frame. With 300 frames held and 2000
    // arriving, 724 complete the first frame, 1024 are encoded directly and 252 are held.
    const std::size_t take = std::min(left, kFrameSize - fifo_.size() / channels);
    fifo_.insert(fifo_.end(), interleaved, interleaved + take * channels);
    interleaved += take * channels;
    left -= take;
    // Still short of a frame, which means that all the input was taken.
    if (fifo_.size() < kFrameSize * channels) return noErr;
    if (const OSStatus status = sendFrame(fifo_.data(), kFrameSize); status != noErr) return status;
    fifo_.clear();
  }
  for (; left >= kFrameSize; left -= kFrameSize, interleaved += kFrameSize * channels)
    if (const OSStatus status = sendFrame(interleaved, kFrameSize); status != noErr) return status;
  fifo_.assign(interleaved, interleaved + left * channels);
  return noErr;
}

OSStatus AudioConverter::Encoder::sendFrame(const float* source, std::size_t count) {
  const std::size_t channels = format_.mChannelsPerFrame;
  // The codec may still hold a reference to the last buffer. This can replace the buffer, so the
  // plane pointers are read afterwards.
  if (av_frame_make_writable(frame_.get()) < 0) return kAudio_ParamError;
  frame_->nb_samples = static_cast<int>(count);
  for (std::size_t plane = 0; plane < channels; ++plane) {
    auto* target = reinterpret_cast<float*>(frame_->extended_data[plane]);
    const auto from = static_cast<std::size_t>(planeSource_[plane]);
    for (std::size_t i = 0; i < count; ++i) target[i] = source[i * channels + from];
  }
  frame_->pts = nextPts_;
  nextPts_ += static_cast<std::int64_t>(count);
  if (avcodec_send_frame(codec_.get(), frame_.get()) < 0) return kAudioConverterErr_InvalidInputSize;
  // Collecting the output after every send keeps the codec from refusing the next frame because
  // packets are waiting.
  return receivePackets();
}

OSStatus AudioConverter::Encoder::receivePackets() {
  for (;;) {
    const int status = avcodec_receive_packet(codec_.get(), packet_.get());
    // Both are normal ends: the codec wants more input, or it is fully drained after the flush.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return noErr;
    if (status < 0) return kAudioConverterErr_InvalidInputSize;
    // Timestamps start at 0 for the first input sample, so a first packet at -1024 means 1024
    // priming frames.
    if (!sawFirstPacket_ && packet_->pts != AV_NOPTS_VALUE && packet_->pts < 0) primingFrames_ = -packet_->pts;
    sawFirstPacket_ = true;
    // The bytes are copied because packet_ is reused for the next packet.
    packets_.emplace_back(packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_.get());
  }
}

OSStatus AudioConverter::Encoder::finish() {
  if (finished_) return noErr;
  // Needed even when no samples came, since the flush below requires an open codec.
  if (const OSStatus status = open(); status != noErr) return status;
  // Set before the flush, so encode() takes no more samples even if the flush fails.
  finished_ = true;
  if (!fifo_.empty()) {
    // The only frame that may be shorter than 1024; its real length is passed on without padding.
    if (const OSStatus status = sendFrame(fifo_.data(), fifo_.size() / format_.mChannelsPerFrame); status != noErr)
      return status;
    fifo_.clear();
  }
  // A null frame tells the codec that the input has ended, so it releases the packets it still
  // holds.
  if (avcodec_send_frame(codec_.get(), nullptr) < 0) return kAudioConverterErr_InvalidInputSize;
  return receivePackets();
}

}  // namespace platform
