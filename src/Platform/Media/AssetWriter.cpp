#include "Platform/Media/AssetWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fmt/format.h>

#include "Platform/Media/FFmpegColor.h"
#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/FFmpegVideoEncoder.h"

namespace platform {
namespace {

MediaError writeError(const std::string& what) { return MediaError(MediaError::Kind::invalidArgument, what); }

bool isVideoSettings(const AssetWriterOutputSettings& s) { return std::holds_alternative<VideoOutputSettings>(s); }
bool isAudioSettings(const AssetWriterOutputSettings& s) { return std::holds_alternative<AudioEncoderSettings>(s); }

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

std::string randomSuffix() {
  std::random_device device;
  return fmt::format("{:08x}{:08x}", device(), device());
}

}  // namespace

// Everything FFmpeg knows about one input's track; used on the input's own thread, and by the
// muxer (under its lock) when it writes the header.
struct AssetWriterInput::Track {
  AVStream* stream = nullptr;
  bool configured = false;
  bool ended = false;
  AVRational timeBase{1, 600};
  // Video.
  std::unique_ptr<FFmpegVideoEncoder> video;
  std::vector<Item> early;
  std::int64_t lastPts = INT64_MIN;
  // Audio.
  CodecContextPtr audio;
  SwrContext* swr = nullptr;
  int swrRate = 0, swrChannels = 0;
  std::vector<std::vector<float>> planes;
  std::int64_t nextPts = 0;
  bool audioStarted = false;
  FramePtr audioFrame;
  PacketPtr packet;

  ~Track() { swr_free(&swr); }
};

struct AssetWriter::Muxer {
  std::mutex mutex;
  AVFormatContext* context = nullptr;
  int fd = -1;
  bool writeFailed = false;
  bool headerWritten = false;
  std::vector<AVPacket*> pending;
  std::vector<AssetWriterInput::Track*> tracks;

  ~Muxer() {
    for (auto* packet : pending) av_packet_free(&packet);
    if (context) {
      closeOutput();
      avformat_free_context(context);
    }
    if (fd >= 0) ::close(fd);
  }

  // FFmpeg writes through our own descriptor, never through a path it would interpret.
  static int writePacket(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<Muxer*>(opaque);
    int done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd, data + done, static_cast<std::size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        self->writeFailed = true;
        return AVERROR(EIO);
      }
      done += static_cast<int>(n);
    }
    return size;
  }
  static std::int64_t seekOutput(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Muxer*>(opaque);
    if (whence == AVSEEK_SIZE) {
      struct stat info {};
      return ::fstat(self->fd, &info) == 0 ? info.st_size : AVERROR(EIO);
    }
    const off_t position = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(EIO) : position;
  }

  void openOutput(int descriptor) {
    fd = descriptor;
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    if (!buffer) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
    context->pb = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &Muxer::writePacket, &Muxer::seekOutput);
    if (!context->pb) {
      av_free(buffer);
      throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
    }
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
  }

  // False when anything written was lost.
  bool closeOutput() {
    if (!context || !context->pb) return !writeFailed;
    avio_flush(context->pb);
    const bool ok = !writeFailed && context->pb->error >= 0;
    av_freep(&context->pb->buffer);
    avio_context_free(&context->pb);
    return ok;
  }

  bool allConfigured() const {
    return std::all_of(tracks.begin(), tracks.end(), [](const auto* t) { return t->configured; });
  }

  // Under the lock.
  void writeHeaderIfReady() {
    if (headerWritten || !allConfigured()) return;
    if (avformat_write_header(context, nullptr) < 0) throw writeError("the movie header could not be written");
    headerWritten = true;
    for (auto* packet : pending) {
      const int status = av_interleaved_write_frame(context, packet);
      av_packet_free(&packet);
      if (status < 0) throw writeError("writing the movie failed");
    }
    pending.clear();
  }

  void write(AssetWriterInput::Track& track, AVPacket* source, AVRational from) {
    AVPacket* packet = av_packet_clone(source);
    if (!packet) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
    packet->stream_index = track.stream->index;
    av_packet_rescale_ts(packet, from, track.stream->time_base);
    std::lock_guard lock(mutex);
    writeHeaderIfReady();
    if (!headerWritten) {
      pending.push_back(packet);
      return;
    }
    const int status = av_interleaved_write_frame(context, packet);
    av_packet_free(&packet);
    if (status < 0) throw writeError("writing the movie failed");
  }
};

