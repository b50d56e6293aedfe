#pragma once

// Inside the media layer only: pixel buffers turned into the frames a video encoder takes (its
// pixel format, size and matrix). Thread-safe, so the frames of one stream convert in parallel
// off the thread that feeds the encoder; only the general scaler is shared under a lock.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/PixelBuffer.h"

struct SwsContext;

namespace platform {

struct EncoderInput {
  int width = 0, height = 0;
  AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
};

class EncoderInputConverter {
 public:
  explicit EncoderInputConverter(EncoderInput target) : target_(target) {}
  ~EncoderInputConverter();
  EncoderInputConverter(const EncoderInputConverter&) = delete;
  EncoderInputConverter& operator=(const EncoderInputConverter&) = delete;

  const EncoderInput& target() const { return target_; }

  struct Frame {
    FramePtr frame;
    bool ownMemory = false;  // false: a reference to the buffer's own pixels
  };
  // A buffer already in the target's form is referenced as it is (no copy, so it must stay
  // unchanged until the encoder has taken it); any other is converted into recycled memory.
  // Throws MediaError (invalidArgument) for a format that cannot be converted.
  Frame convert(const PixelBuffer& buffer);
  // Hands converted memory back once the encoder has taken the frame.
  void recycle(Frame frame);

 private:
  bool isTargetForm(const PixelBuffer& buffer) const;
  FramePtr acquire();
  void scale(const PixelBuffer& buffer, AVFrame& out);

  EncoderInput target_;
  std::mutex framesMutex_;
  std::vector<FramePtr> spare_;
  std::mutex scalerMutex_;
  SwsContext* sws_ = nullptr;
  int swsFormat_ = -1, swsWidth_ = 0, swsHeight_ = 0;
};

// The encoder input for a stream whose first frame is `first`: libx264 takes '420v' frames of the
// stream's size and matrix as they are; everything else is converted to `planar`.
AVPixelFormat encoderInputFormat(const std::string& encoder, AVPixelFormat planar, const EncoderInput& size,
                                 const PixelBuffer& first);

}  // namespace platform
