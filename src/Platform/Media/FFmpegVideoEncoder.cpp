/*
 * Turns output settings into an encoder configuration, then drives one libavcodec encoder with it,
 * H.264, HEVC or ProRes. Settings are checked and resolved once into a VideoEncoderConfig; the
 * constructor opens the codec from that, so later calls only move pictures and packets. Each
 * picture is converted to the encoder's pixel format, sent, and followed by a drain that hands
 * finished packets to the caller's sink. Encoders hold pictures back, so a packet may belong to an
 * earlier picture, and flush must come last to get the remainder out.
 */
#include "Platform/Media/FFmpegVideoEncoder.h"

#include <algorithm>
#include <climits>
#include <cmath>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <fmt/format.h>

#include "Platform/Concurrency/CpuAllowance.h"
#include "Platform/Media/FFmpegColor.h"
#include "Platform/Media/MediaError.h"

namespace platform {
namespace {

// Neither reader checks bounds: callers test the size of the whole block first.
unsigned be16(const std::vector<std::uint8_t>& b, std::size_t at) { return (unsigned(b[at]) << 8) | b[at + 1]; }
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) { return (std::uint32_t(be16(b, at)) << 16) | be16(b, at + 2); }

// Unusable settings throw invalidArgument; failures while encoding throw decodeFailed instead.
MediaError refused(const std::string& what) { return MediaError(MediaError::Kind::invalidArgument, what); }

}  // namespace

int crfForQuality(double quality) {
  const double q = std::clamp(std::isfinite(quality) ? quality : 0.5, 0.0, 1.0);
  return static_cast<int>(std::lround(40.0 - 25.0 * q));
}

// Writes the 24-byte block as x265's master-display text, with the integers unscaled: four pairs
// of 16-bit coordinates, then maximum and minimum luminance in 32 bits. The block already has the
// G, B, R order the text wants, so nothing is reordered. Any other size gives an empty string,
// which the constructor turns into an exception.
std::string masterDisplayParameter(const std::vector<std::uint8_t>& p) {
  if (p.size() != 24) return {};
  return fmt::format("G({},{})B({},{})R({},{})WP({},{})L({},{})", be16(p, 0), be16(p, 2), be16(p, 4), be16(p, 6),
                     be16(p, 8), be16(p, 10), be16(p, 12), be16(p, 14), be32(p, 16), be32(p, 20));
}