// ---- Inputs ----

std::shared_ptr<AssetWriterInput> AssetWriterInput::make(FourCharCode mediaType, AssetWriterOutputSettings outputSettings,
                                                         std::shared_ptr<const FormatDescription> sourceFormatHint) {
  if (mediaType != kCMMediaType_Video && mediaType != kCMMediaType_Audio) return nullptr;
  if (mediaType == kCMMediaType_Video && isAudioSettings(outputSettings)) return nullptr;
  if (mediaType == kCMMediaType_Audio && isVideoSettings(outputSettings)) return nullptr;
  if (const auto* audio = std::get_if<AudioEncoderSettings>(&outputSettings)) {
    if (audio->formatID != kAudioFormatMPEG4AAC) return nullptr;
    const int channels = audio->numberOfChannels.value_or(2);
    const double rate = audio->sampleRate.value_or(48000);
    if (channels < 1 || channels > 8 || !(rate >= 8000 && rate <= 96000)) return nullptr;
  }
  return std::shared_ptr<AssetWriterInput>(
      new AssetWriterInput(mediaType, std::move(outputSettings), std::move(sourceFormatHint)));
}

AssetWriterInput::AssetWriterInput(FourCharCode mediaType, AssetWriterOutputSettings settings,
                                   std::shared_ptr<const FormatDescription> hint)
    : mediaType_(mediaType), settings_(std::move(settings)), hint_(std::move(hint)), track_(std::make_unique<Track>()) {
  capacity_ = isVideoSettings(settings_) ? 3 : isAudioSettings(settings_) ? 8 : 32;
  track_->packet = makePacket();
}

AssetWriterInput::~AssetWriterInput() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
  }
}

bool AssetWriterInput::isReadyForMoreMediaData() const {
  auto writer = writer_.lock();
  if (!writer || writer->status() != AssetWriterStatus::writing) return false;
  double last = 0;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || stopped_ || queue_.size() >= capacity_) return false;
    last = lastSeconds_;
  }
  // An input far ahead of the slowest one waits, so the movie interleaves; the slowest is
  // always ready, or drains feeding each other would stall.
  return last - writer->slowestOpenInputSeconds(this) < 1.0;
}

void AssetWriterInput::requestMediaDataWhenReady(std::shared_ptr<Executor> queue, std::function<void()> block) {
  {
    std::lock_guard lock(mutex_);
    requestQueue_ = std::move(queue);
    requestBlock_ = std::move(block);
  }
  schedule();
}

void AssetWriterInput::schedule() {
  std::shared_ptr<Executor> queue;
  {
    std::lock_guard lock(mutex_);
    if (!requestQueue_ || !requestBlock_ || requestScheduled_ || finished_ || stopped_) return;
    requestScheduled_ = true;
    queue = requestQueue_;
  }
  std::weak_ptr<AssetWriterInput> weak = weak_from_this();
  queue->post([weak] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void()> block;
    {
      std::lock_guard lock(self->mutex_);
      self->requestScheduled_ = false;
      if (self->finished_ || self->stopped_) return;
      block = self->requestBlock_;
    }
    if (self->isReadyForMoreMediaData()) block();
    if (self->isReadyForMoreMediaData()) self->schedule();
  });
}

bool AssetWriterInput::append(const std::shared_ptr<SampleBuffer>& sample) {
  if (!sample) return false;
  return appendItem(sample, sample->imageBuffer(), sample->presentationTimeStamp());
}

