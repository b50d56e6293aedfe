#include <atomic>
#include <cmath>
#include <cstring>
#include <future>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
}

#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/AssetWriter+Stages.h"

namespace platform {
namespace {

// Frames converted ahead of the one the encoder takes: enough to keep the encoder fed, few
// enough that the frames held stay a handful.
constexpr std::size_t kConversionsAhead = 3;

void configureVideoStream(AVStream* stream, const FFmpegVideoEncoder& encoder, const CGAffineTransform& t) {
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

// One frame's conversion: run by a pool worker, or by the input's thread itself when it needs the
// frame before a worker got to it (so a busy pool delays the writer but never stalls it).
struct VideoStage::Conversion {
  CMTime pts;
  std::shared_ptr<PixelBuffer> image;  // kept until encoded: the converted frame may be its pixels
  std::shared_ptr<EncoderInputConverter> converter;
  std::atomic<bool> claimed{false};
  std::promise<EncoderInputConverter::Frame> promise;
  std::future<EncoderInputConverter::Frame> result = promise.get_future();

  void runUnlessClaimed() {
    if (claimed.exchange(true)) return;
    try {
      promise.set_value(converter->convert(*image));
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  }
};

// Conversions not started yet are called off; the pool jobs of the others hold what they use.
VideoStage::~VideoStage() {
  for (const auto& conversion : pending_) conversion->claimed = true;
}

bool VideoStage::wantsMore() const { return pending_.size() < kConversionsAhead; }

// The encoder opens on the second frame (it learns the frame rate from the first step).
bool VideoStage::canEncode() const { return !pending_.empty() && (encoder_ || pending_.size() >= 2); }

void VideoStage::take(WriterItem item) {
  const WriterSession s = context_.session();
  if (CMTimeCompare(item.pts, s.start) < 0 || (CMTimeIsNumeric(s.end) && CMTimeCompare(item.pts, s.end) >= 0)) return;
  if (!converter_) {
    VideoOutputSettings sized = settings_;
    if (!sized.width) sized.width = item.image->width();
    if (!sized.height) sized.height = item.image->height();
    config_ = videoEncoderConfig(sized, item.image->colorTags());
    const EncoderInput planar{config_.width, config_.height, config_.pixelFormat, config_.matrix};
    config_.pixelFormat = encoderInputFormat(config_.encoder, config_.pixelFormat, planar, *item.image);
    converter_ = std::make_shared<EncoderInputConverter>(
        EncoderInput{config_.width, config_.height, config_.pixelFormat, config_.matrix});
  }
  auto conversion = std::make_shared<Conversion>();
  conversion->pts = item.pts;
  conversion->image = std::move(item.image);
  conversion->converter = converter_;
  pending_.push_back(conversion);
  WorkerPool::shared().post([conversion] { conversion->runUnlessClaimed(); });
}

void VideoStage::open() {
  std::int32_t scale = mediaTimeScale_;
  if (scale <= 0) {
    for (std::size_t i = 0; i < std::min<std::size_t>(2, pending_.size()); ++i)
      scale = std::max(scale, pending_[i]->pts.timescale);
    while (scale < 600) scale *= 10;
  }
  config_.timeBase = AVRational{1, scale};
  if (!config_.frameRate && pending_.size() >= 2) {
    const double step = CMTimeGetSeconds(pending_[1]->pts - pending_[0]->pts);
    if (step > 0) config_.frameRate = av_d2q(1.0 / step, 120000);
  }
  config_.globalHeader = (context_.muxer.context->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  encoder_ = std::make_unique<FFmpegVideoEncoder>(config_);
  context_.track.timeBase = config_.timeBase;
  {
    std::lock_guard lock(context_.muxer.mutex);
    configureVideoStream(context_.track.stream, *encoder_, transform_);
  }
  context_.muxer.configured(context_.track);
}

// Packets need their duration, or the muxer ends the track (and its edit list) one frame early.
void VideoStage::sink(AVPacket* packet) {
  if (packet->duration <= 0 && config_.frameRate) {
    const AVRational rate = *config_.frameRate;
    packet->duration = av_rescale_q(1, AVRational{rate.den, rate.num}, context_.track.timeBase);
  }
  context_.write(packet);
}

void VideoStage::encodeOldest() {
  if (!encoder_) open();
  const auto conversion = pending_.front();
  pending_.pop_front();
  conversion->runUnlessClaimed();
  auto frame = conversion->result.get();
  const WriterSession s = context_.session();
  const std::int64_t ticks =
      CMTimeConvertScale(conversion->pts - s.start, config_.timeBase.den, CMTimeRoundingMethod::RoundHalfAwayFromZero).value;
  if (ticks > lastPts_) {  // timestamps must rise
    lastPts_ = ticks;
    encoder_->encodeFrame(*frame.frame, ticks, false, [this](AVPacket* packet) { sink(packet); });
  }
  converter_->recycle(std::move(frame));
}

void VideoStage::finish() {
  while (!pending_.empty()) encodeOldest();
  if (encoder_) encoder_->flush([this](AVPacket* packet) { sink(packet); });
}

}  // namespace platform
