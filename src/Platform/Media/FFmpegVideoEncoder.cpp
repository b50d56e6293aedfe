#include "Platform/Media/FFmpegVideoEncoder.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <fmt/format.h>

#include "Platform/Media/BGRAToYUV420.h"
#include "Platform/Media/FFmpegColor.h"
#include "Platform/Media/MediaError.h"

namespace platform {
namespace {

unsigned be16(const std::vector<std::uint8_t>& b, std::size_t at) { return (unsigned(b[at]) << 8) | b[at + 1]; }
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) { return (std::uint32_t(be16(b, at)) << 16) | be16(b, at + 2); }

MediaError refused(const std::string& what) { return MediaError(MediaError::Kind::invalidArgument, what); }

bool isFullRangeFormat(FourCharCode format) {
  return format != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
         format != kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
}

bool isYCbCrFormat(FourCharCode format) {
  return format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
         format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
         format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
}

yuv420::Matrix lumaWeights(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return {0.2627, 0.0593};
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG: return {0.299, 0.114};
    default: return {0.2126, 0.0722};
  }
}

int swsSpace(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG: return SWS_CS_ITU601;
    default: return SWS_CS_ITU709;
  }
}

}  // namespace

int crfForQuality(double quality) {
  const double q = std::clamp(std::isfinite(quality) ? quality : 0.5, 0.0, 1.0);
  return static_cast<int>(std::lround(40.0 - 25.0 * q));
}

std::string masterDisplayParameter(const std::vector<std::uint8_t>& p) {
  if (p.size() != 24) return {};
  return fmt::format("G({},{})B({},{})R({},{})WP({},{})L({},{})", be16(p, 0), be16(p, 2), be16(p, 4), be16(p, 6),
                     be16(p, 8), be16(p, 10), be16(p, 12), be16(p, 14), be32(p, 16), be32(p, 20));
}

bool unpackMasteringDisplay(const std::vector<std::uint8_t>& p, AVMasteringDisplayMetadata* out) {
  if (p.size() != 24) return false;
  // The packing orders the primaries G, B, R; FFmpeg stores R, G, B.
  const int order[3] = {1, 2, 0};
  for (int i = 0; i < 3; ++i) {
    out->display_primaries[order[i]][0] = AVRational{static_cast<int>(be16(p, 4 * i)), 50000};
    out->display_primaries[order[i]][1] = AVRational{static_cast<int>(be16(p, 4 * i + 2)), 50000};
  }
  out->white_point[0] = AVRational{static_cast<int>(be16(p, 12)), 50000};
  out->white_point[1] = AVRational{static_cast<int>(be16(p, 14)), 50000};
  out->max_luminance = AVRational{static_cast<int>(std::min<std::uint32_t>(be32(p, 16), 0x7fffffff)), 10000};
  out->min_luminance = AVRational{static_cast<int>(std::min<std::uint32_t>(be32(p, 20), 0x7fffffff)), 10000};
  out->has_primaries = 1;
  out->has_luminance = 1;
  return true;
}

bool unpackContentLightLevel(const std::vector<std::uint8_t>& p, AVContentLightMetadata* out) {
  if (p.size() != 4) return false;
  out->MaxCLL = be16(p, 0);
  out->MaxFALL = be16(p, 2);
  return true;
}

VideoEncoderConfig videoEncoderConfig(const VideoOutputSettings& settings, const ColorTags& frameTags) {
  VideoEncoderConfig config;
  if (!settings.width || !settings.height || *settings.width < 16 || *settings.height < 16 || *settings.width > 8192 ||
      *settings.height > 8192)
    throw refused("video settings need a width and height between 16 and 8192");
  config.width = *settings.width;
  config.height = *settings.height;
  config.fourcc = settings.codec;
  const VideoCompressionProperties compression = settings.compressionProperties.value_or(VideoCompressionProperties{});
  const std::string profile = compression.profileLevel.value_or("");
  if (settings.codec == AVVideoCodecTypeH264) {
    if (!profile.empty() && profile != AVVideoProfileLevelH264HighAutoLevel) throw refused("unsupported H.264 profile " + profile);
    config.encoder = "libx264";
    config.profile = "high";
    config.pixelFormat = AV_PIX_FMT_YUV420P;
    config.preset = compression.encoderPreset.value_or("faster");
  } else if (settings.codec == AVVideoCodecTypeHEVC) {
    const bool main10 = profile == kVTProfileLevel_HEVC_Main10_AutoLevel;
    if (!profile.empty() && !main10 && profile != kVTProfileLevel_HEVC_Main_AutoLevel)
      throw refused("unsupported HEVC profile " + profile);
    config.encoder = "libx265";
    config.profile = main10 ? "main10" : "main";
    config.pixelFormat = main10 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    config.preset = compression.encoderPreset.value_or("fast");
  } else if (settings.codec == AVVideoCodecTypeAppleProRes422) {
    config.encoder = "prores_ks";
    config.proresProfile = 2;
    config.pixelFormat = AV_PIX_FMT_YUV422P10LE;
  } else if (settings.codec == AVVideoCodecTypeAppleProRes4444) {
    config.encoder = "prores_ks";
    config.proresProfile = 4;
    config.pixelFormat = AV_PIX_FMT_YUVA444P10LE;
  } else {
    throw refused("unsupported video codec \"" + settings.codec + "\"");
  }
  config.bitRate = compression.averageBitRate;
  if (compression.quality) config.crf = crfForQuality(*compression.quality);
  config.allowFrameReordering = compression.allowFrameReordering.value_or(true);
  config.maxKeyFrameInterval = compression.maxKeyFrameInterval;
  if (compression.expectedSourceFrameRate && *compression.expectedSourceFrameRate > 0)
    config.frameRate = av_d2q(*compression.expectedSourceFrameRate, 120000);
  const VideoColorProperties color = settings.colorProperties.value_or(VideoColorProperties{});
  config.primaries = colorPrimariesCode(color.colorPrimaries);
  config.transfer = transferFunctionCode(color.transferFunction);
  config.matrix = yCbCrMatrixCode(color.yCbCrMatrix);
  config.masteringDisplay = compression.masteringDisplayColorVolume ? compression.masteringDisplayColorVolume
                                                                    : frameTags.masteringDisplayColorVolume;
  config.contentLightLevel =
      compression.contentLightLevelInfo ? compression.contentLightLevelInfo : frameTags.contentLightLevelInfo;
  return config;
}