bool AssetWriterInput::appendItem(std::shared_ptr<SampleBuffer> sample, std::shared_ptr<PixelBuffer> image, CMTime pts) {
  auto writer = writer_.lock();
  if (!writer || writer->status() != AssetWriterStatus::writing) return false;
  if (isVideoSettings(settings_) && !image) return false;
  if (isAudioSettings(settings_) && (!sample || !sample->formatDescription() ||
                                      !sample->formatDescription()->audioStreamBasicDescription ||
                                      sample->formatDescription()->mediaSubType != kAudioFormatLinearPCM))
    return false;
  if (std::holds_alternative<std::monostate>(settings_) && (!sample || sample->dataBuffer().empty())) return false;
  double end = CMTimeGetSeconds(pts);
  if (sample && CMTimeIsNumeric(sample->duration())) end += CMTimeGetSeconds(sample->duration());
  {
    std::lock_guard lock(mutex_);
    if (finished_ || stopped_) return false;
    queue_.push_back(Item{std::move(sample), std::move(image), pts});
    lastSeconds_ = std::max(lastSeconds_, end);
    wake_.notify_all();
  }
  writer->inputProgressed();
  return true;
}

void AssetWriterInput::markAsFinished() {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    wake_.notify_all();
  }
  if (auto writer = writer_.lock()) writer->inputProgressed();
}

// ---- Per-kind processing on the input's thread ----

namespace {

struct Session {
  CMTime start;
  CMTime end;
};

// The track matrix: a, b, c, d, tx, ty in 16.16, the last column in 2.30.
void setDisplayMatrix(AVStream* stream, const CGAffineTransform& t) {
  if (t == CGAffineTransformIdentity) return;
  auto* matrix = reinterpret_cast<std::int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * 4));
  if (!matrix) return;
  const double values[9] = {t.a, t.b, 0, t.c, t.d, 0, t.tx, t.ty, 1};
  for (int i = 0; i < 9; ++i) {
    const bool fraction = i == 2 || i == 5 || i == 8;
    matrix[i] = static_cast<std::int32_t>(std::lround(values[i] * (fraction ? (1 << 30) : (1 << 16))));
  }
}

void configureVideoStream(AssetWriterInput::Track& track, const FFmpegVideoEncoder& encoder, const CGAffineTransform& t) {
  AVStream* stream = track.stream;
  avcodec_parameters_from_context(stream->codecpar, encoder.context());
  stream->time_base = encoder.context()->time_base;
  if (encoder.config().encoder == "libx265") stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  if (encoder.config().masteringDisplay) {
    auto* data = reinterpret_cast<AVMasteringDisplayMetadata*>(
        av_stream_new_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof(AVMasteringDisplayMetadata)));
    if (data) {
      std::memset(data, 0, sizeof *data);
      unpackMasteringDisplay(*encoder.config().masteringDisplay, data);
    }
  }
  if (encoder.config().contentLightLevel) {
    auto* data = reinterpret_cast<AVContentLightMetadata*>(
        av_stream_new_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)));
    if (data) unpackContentLightLevel(*encoder.config().contentLightLevel, data);
  }
  setDisplayMatrix(stream, t);
}

}  // namespace