// Same block as above, as rationals: coordinates count in steps of 1/50000 and luminance in steps
// of 1/10000, so a stored 10000000 is 1000 cd/m². On a wrong size it returns false and leaves the
// output untouched.
bool unpackMasteringDisplay(const std::vector<std::uint8_t>& p, AVMasteringDisplayMetadata* out) {
  if (p.size() != 24) return false;
  // The packing orders the primaries G, B, R; FFmpeg stores R, G, B.
  const int order[3] = {1, 2, 0};
  // Entry i starts at byte 4i: green at 0 goes to slot 1, blue at 4 to slot 2, red at 8 to slot 0.
  for (int i = 0; i < 3; ++i) {
    out->display_primaries[order[i]][0] = AVRational{static_cast<int>(be16(p, 4 * i)), 50000};
    out->display_primaries[order[i]][1] = AVRational{static_cast<int>(be16(p, 4 * i + 2)), 50000};
  }
  out->white_point[0] = AVRational{static_cast<int>(be16(p, 12)), 50000};
  out->white_point[1] = AVRational{static_cast<int>(be16(p, 14)), 50000};
  // AVRational holds a signed int, so a 32-bit value above 0x7fffffff would turn negative without
  // the cap. The 16-bit coordinates always fit.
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

// Throws on a size, codec or profile it does not support, so a returned config names a known
// encoder with a matching pixel format. The lengths of the HDR blocks are not checked here; the
// constructor does that for x265.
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
    // An empty profile falls through to 8-bit Main. Main 10 must be asked for by name, and it
    // switches the profile and the pixel format together.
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
  // One thread per CPU the process may use. x264's own 1.5 per core adds a 1080p frame set
  // (some 20 MiB) per extra thread, and on a loaded machine the reel export ran 12-15 s slower
  // with them (the writer had the next frame ready throughout: the extra threads only wait on
  // each other); the encoders' own counts also take every core of the machine, pinned or not.
  config.threads = static_cast<int>(allowedCpuCount());
  // Bit rate and quality may both be set here; the constructor lets the bit rate win.
  config.bitRate = compression.averageBitRate;
  if (compression.quality) config.crf = crfForQuality(*compression.quality);
  config.allowFrameReordering = compression.allowFrameReordering.value_or(true);
  config.maxKeyFrameInterval = compression.maxKeyFrameInterval;
  // The denominator limit leaves room for the NTSC rates: 29.97002997 becomes 30000/1001.
  if (compression.expectedSourceFrameRate && *compression.expectedSourceFrameRate > 0)
    config.frameRate = av_d2q(*compression.expectedSourceFrameRate, 120000);
  // Colour tags come from the settings alone; the frame's tags only supply the HDR blocks below,
  // each one where the settings have none.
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

// The converter is built from config_, as the parameter has been moved from by then; config_ must
// therefore stay declared ahead of converter_ in the class.
FFmpegVideoEncoder::FFmpegVideoEncoder(VideoEncoderConfig config)
    : config_(std::move(config)),
      converter_(EncoderInput{config_.width, config_.height, config_.pixelFormat, config_.matrix}),
      packet_(makePacket()) {
  const AVCodec* codec = avcodec_find_encoder_by_name(config_.encoder.c_str());
  if (!codec) throw refused("the encoder " + config_.encoder + " is not available");
  context_.reset(avcodec_alloc_context3(codec));
  if (!context_) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  AVCodecContext* c = context_.get();
  c->width = config_.width;
  c->height = config_.height;
  c->pix_fmt = config_.pixelFormat;
  // Timestamps passed to encode and encodeFrame count in ticks of this time base.
  c->time_base = config_.timeBase;
  if (config_.frameRate) c->framerate = *config_.frameRate;
  c->sample_aspect_ratio = AVRational{1, 1};
  c->color_primaries = config_.primaries;
  c->color_trc = config_.transfer;
  c->colorspace = config_.matrix;
  c->color_range = AVCOL_RANGE_MPEG;
  // Puts the codec's parameter sets in the context's extradata rather than in the stream.
  if (config_.globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (config_.bitRate) {
    c->bit_rate = *config_.bitRate;
    // x264's average alone drifts over footage that grows more detailed as it goes (a cellular
    // pattern ran 28 % over in 10 s, a fractal zoom 16 % over 20 s): it learns late that frames
    // cost more. A buffer drained at the average rate holds every stretch to it. Two seconds of
    // it: with one, the frame threads' guesses of what is in flight left such footage 15 % short.
    if (config_.encoder == "libx264") {
      c->rc_max_rate = *config_.bitRate;
      // At 8 Mbit/s the buffer is 16 Mbit. The field is an int, hence the cap for very high rates.
      c->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(2 * *config_.bitRate, INT_MAX));
    }
  }
  if (config_.maxKeyFrameInterval && *config_.maxKeyFrameInterval > 0) c->gop_size = *config_.maxKeyFrameInterval;
  // x265 is given the size of its thread pool (below): a count on the context reaches it as more
  // than that and changes its pictures.
  if (config_.threads > 0 && config_.encoder != "libx265") c->thread_count = config_.threads;

  AVDictionary* options = nullptr;
  std::vector<std::string> params;
  if (config_.encoder == "libx264" || config_.encoder == "libx265") {
    av_dict_set(&options, "preset", config_.preset.c_str(), 0);
    av_dict_set(&options, "profile", config_.profile.c_str(), 0);
    // CRF and an average bit rate are rival rate controls, so quality applies only when no rate is
    // given.
    if (config_.crf && !config_.bitRate) av_dict_set(&options, "crf", std::to_string(*config_.crf).c_str(), 0);
    if (!config_.allowFrameReordering) c->max_b_frames = 0;
  }
  if (config_.encoder == "libx264") {
    // Fewer frame threads and a short lookahead limit how many pictures the encoder holds before
    // its first packet. The thread count set here replaces the one from the config.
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
    if (config_.threads > 0) params.push_back(fmt::format("pools={}", config_.threads));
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
      // The block is two big-endian 16-bit numbers: bytes 03 E8 01 90 give max-cll=1000,400.
      if (!unpackContentLightLevel(*config_.contentLightLevel, &light)) throw refused("content light level must be 4 bytes");
      params.push_back(fmt::format("max-cll={},{}", light.MaxCLL, light.MaxFALL));
    }
    std::string joined;
    for (const auto& p : params) joined += (joined.empty() ? "" : ":") + p;
    av_dict_set(&options, "x265-params", joined.c_str(), 0);
  } else {
    av_dict_set(&options, "profile", std::to_string(config_.proresProfile).c_str(), 0);
    // Of the two ProRes profiles chosen above, only 4444 has a pixel format with an alpha plane.
    if (config_.proresProfile == 4) av_dict_set(&options, "alpha_bits", "16", 0);
    av_dict_set(&options, "vendor", "apl0", 0);
  }
  const int status = avcodec_open2(c, codec, &options);
  // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed before the
  // status is tested, on success and failure alike.
  av_dict_free(&options);
  if (status < 0) throw refused(fmt::format("the encoder {} refused {}×{}", config_.encoder, config_.width, config_.height));
}

FFmpegVideoEncoder::~FFmpegVideoEncoder() = default;

// The converted picture is recycled only after encodeFrame has sent it and drained the encoder.
void FFmpegVideoEncoder::encode(const PixelBuffer& buffer, std::int64_t pts, bool forceKeyFrame, const PacketSink& sink) {
  auto converted = converter_.convert(buffer);
  encodeFrame(*converted.frame, pts, forceKeyFrame, sink);
  converter_.recycle(std::move(converted));
}

// Takes a picture already in the configured size and pixel format, and overwrites its timestamp,
// colour tags and picture type. After flush the encoder accepts no more pictures and this throws.
void FFmpegVideoEncoder::encodeFrame(AVFrame& frame, std::int64_t pts, bool forceKeyFrame, const PacketSink& sink) {
  frame.pts = pts;
  frame.color_primaries = config_.primaries;
  frame.color_trc = config_.transfer;
  frame.colorspace = config_.matrix;
  frame.color_range = AVCOL_RANGE_MPEG;
  // Set on every call: a type left from decoding or from an earlier use of the frame would
  // otherwise be taken as a request. NONE leaves the choice to the encoder.
  frame.pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  frame.key_frame = forceKeyFrame ? 1 : 0;
  const int status = avcodec_send_frame(context_.get(), &frame);
  if (status < 0) throw MediaError(MediaError::Kind::decodeFailed, "the encoder refused a frame");
  ++sent_;
  // Draining after each send leaves the encoder ready for input, so the next send is not turned
  // away with EAGAIN.
  receive(sink);
}

void FFmpegVideoEncoder::flush(const PacketSink& sink) {
  // A null frame marks the end of input; receive then runs until the encoder reports EOF.
  avcodec_send_frame(context_.get(), nullptr);
  receive(sink);
}

// Hands over packets until the encoder wants more input (EAGAIN) or is finished (EOF); both are
// normal ends. One packet object is reused throughout and unreferenced after each sink call, so a
// sink that keeps the data must take its own reference or copy.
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
