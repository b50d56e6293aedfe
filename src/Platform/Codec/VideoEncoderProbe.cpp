/*
 * Tries out a software encoder by really opening it: the codec type picks an encoder name, a
 * throwaway context gets the least setup needed to open, and the open result becomes the answer. A
 * missing encoder is reported before the size is looked at, so an unknown codec with a zero width
 * gives encoderMissing.
 */
#include "Platform/Codec/VideoEncoderProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <memory>

namespace platform {

VideoEncoderProbeResult probeVideoEncoder(FourCharCode codecType, std::int32_t width, std::int32_t height) {
  const char* name = codecType == makeFourCharCode("hvc1") ? "libx265"
                     : codecType == makeFourCharCode("avc1") ? "libx264"
                                                             : nullptr;
  const AVCodec* codec = name ? avcodec_find_encoder_by_name(name) : nullptr;
  if (!codec) return VideoEncoderProbeResult::encoderMissing;
  if (width < 1 || height < 1) return VideoEncoderProbeResult::refusedSize;

  // avcodec_free_context takes the address of a pointer, so the deleter passes that of its own
  // parameter. It runs on every return below.
  const auto freeContext = [](AVCodecContext* c) { avcodec_free_context(&c); };
  std::unique_ptr<AVCodecContext, decltype(freeContext)> context(avcodec_alloc_context3(codec), freeContext);
  if (!context) return VideoEncoderProbeResult::encoderMissing;
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  // An encoder needs a time base before it opens; the rate plays no part in the answer.
  context->time_base = AVRational{1, 30};
  context->framerate = AVRational{30, 1};
  context->thread_count = 1;  // the probe encodes nothing; no pools for it
  if (codecType == makeFourCharCode("hvc1")) {
    av_opt_set(context->priv_data, "x265-params", "log-level=none", 0);
  }
  const int opened = avcodec_open2(context.get(), codec, nullptr);
  return opened == 0 ? VideoEncoderProbeResult::opened : VideoEncoderProbeResult::refusedSize;
}

}  // namespace platform