void AssetWriterInput::run() {
  // The writer joins this thread before it goes away; a strong reference here would keep a
  // writer that was dropped unfinished alive forever.
  AssetWriter* writer = nullptr;
  {
    auto owner = writer_.lock();
    if (!owner) return;
    writer = owner.get();
  }
  AssetWriter::Muxer& muxer = *writer->muxer_;
  Track& track = *track_;
  auto session = [&] {
    std::lock_guard lock(writer->mutex_);
    return Session{CMTimeIsNumeric(writer->sessionStart_) ? writer->sessionStart_ : kCMTimeZero, writer->sessionEnd_};
  };
  auto configured = [&] {
    std::lock_guard lock(muxer.mutex);
    track.configured = true;
    muxer.writeHeaderIfReady();
  };

  auto openVideo = [&] {
    const auto& settings = std::get<VideoOutputSettings>(settings_);
    VideoOutputSettings sized = settings;
    const auto& first = track.early.front();
    if (!sized.width) sized.width = first.image->width();
    if (!sized.height) sized.height = first.image->height();
    VideoEncoderConfig config = videoEncoderConfig(sized, first.image->colorTags());
    std::int32_t scale = mediaTimeScale;
    if (scale <= 0) {
      for (const auto& item : track.early) scale = std::max(scale, item.pts.timescale);
      while (scale < 600) scale *= 10;
    }
    config.timeBase = AVRational{1, scale};
    if (!config.frameRate && track.early.size() >= 2) {
      const double step = CMTimeGetSeconds(track.early[1].pts - track.early[0].pts);
      if (step > 0) config.frameRate = av_d2q(1.0 / step, 120000);
    }
    config.globalHeader = (muxer.context->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    track.video = std::make_unique<FFmpegVideoEncoder>(config);
    track.timeBase = config.timeBase;
    {
      std::lock_guard lock(muxer.mutex);
      configureVideoStream(track, *track.video, transform);
    }
    configured();
  };
  // Packets need their duration, or the muxer ends the track (and its edit list) one frame early.
  auto sinkVideo = [&](AVPacket* packet) {
    if (packet->duration <= 0 && track.video->config().frameRate) {
      const AVRational rate = *track.video->config().frameRate;
      packet->duration = av_rescale_q(1, AVRational{rate.den, rate.num}, track.timeBase);
    }
    muxer.write(track, packet, track.timeBase);
  };
  auto encodeVideo = [&](const Item& item) {
    const Session s = session();
    const std::int64_t ticks =
        CMTimeConvertScale(item.pts - s.start, track.timeBase.den, CMTimeRoundingMethod::RoundHalfAwayFromZero).value;
    if (ticks <= track.lastPts) return;  // timestamps must rise
    track.lastPts = ticks;
    track.video->encode(*item.image, ticks, false, sinkVideo);
  };

  auto sinkAudio = [&](AVPacket* packet) { muxer.write(track, packet, track.timeBase); };
  auto encodeAudioFrames = [&](bool final) {
    AVCodecContext* c = track.audio.get();
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    for (;;) {
      const std::size_t available = track.planes.empty() ? 0 : track.planes[0].size();
      if (available == 0 || (!final && available < static_cast<std::size_t>(frameSize))) break;
      const int n = static_cast<int>(std::min<std::size_t>(available, frameSize));
      AVFrame* frame = track.audioFrame.get();
      av_frame_unref(frame);
      frame->format = c->sample_fmt;
      frame->sample_rate = c->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
      frame->nb_samples = n;
      if (av_frame_get_buffer(frame, 0) < 0) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
      for (std::size_t ch = 0; ch < track.planes.size(); ++ch) {
        std::memcpy(frame->data[ch], track.planes[ch].data(), static_cast<std::size_t>(n) * sizeof(float));
        track.planes[ch].erase(track.planes[ch].begin(), track.planes[ch].begin() + n);
      }
      frame->pts = track.nextPts;
      track.nextPts += n;
      if (avcodec_send_frame(c, frame) < 0) throw MediaError(MediaError::Kind::decodeFailed, "the AAC encoder refused audio");
      while (avcodec_receive_packet(c, track.packet.get()) == 0) {
        sinkAudio(track.packet.get());
        av_packet_unref(track.packet.get());
      }
    }
  };
  auto encodeAudio = [&](const Item& item) {
    const auto& asbd = *item.sample->formatDescription()->audioStreamBasicDescription;
    const int inRate = static_cast<int>(asbd.mSampleRate);
    const int inChannels = static_cast<int>(asbd.mChannelsPerFrame);
    if (inRate <= 0 || inChannels <= 0) throw writeError("audio without a rate or channel count");
    const auto& bytes = item.sample->dataBuffer();
    std::int64_t frames = static_cast<std::int64_t>(bytes.size() / (4 * static_cast<std::size_t>(inChannels)));
    std::int64_t from = 0;
    const Session s = session();
    if (CMTimeIsNumeric(item.pts)) {
      const double begin = CMTimeGetSeconds(item.pts);
      if (!track.audioStarted) {
        const double skip = (CMTimeGetSeconds(s.start) - begin) * inRate;
        if (skip > 0) from = std::min<std::int64_t>(frames, std::llround(skip));
      }
      if (CMTimeIsNumeric(s.end)) {
        const double keep = (CMTimeGetSeconds(s.end) - begin) * inRate;
        frames = std::clamp<std::int64_t>(std::llround(keep), 0, frames);
      }
    }
    if (frames <= from) return;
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
    encodeAudioFrames(false);
  };
  auto flushAudio = [&] {
    if (track.swr) {
      const int channels = track.audio->ch_layout.nb_channels;
      const int capacity = swr_get_out_samples(track.swr, 0);
      if (capacity > 0) {
        std::vector<std::vector<float>> out(channels, std::vector<float>(static_cast<std::size_t>(capacity)));
        std::vector<std::uint8_t*> targets(channels);
        for (int ch = 0; ch < channels; ++ch) targets[ch] = reinterpret_cast<std::uint8_t*>(out[ch].data());
        const int produced = swr_convert(track.swr, targets.data(), capacity, nullptr, 0);
        for (int ch = 0; ch < channels && produced > 0; ++ch)
          track.planes[ch].insert(track.planes[ch].end(), out[ch].begin(), out[ch].begin() + produced);
      }
    }
    encodeAudioFrames(true);
    avcodec_send_frame(track.audio.get(), nullptr);
    while (avcodec_receive_packet(track.audio.get(), track.packet.get()) == 0) {
      sinkAudio(track.packet.get());
      av_packet_unref(track.packet.get());
    }
  };

  auto passThrough = [&](const Item& item) {
    const auto& sample = *item.sample;
    if (!track.configured) {
      const auto description = hint_ ? hint_ : sample.formatDescription();
      if (!description) throw writeError("a passed-through sample has no format");
      {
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
        if (extra.empty()) extra = description->magicCookie;
        if (!extra.empty()) {
          p->extradata = static_cast<std::uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
          std::memcpy(p->extradata, extra.data(), extra.size());
          p->extradata_size = static_cast<int>(extra.size());
        }
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
          p->width = description->dimensions.width;
          p->height = description->dimensions.height;
          if (p->codec_id == AV_CODEC_ID_HEVC) p->codec_tag = MKTAG('h', 'v', 'c', '1');
          setDisplayMatrix(track.stream, transform);
        } else if (description->audioStreamBasicDescription) {
          p->sample_rate = static_cast<int>(description->audioStreamBasicDescription->mSampleRate);
          av_channel_layout_default(&p->ch_layout,
                                    std::max<int>(1, static_cast<int>(description->audioStreamBasicDescription->mChannelsPerFrame)));
          p->frame_size = static_cast<int>(description->audioStreamBasicDescription->mFramesPerPacket);
        }
        const std::int32_t scale = mediaTimeScale > 0 ? mediaTimeScale
                                   : CMTimeIsNumeric(item.pts) && item.pts.timescale > 1 ? item.pts.timescale
                                                                                          : 90000;
        track.timeBase = AVRational{1, scale};
        track.stream->time_base = track.timeBase;
      }
      configured();
    }
    const Session s = session();
    AVPacket* packet = track.packet.get();
    av_packet_unref(packet);
    if (av_new_packet(packet, static_cast<int>(sample.dataBuffer().size())) < 0)
      throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
    std::memcpy(packet->data, sample.dataBuffer().data(), sample.dataBuffer().size());
    auto ticks = [&](const CMTime& t) {
      if (!CMTimeIsNumeric(t)) return std::int64_t(AV_NOPTS_VALUE);
      return CMTimeConvertScale(t - s.start, track.timeBase.den, CMTimeRoundingMethod::RoundHalfAwayFromZero).value;
    };
    packet->pts = ticks(sample.presentationTimeStamp());
    packet->dts = CMTimeIsNumeric(sample.decodeTimeStamp()) ? ticks(sample.decodeTimeStamp()) : packet->pts;
    if (CMTimeIsNumeric(sample.duration()))
      packet->duration = CMTimeConvertScale(sample.duration(), track.timeBase.den, CMTimeRoundingMethod::RoundHalfAwayFromZero).value;
    if (sample.isSync()) packet->flags |= AV_PKT_FLAG_KEY;
    muxer.write(track, packet, track.timeBase);
    av_packet_unref(packet);
  };

  try {
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopped_ || finished_ || !queue_.empty(); });
        if (stopped_) return;
        if (queue_.empty()) break;  // finished and drained
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      writer->inputProgressed();
      if (isVideoSettings(settings_)) {
        const Session s = session();
        if (CMTimeCompare(item.pts, s.start) < 0 || (CMTimeIsNumeric(s.end) && CMTimeCompare(item.pts, s.end) >= 0))
          continue;
        if (!track.video) {
          track.early.push_back(std::move(item));
          if (track.early.size() < 2) continue;
          openVideo();
          for (const auto& early : track.early) encodeVideo(early);
          track.early.clear();
        } else {
          encodeVideo(item);
        }
      } else if (isAudioSettings(settings_)) {
        encodeAudio(item);
      } else {
        passThrough(item);
      }
    }
    // Finished: drain what the encoders hold.
    if (isVideoSettings(settings_)) {
      if (!track.video && !track.early.empty()) {
        openVideo();
        for (const auto& early : track.early) encodeVideo(early);
        track.early.clear();
      }
      if (track.video) track.video->flush(sinkVideo);
    } else if (isAudioSettings(settings_)) {
      flushAudio();
    }
  } catch (const MediaError& error) {
    writer->fail(error);
  } catch (const std::exception& error) {
    writer->fail(MediaError(MediaError::Kind::decodeFailed, error.what()));
  }
  track.ended = true;
}

