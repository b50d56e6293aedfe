#pragma once

// Inside the media layer only: a software video encoder (libx264, libx265, prores_ks) fed with
// pixel buffers, shared by the asset writer and the compression sessions.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mastering_display_metadata.h>
}

#include "Platform/Media/AssetWriterSettings.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/EncoderInputConverter.h"
#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform {

struct VideoEncoderConfig {
  std::string encoder;  // "libx264", "libx265", "prores_ks"
  std::string fourcc;   // "avc1", "hvc1", "apcn", "ap4h"
  int width = 0, height = 0;
  AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
  std::string profile;  // "high", "main", "main10"; ProRes by number
  int proresProfile = 2;
  AVRational timeBase{1, 600};
  std::optional<AVRational> frameRate;
  std::optional<std::int64_t> bitRate;
  std::optional<int> crf;
  std::string preset;
  bool allowFrameReordering = true;
  std::optional<int> maxKeyFrameInterval;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  std::optional<std::vector<std::uint8_t>> masteringDisplay;  // 24 bytes, platform packing
  std::optional<std::vector<std::uint8_t>> contentLightLevel; // 4 bytes
  bool globalHeader = true;
  // Keep the frames held inside the encoder well under 24 (threads and lookahead bounded).
  bool boundedDelay = false;
  int threads = 0;  // 0: the encoder's own choice
};

// The encoder for writer settings at a size. Throws MediaError (invalidArgument) for a codec
// or profile we do not encode. `frameTags` supplies the HDR metadata the settings leave out.
VideoEncoderConfig videoEncoderConfig(const VideoOutputSettings& settings, const ColorTags& frameTags);

// Quality 0…1 as a constant rate factor.
int crfForQuality(double quality);

class FFmpegVideoEncoder {
 public:
  using PacketSink = std::function<void(AVPacket* packet)>;

  // Opens the encoder; throws MediaError (invalidArgument when the encoder is missing or refuses
  // the configuration).
  explicit FFmpegVideoEncoder(VideoEncoderConfig config);
  ~FFmpegVideoEncoder();
  FFmpegVideoEncoder(const FFmpegVideoEncoder&) = delete;
  FFmpegVideoEncoder& operator=(const FFmpegVideoEncoder&) = delete;

  const VideoEncoderConfig& config() const { return config_; }
  const AVCodecContext* context() const { return context_.get(); }
  // The form `encodeFrame` takes.
  EncoderInput input() const { return {config_.width, config_.height, config_.pixelFormat, config_.matrix}; }
  // Converts the buffer (any supported format, scaled to the encoder's size) and encodes it at
  // `pts` (encoder time base); packets that come out go to the sink. Throws MediaError.
  void encode(const PixelBuffer& buffer, std::int64_t pts, bool forceKeyFrame, const PacketSink& sink);
  // Encodes a frame already in the encoder's form; the encoder has copied it when this returns.
  void encodeFrame(AVFrame& frame, std::int64_t pts, bool forceKeyFrame, const PacketSink& sink);
  // Drains every held frame; the encoder cannot take frames afterwards.
  void flush(const PacketSink& sink);
  // Frames sent minus frames that came out.
  std::int64_t framesInFlight() const { return sent_ - received_; }

 private:
  void receive(const PacketSink& sink);

  VideoEncoderConfig config_;
  CodecContextPtr context_;
  EncoderInputConverter converter_;
  PacketPtr packet_;
  std::int64_t sent_ = 0, received_ = 0;
};

// "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)" from the platform's 24-byte packing; empty when malformed.
std::string masterDisplayParameter(const std::vector<std::uint8_t>& packed);
// Side data for a stream or frame from the platform's packing; false when malformed.
bool unpackMasteringDisplay(const std::vector<std::uint8_t>& packed, AVMasteringDisplayMetadata* out);
bool unpackContentLightLevel(const std::vector<std::uint8_t>& packed, AVContentLightMetadata* out);

}  // namespace platform
