/*
 * Turns queued samples into packets for the muxer by two routes: uncompressed audio is cut to the
 * session, resampled and encoded, while already compressed samples are copied into packets as they
 * are. Encoded audio passes through per-channel float planes on the track, where it waits until it
 * fills an encoder frame, so each take can leave a remainder and the resampler may hold some too.
 * AudioStage::finish therefore has to follow the last take to drain them. Passthrough has no such
 * backlog, but needs the stream's parameters set from the first sample before its first packet is
 * written. Both routes reuse the track's one packet and unreference it after every write.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Media/AssetWriter+Stages.h"

namespace platform {
namespace {

// The sample entry codes of one codec share an FFmpeg id, so avc1 and avc3 both give H.264.
// AV_CODEC_ID_NONE is the answer for all other codes, and passthrough turns it into an error.
AVCodecID codecForSubtype(FourCharCode subtype) {
  switch (subtype) {
    case makeFourCharCode("avc1"):
    case makeFourCharCode("avc3"): return AV_CODEC_ID_H264;
    case makeFourCharCode("hvc1"):
    case makeFourCharCode("hev1"): return AV_CODEC_ID_HEVC;
    case makeFourCharCode("apcn"):
    case makeFourCharCode("apch"):
    case makeFourCharCode("apcs"):
    case makeFourCharCode("apco"):
    case makeFourCharCode("ap4h"):
    case makeFourCharCode("ap4x"): return AV_CODEC_ID_PRORES;
    case makeFourCharCode("vp09"): return AV_CODEC_ID_VP9;
    case kAudioFormatMPEG4AAC: return AV_CODEC_ID_AAC;
    case kAudioFormatOpus: return AV_CODEC_ID_OPUS;
    default: return AV_CODEC_ID_NONE;
  }
}

}  // namespace

// ---- Audio ----

void AudioStage::encodeFrames(bool final) {
  auto& track = context_.track;
  AVCodecContext* c = track.audio.get();
  // An encoder without a fixed frame size reports 0; 1024 samples a frame are used then.
  const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
  for (;;) {
    const std::size_t available = track.planes.empty() ? 0 : track.planes[0].size();
    // With 2500 samples waiting and a frame size of 1024, two frames are sent and 452 samples stay
    // for the next call; with final set, those 452 go out as a short last frame. Measuring the
    // first plane is enough because equal counts are appended to all of them.
    if (available == 0 || (!final && available < static_cast<std::size_t>(frameSize))) break;
    const int n = static_cast<int>(std::min<std::size_t>(available, frameSize));
    AVFrame* frame = track.audioFrame.get();
    // Unreferencing also resets the frame's fields, so format, layout and sample count must be set
    // again before av_frame_get_buffer, which sizes the buffers from them.
    av_frame_unref(frame);
    frame->format = c->sample_fmt;
    frame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    frame->nb_samples = n;
    if (av_frame_get_buffer(frame, 0) < 0) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
    for (std::size_t ch = 0; ch < track.planes.size(); ++ch) {
      // Relies on the encoder taking planar float: one data pointer a channel, four bytes a
      // sample.
      std::memcpy(frame->data[ch], track.planes[ch].data(), static_cast<std::size_t>(n) * sizeof(float));
      track.planes[ch].erase(track.planes[ch].begin(), track.planes[ch].begin() + n);
    }
    // Timestamps count the samples sent so far and do not come from the input's pts.
    frame->pts = track.nextPts;
    track.nextPts += n;
    if (avcodec_send_frame(c, frame) < 0) throw MediaError(MediaError::Kind::decodeFailed, "the AAC encoder refused audio");
    // The encoder may hold frames back, so one frame sent can yield no packet or several.
    while (avcodec_receive_packet(c, track.packet.get()) == 0) {
      context_.write(track.packet.get());
      av_packet_unref(track.packet.get());
    }
  }
}

void AudioStage::take(const WriterItem& item) {
  auto& track = context_.track;
  const auto& asbd = *item.sample->formatDescription()->audioStreamBasicDescription;
  const int inRate = static_cast<int>(asbd.mSampleRate);
  const int inChannels = static_cast<int>(asbd.mChannelsPerFrame);
  if (inRate <= 0 || inChannels <= 0) throw writeError("audio without a rate or channel count");
  const auto& bytes = item.sample->dataBuffer();
  // Input is interleaved 32-bit float: 4096 bytes of stereo are 512 frames.
  std::int64_t frames = static_cast<std::int64_t>(bytes.size() / (4 * static_cast<std::size_t>(inChannels)));
  std::int64_t from = 0;
  const WriterSession s = context_.session();
  if (CMTimeIsNumeric(item.pts)) {
    const double begin = CMTimeGetSeconds(item.pts);
    // Only the beginning is cut here, until some audio has been accepted. At 48000 Hz, a buffer
    // beginning 0.01 s before the session start loses its first 480 frames. One lying wholly
    // before it ends with from equal to frames and returns below with audioStarted still unset, so
    // the next buffer is checked as well.
    if (!track.audioStarted) {
      const double skip = (CMTimeGetSeconds(s.start) - begin) * inRate;
      if (skip > 0) from = std::min<std::int64_t>(frames, std::llround(skip));
    }
    if (CMTimeIsNumeric(s.end)) {
      // Counted from the buffer's beginning, not from the first kept frame, so frames stays an end
      // index; a buffer starting at or after the session end gets 0.
      const double keep = (CMTimeGetSeconds(s.end) - begin) * inRate;
      frames = std::clamp<std::int64_t>(std::llround(keep), 0, frames);
    }
  }
  if (frames <= from) return;
  // The resampler is kept from one buffer to the next because it carries samples over between
  // calls; only a new input rate or channel count replaces it.
  if (!track.swr || track.swrRate != inRate || track.swrChannels != inChannels) {
    swr_free(&track.swr);
    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, inChannels);
    const int status = swr_alloc_set_opts2(&track.swr, &track.audio->ch_layout, track.audio->sample_fmt,
                                           track.audio->sample_rate, &inLayout, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (status < 0 || swr_init(track.swr) < 0) throw writeError("cannot convert the audio for encoding");
    track.swrRate = inRate;
    track.swrChannels = inChannels;
  }
  track.audioStarted = true;
  const int count = static_cast<int>(frames - from);
  // This is an upper bound that includes samples the resampler still holds; only the count
  // swr_convert returns is appended.
  const int capacity = swr_get_out_samples(track.swr, count);
  const int channels = track.audio->ch_layout.nb_channels;
  std::vector<std::vector<float>> out(channels, std::vector<float>(static_cast<std::size_t>(std::max(capacity, 0))));
  std::vector<std::uint8_t*> targets(channels);
  for (int ch = 0; ch < channels; ++ch) targets[ch] = reinterpret_cast<std::uint8_t*>(out[ch].data());
  const std::uint8_t* source = bytes.data() + static_cast<std::size_t>(from) * 4 * inChannels;
  const int produced = swr_convert(track.swr, targets.data(), capacity, &source, count);
  if (produced < 0) throw writeError("cannot convert the audio for encoding");
  for (int ch = 0; ch < channels; ++ch)
    track.planes[ch].insert(track.planes[ch].end(), out[ch].begin(), out[ch].begin() + produced);
  encodeFrames(false);
}

// The order matters: the resampler's tail must reach the planes before the last short frame is
// cut, and the null frame must come last, since the encoder accepts no more audio after it.
void AudioStage::finish() {
  auto& track = context_.track;
  if (track.swr) {
    const int channels = track.audio->ch_layout.nb_channels;
    const int capacity = swr_get_out_samples(track.swr, 0);
    if (capacity > 0) {
      std::vector<std::vector<float>> out(channels, std::vector<float>(static_cast<std::size_t>(capacity)));
      std::vector<std::uint8_t*> targets(channels);
      for (int ch = 0; ch < channels; ++ch) targets[ch] = reinterpret_cast<std::uint8_t*>(out[ch].data());
      // Null input asks the resampler for the samples it has held back.
      const int produced = swr_convert(track.swr, targets.data(), capacity, nullptr, 0);
      for (int ch = 0; ch < channels && produced > 0; ++ch)
        track.planes[ch].insert(track.planes[ch].end(), out[ch].begin(), out[ch].begin() + produced);
    }
  }
  encodeFrames(true);
  avcodec_send_frame(track.audio.get(), nullptr);
  while (avcodec_receive_packet(track.audio.get(), track.packet.get()) == 0) {
    context_.write(track.packet.get());
    av_packet_unref(track.packet.get());
  }
}

// ---- Passthrough ----

void PassthroughStage::take(const WriterItem& item) {
  auto& track = context_.track;
  auto& muxer = context_.muxer;
  const auto& sample = *item.sample;
  if (!track.configured) {
    const auto description = hint_ ? hint_ : sample.formatDescription();
    if (!description) throw writeError("a passed-through sample has no format");
    {
      // The stream is filled in under the muxer's mutex; the block ends first so that
      // muxer.configured runs without this lock held.
      std::lock_guard lock(muxer.mutex);
      AVCodecParameters* p = track.stream->codecpar;
      p->codec_type = mediaType_ == kCMMediaType_Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
      p->codec_id = codecForSubtype(description->mediaSubType);
      if (p->codec_id == AV_CODEC_ID_NONE) throw writeError("samples of this format cannot be passed through");
      std::vector<std::uint8_t> extra;
      for (const char* atom : {"avcC", "hvcC", "vpcC"}) {
        auto it = description->extensionAtoms.find(atom);
        if (it != description->extensionAtoms.end()) extra = it->second;
      }
      // The magic cookie serves only when none of the three configuration atoms is present.
      if (extra.empty()) extra = description->magicCookie;
      if (!extra.empty()) {
        // FFmpeg frees extradata itself, so it must come from its allocator, and it expects zeroed
        // padding after the data.
        p->extradata = static_cast<std::uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(p->extradata, extra.data(), extra.size());
        p->extradata_size = static_cast<int>(extra.size());
      }
      if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
        p->width = description->dimensions.width;
        p->height = description->dimensions.height;
        if (p->codec_id == AV_CODEC_ID_HEVC) p->codec_tag = MKTAG('h', 'v', 'c', '1');
        setDisplayMatrix(track.stream, transform_);
      } else if (description->audioStreamBasicDescription) {
        p->sample_rate = static_cast<int>(description->audioStreamBasicDescription->mSampleRate);
        av_channel_layout_default(&p->ch_layout,
                                  std::max<int>(1, static_cast<int>(description->audioStreamBasicDescription->mChannelsPerFrame)));
        p->frame_size = static_cast<int>(description->audioStreamBasicDescription->mFramesPerPacket);
      }
      // An explicit scale wins, then that of the first sample's pts: a pts of 1001/30000 gives
      // 30000. A timescale of 1 would round to whole seconds, so it is passed over for 90000.
      const std::int32_t scale = mediaTimeScale_ > 0 ? mediaTimeScale_
                                 : CMTimeIsNumeric(item.pts) && item.pts.timescale > 1 ? item.pts.timescale
                                                                                        : 90000;
      // Kept on the track as well because FFmpeg may change the stream's own time base when the
      // header is written; the ticks below use this one.
      track.timeBase = AVRational{1, scale};
      track.stream->time_base = track.timeBase;
    }
    muxer.configured(track);
  }
  const WriterSession s = context_.session();
  AVPacket* packet = track.packet.get();
  av_packet_unref(packet);
  if (av_new_packet(packet, static_cast<int>(sample.dataBuffer().size())) < 0)
    throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  std::memcpy(packet->data, sample.dataBuffer().data(), sample.dataBuffer().size());
  // Times are relative to the session start: with a start of 2 s and a scale of 600, a pts of 2.5
  // s becomes 300, and earlier samples become negative.
  auto ticks = [&](const CMTime& t) {
    if (!CMTimeIsNumeric(t)) return std::int64_t(AV_NOPTS_VALUE);
    return CMTimeConvertScale(t - s.start, track.timeBase.den, CMTimeRoundingMethod::RoundHalfAwayFromZero).value;
  };
  packet->pts = ticks(sample.presentationTimeStamp());
  // Without a decode time the sample is taken to decode in presentation order.
  packet->dts = CMTimeIsNumeric(sample.decodeTimeStamp()) ? ticks(sample.decodeTimeStamp()) : packet->pts;
  if (CMTimeIsNumeric(sample.duration()))
    packet->duration = CMTimeConvertScale(sample.duration(), track.timeBase.den, CMTimeRoundingMethod::RoundHalfAwayFromZero).value;
  if (sample.isSync()) packet->flags |= AV_PKT_FLAG_KEY;
  context_.write(packet);
  av_packet_unref(packet);
}

}  // namespace platform