// ---- Adaptor ----

std::shared_ptr<AssetWriterInputPixelBufferAdaptor> AssetWriterInputPixelBufferAdaptor::make(
    std::shared_ptr<AssetWriterInput> input, PixelBufferAttributes sourcePixelBufferAttributes) {
  if (!input || input->mediaType() != kCMMediaType_Video) return nullptr;
  return std::shared_ptr<AssetWriterInputPixelBufferAdaptor>(
      new AssetWriterInputPixelBufferAdaptor(std::move(input), std::move(sourcePixelBufferAttributes)));
}

std::shared_ptr<PixelBufferPool> AssetWriterInputPixelBufferAdaptor::pixelBufferPool() {
  auto writer = input_->writer_.lock();
  if (!writer || writer->status() != AssetWriterStatus::writing) return nullptr;
  std::lock_guard lock(mutex_);
  if (!pool_) pool_ = PixelBufferPool::create(attributes_);
  return pool_;
}

bool AssetWriterInputPixelBufferAdaptor::appendPixelBuffer(const std::shared_ptr<PixelBuffer>& buffer,
                                                           const CMTime& presentationTime) {
  if (!buffer || !CMTimeIsNumeric(presentationTime)) return false;
  return input_->appendItem(nullptr, buffer, presentationTime);
}