FFmpegVideoEncoder::FFmpegVideoEncoder(VideoEncoderConfig config)
    : config_(std::move(config)), frame_(makeFrame()), packet_(makePacket()) {
  const AVCodec* codec = avcodec_find_encoder_by_name(config_.encoder.c_str());
  if (!codec) throw refused("the encoder " + config_.encoder + " is not available");
  context_.reset(avcodec_alloc_context3(codec));
  if (!context_) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  AVCodecContext* c = context_.get();
  c->width = config_.width;
  c->height = config_.height;
  c->pix_fmt = config_.pixelFormat;
  c->time_base = config_.timeBase;
  if (config_.frameRate) c->framerate = *config_.frameRate;
  c->sample_aspect_ratio = AVRational{1, 1};
  c->color_primaries = config_.primaries;
  c->color_trc = config_.transfer;
  c->colorspace = config_.matrix;
  c->color_range = AVCOL_RANGE_MPEG;
  if (config_.globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (config_.bitRate) c->bit_rate = *config_.bitRate;
  if (config_.maxKeyFrameInterval && *config_.maxKeyFrameInterval > 0) c->gop_size = *config_.maxKeyFrameInterval;
  if (config_.threads > 0) c->thread_count = config_.threads;

  AVDictionary* options = nullptr;
  std::vector<std::string> params;
  if (config_.encoder == "libx264" || config_.encoder == "libx265") {
    av_dict_set(&options, "preset", config_.preset.c_str(), 0);
    av_dict_set(&options, "profile", config_.profile.c_str(), 0);
    if (config_.crf && !config_.bitRate) av_dict_set(&options, "crf", std::to_string(*config_.crf).c_str(), 0);
    if (!config_.allowFrameReordering) c->max_b_frames = 0;
  }
  if (config_.encoder == "libx264") {
    if (config_.boundedDelay) {
      c->thread_count = 4;
      params.push_back("rc-lookahead=8");
      params.push_back("sync-lookahead=0");
    }
    if (!params.empty()) {
      std::string joined;
      for (const auto& p : params) joined += (joined.empty() ? "" : ":") + p;
      av_dict_set(&options, "x264-params", joined.c_str(), 0);
    }
  } else if (config_.encoder == "libx265") {
    params.push_back("log-level=error");
    if (!config_.allowFrameReordering) params.push_back("bframes=0");
    if (config_.boundedDelay) {
      params.push_back("frame-threads=2");
      params.push_back("rc-lookahead=8");
    }
    if (config_.masteringDisplay || config_.contentLightLevel) params.push_back("hdr10=1");
    if (config_.masteringDisplay) {
      const auto value = masterDisplayParameter(*config_.masteringDisplay);
      if (value.empty()) throw refused("mastering display metadata must be 24 bytes");
      params.push_back("master-display=" + value);
    }
    if (config_.contentLightLevel) {
      AVContentLightMetadata light{};
      if (!unpackContentLightLevel(*config_.contentLightLevel, &light)) throw refused("content light level must be 4 bytes");
      params.push_back(fmt::format("max-cll={},{}", light.MaxCLL, light.MaxFALL));
    }
    std::string joined;
    for (const auto& p : params) joined += (joined.empty() ? "" : ":") + p;
    av_dict_set(&options, "x265-params", joined.c_str(), 0);
  } else {
    av_dict_set(&options, "profile", std::to_string(config_.proresProfile).c_str(), 0);
    if (config_.proresProfile == 4) av_dict_set(&options, "alpha_bits", "16", 0);
    av_dict_set(&options, "vendor", "apl0", 0);
  }
  const int status = avcodec_open2(c, codec, &options);
  av_dict_free(&options);
  if (status < 0) throw refused(fmt::format("the encoder {} refused {}×{}", config_.encoder, config_.width, config_.height));
}

FFmpegVideoEncoder::~FFmpegVideoEncoder() { sws_freeContext(sws_); }

bool FFmpegVideoEncoder::prepareScaler(const PixelBuffer& buffer) {
  const AVFrame* source = buffer.frame();
  if (!source || source->format < 0) return false;
  if (sws_ && source->format == swsFormat_ && buffer.width() == swsWidth_ && buffer.height() == swsHeight_) return true;
  sws_freeContext(sws_);
  sws_ = sws_alloc_context();
  if (!sws_) return false;
  av_opt_set_int(sws_, "srcw", buffer.width(), 0);
  av_opt_set_int(sws_, "srch", buffer.height(), 0);
  av_opt_set_int(sws_, "src_format", source->format, 0);
  av_opt_set_int(sws_, "dstw", config_.width, 0);
  av_opt_set_int(sws_, "dsth", config_.height, 0);
  av_opt_set_int(sws_, "dst_format", config_.pixelFormat, 0);
  av_opt_set_int(sws_, "sws_flags", SWS_BICUBIC, 0);
  av_opt_set_int(sws_, "threads", 0, 0);
  if (sws_init_context(sws_, nullptr, nullptr) < 0) {
    sws_freeContext(sws_);
    sws_ = nullptr;
    return false;
  }
  const ColorTags tags = buffer.colorTags();
  const AVColorSpace sourceMatrix =
      isYCbCrFormat(buffer.pixelFormatType()) && tags.yCbCrMatrix ? yCbCrMatrixCode(tags.yCbCrMatrix) : config_.matrix;
  const int sourceRange = isYCbCrFormat(buffer.pixelFormatType())
                              ? (isFullRangeFormat(buffer.pixelFormatType()) ? 1 : 0)
                              : 1;
  sws_setColorspaceDetails(sws_, sws_getCoefficients(swsSpace(sourceMatrix)), sourceRange,
                           sws_getCoefficients(swsSpace(config_.matrix)), 0, 0, 1 << 16, 1 << 16);
  swsFormat_ = source->format;
  swsWidth_ = buffer.width();
  swsHeight_ = buffer.height();
  return true;
}

void FFmpegVideoEncoder::encode(const PixelBuffer& buffer, std::int64_t pts, bool forceKeyFrame, const PacketSink& sink) {
  // Rendered frames, as most are, convert without the general scaler.
  const bool direct = buffer.pixelFormatType() == kCVPixelFormatType_32BGRA && config_.pixelFormat == AV_PIX_FMT_YUV420P &&
                      buffer.width() == config_.width && buffer.height() == config_.height && buffer.frame() != nullptr;
  if (!direct && !prepareScaler(buffer)) throw refused("the frame's pixel format cannot be encoded");
  // The encoder copies what it is given, so one frame's memory serves every frame (made writable
  // again should the encoder still hold it).
  if (!frame_->data[0] || frame_->format != config_.pixelFormat || frame_->width != config_.width ||
      frame_->height != config_.height) {
    av_frame_unref(frame_.get());
    frame_->format = config_.pixelFormat;
    frame_->width = config_.width;
    frame_->height = config_.height;
    if (av_frame_get_buffer(frame_.get(), 64) < 0) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  } else if (av_frame_make_writable(frame_.get()) < 0) {
    throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  }
  const AVFrame* source = buffer.frame();
  if (direct) {
    yuv420::fromBGRA(source->data[0], std::size_t(source->linesize[0]), config_.width, config_.height,
                     lumaWeights(config_.matrix),
                     {frame_->data[0], std::size_t(frame_->linesize[0]), frame_->data[1], std::size_t(frame_->linesize[1]),
                      frame_->data[2], std::size_t(frame_->linesize[2])});
  } else {
    sws_scale(sws_, source->data, source->linesize, 0, buffer.height(), frame_->data, frame_->linesize);
  }
  frame_->pts = pts;
  frame_->color_primaries = config_.primaries;
  frame_->color_trc = config_.transfer;
  frame_->colorspace = config_.matrix;
  frame_->color_range = AVCOL_RANGE_MPEG;
  frame_->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  frame_->key_frame = forceKeyFrame ? 1 : 0;
  const int status = avcodec_send_frame(context_.get(), frame_.get());
  if (status < 0) throw MediaError(MediaError::Kind::decodeFailed, "the encoder refused a frame");
  ++sent_;
  receive(sink);
}

void FFmpegVideoEncoder::flush(const PacketSink& sink) {
  avcodec_send_frame(context_.get(), nullptr);
  receive(sink);
}

void FFmpegVideoEncoder::receive(const PacketSink& sink) {
  for (;;) {
    const int status = avcodec_receive_packet(context_.get(), packet_.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
    if (status < 0) throw MediaError(MediaError::Kind::decodeFailed, "encoding failed");
    ++received_;
    sink(packet_.get());
    av_packet_unref(packet_.get());
  }
}

}  // namespace platform