// ---- Writer ----

std::shared_ptr<AssetWriter> AssetWriter::make(std::filesystem::path outputURL, std::string fileType) {
  if (fileType != AVFileTypeQuickTimeMovie && fileType != AVFileTypeMPEG4)
    throw writeError("unsupported file type " + fileType);
  std::error_code ec;
  if (std::filesystem::symlink_status(outputURL, ec).type() != std::filesystem::file_type::not_found)
    throw writeError("a file already exists at " + outputURL.string());
  const auto folder = outputURL.has_parent_path() ? outputURL.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, ec))
    throw MediaError(MediaError::Kind::fileNotFound, "no folder " + folder.string());
  auto staging = folder / ("." + outputURL.filename().string() + "." + randomSuffix() + ".partial");
  return std::shared_ptr<AssetWriter>(new AssetWriter(std::move(outputURL), std::move(fileType), std::move(staging)));
}

AssetWriter::AssetWriter(std::filesystem::path url, std::string fileType, std::filesystem::path staging)
    : url_(std::move(url)), fileType_(std::move(fileType)), staging_(std::move(staging)) {}

AssetWriter::~AssetWriter() {
  if (finisher_.joinable()) {
    if (finisher_.get_id() == std::this_thread::get_id()) finisher_.detach();
    else finisher_.join();
  }
  if (status() == AssetWriterStatus::writing) cancelWriting();
  stopInputs();
}

bool AssetWriter::canAddInput(const AssetWriterInput& input) const {
  std::lock_guard lock(mutex_);
  if (status_ != AssetWriterStatus::unknown) return false;
  if (std::any_of(inputs_.begin(), inputs_.end(), [&](const auto& i) { return i.get() == &input; })) return false;
  if (!input.writer_.expired()) return false;
  if (const auto* video = std::get_if<VideoOutputSettings>(&input.outputSettings())) {
    const bool prores = video->codec == AVVideoCodecTypeAppleProRes422 || video->codec == AVVideoCodecTypeAppleProRes4444;
    if (prores && fileType_ != AVFileTypeQuickTimeMovie) return false;
    if (!prores && video->codec != AVVideoCodecTypeH264 && video->codec != AVVideoCodecTypeHEVC) return false;
  }
  return true;
}

void AssetWriter::addInput(std::shared_ptr<AssetWriterInput> input) {
  if (!input || !canAddInput(*input)) throw writeError("the writer cannot take this input");
  std::lock_guard lock(mutex_);
  input->writer_ = weak_from_this();
  inputs_.push_back(std::move(input));
}

bool AssetWriter::startWriting() {
  {
    std::lock_guard lock(mutex_);
    if (status_ != AssetWriterStatus::unknown) return false;
  }
  try {
    auto muxer = std::make_unique<Muxer>();
    const char* format = fileType_ == AVFileTypeMPEG4 ? "mp4" : "mov";
    if (avformat_alloc_output_context2(&muxer->context, nullptr, format, nullptr) < 0 || !muxer->context)
      throw writeError("cannot make a movie writer");
    // Created exclusively and never followed through a link.
    const int fd = ::open(staging_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw MediaError(MediaError::Kind::fileNotFound, "cannot create " + staging_.string());
    muxer->openOutput(fd);
    if (movieTimeScale > 0) av_opt_set_int(muxer->context->priv_data, "movie_timescale", movieTimeScale, 0);
    // Without it the muxer doubles a video timescale until it reaches 10000.
    for (const auto& input : inputs_)
      if (input->mediaType() == kCMMediaType_Video && input->mediaTimeScale > 0)
        av_opt_set_int(muxer->context->priv_data, "video_track_timescale", input->mediaTimeScale, 0);
    for (const auto& input : inputs_) {
      auto& track = *input->track_;
      track.stream = avformat_new_stream(muxer->context, nullptr);
      if (!track.stream) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
      muxer->tracks.push_back(&track);
      if (const auto* audio = std::get_if<AudioEncoderSettings>(&input->outputSettings())) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) throw writeError("no AAC encoder");
        track.audio.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = track.audio.get();
        c->sample_rate = static_cast<int>(audio->sampleRate.value_or(48000));
        av_channel_layout_default(&c->ch_layout, audio->numberOfChannels.value_or(2));
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->bit_rate = audio->encoderBitRate.value_or(192000);
        c->time_base = AVRational{1, c->sample_rate};
        if (muxer->context->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(c, codec, nullptr) < 0) throw writeError("the AAC encoder refused the settings");
        avcodec_parameters_from_context(track.stream->codecpar, c);
        track.timeBase = c->time_base;
        track.stream->time_base = c->time_base;
        track.planes.assign(static_cast<std::size_t>(c->ch_layout.nb_channels), {});
        track.audioFrame = makeFrame();
        track.configured = true;
      }
    }
    {
      std::lock_guard lock(mutex_);
      muxer_ = std::move(muxer);
      status_ = AssetWriterStatus::writing;
    }
    for (const auto& input : inputs_) input->thread_ = std::thread([raw = input.get()] { raw->run(); });
    return true;
  } catch (const MediaError& error) {
    std::error_code ec;
    std::filesystem::remove(staging_, ec);
    std::lock_guard lock(mutex_);
    status_ = AssetWriterStatus::failed;
    error_ = error;
    return false;
  }
}

void AssetWriter::startSessionAtSourceTime(const CMTime& startTime) {
  std::lock_guard lock(mutex_);
  if (!CMTimeIsNumeric(sessionStart_)) sessionStart_ = startTime;
}

void AssetWriter::endSessionAtSourceTime(const CMTime& endTime) {
  std::lock_guard lock(mutex_);
  sessionEnd_ = endTime;
}

AssetWriterStatus AssetWriter::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<MediaError> AssetWriter::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void AssetWriter::fail(const MediaError& error) {
  {
    std::lock_guard lock(mutex_);
    if (status_ != AssetWriterStatus::writing) return;
    status_ = AssetWriterStatus::failed;
    error_ = error;
  }
  inputProgressed();
}

double AssetWriter::slowestOpenInputSeconds(const AssetWriterInput* except) const {
  double slowest = 1e300;
  for (const auto& input : inputs_) {
    if (input.get() == except) continue;
    std::lock_guard lock(input->mutex_);
    if (input->finished_) continue;
    slowest = std::min(slowest, input->lastSeconds_);
  }
  return slowest;
}

void AssetWriter::inputProgressed() {
  for (const auto& input : inputs_) input->schedule();
}

void AssetWriter::stopInputs() {
  for (const auto& input : inputs_) {
    {
      std::lock_guard lock(input->mutex_);
      input->stopped_ = true;
      input->wake_.notify_all();
    }
    if (input->thread_.joinable() && input->thread_.get_id() != std::this_thread::get_id()) input->thread_.join();
  }
}

void AssetWriter::finishWriting(std::function<void()> completion) {
  if (status() != AssetWriterStatus::writing) {
    if (completion) std::thread(std::move(completion)).detach();
    return;
  }
  auto self = shared_from_this();
  auto work = [self, completion = std::move(completion)] {
    for (const auto& input : self->inputs_) input->markAsFinished();
    for (const auto& input : self->inputs_)
      if (input->thread_.joinable()) input->thread_.join();
    std::optional<MediaError> failure;
    if (self->status() == AssetWriterStatus::writing) {
      try {
        auto& muxer = *self->muxer_;
        std::lock_guard lock(muxer.mutex);
        for (auto* track : muxer.tracks)
          if (!track->configured) throw writeError("an input received no samples");
        muxer.writeHeaderIfReady();
        if (av_write_trailer(muxer.context) < 0) throw writeError("the movie could not be finished");
        if (!muxer.closeOutput() || ::fsync(muxer.fd) != 0) throw writeError("the movie could not be written completely");
        // Published without replacing a file that appeared at the destination meanwhile.
        if (::renameat2(AT_FDCWD, self->staging_.c_str(), AT_FDCWD, self->url_.c_str(), RENAME_NOREPLACE) != 0)
          throw writeError(std::string("the movie could not be moved into place: ") + std::strerror(errno));
      } catch (const MediaError& error) {
        failure = error;
      }
    }
    {
      std::lock_guard lock(self->mutex_);
      if (self->status_ == AssetWriterStatus::writing) {
        if (failure) {
          self->status_ = AssetWriterStatus::failed;
          self->error_ = failure;
        } else {
          self->status_ = AssetWriterStatus::completed;
        }
      }
    }
    if (self->status() != AssetWriterStatus::completed) {
      std::error_code ec;
      std::filesystem::remove(self->staging_, ec);
    }
    if (completion) completion();
  };
  std::lock_guard lock(mutex_);
  if (finisher_.joinable()) return;
  finisher_ = std::thread(std::move(work));
}

void AssetWriter::cancelWriting() {
  {
    std::lock_guard lock(mutex_);
    if (status_ != AssetWriterStatus::writing && status_ != AssetWriterStatus::failed) return;
    if (status_ == AssetWriterStatus::writing) status_ = AssetWriterStatus::cancelled;
  }
  stopInputs();
  std::error_code ec;
  std::filesystem::remove(staging_, ec);
}

}  // namespace platform
