#pragma once

// Inside the writer only: what an input's thread does with each kind of sample. Each stage runs
// on that one thread; a video stage's frame conversions run in the worker pool.

#include <deque>
#include <functional>
#include <memory>

#include "Platform/Media/AssetWriter+Muxer.h"
#include "Platform/Media/FFmpegVideoEncoder.h"

namespace platform {

struct WriterSession {
  CMTime start;
  CMTime end;  // invalid: open
};

// Thrown out of a stage when its input was stopped, so a long drain ends at once.
struct WriterInputStopped {};

struct StageContext {
  AssetWriterInput::Track& track;
  AssetWriter::Muxer& muxer;
  std::function<WriterSession()> session;
  std::function<bool()> stopped;

  void write(AVPacket* packet) {
    if (stopped()) throw WriterInputStopped{};
    muxer.write(track, packet, track.timeBase);
  }
};

using WriterItem = AssetWriterInput::Item;

// The track matrix: a, b, c, d, tx, ty in 16.16, the last column in 2.30.
void setDisplayMatrix(AVStream* stream, const CGAffineTransform& t);

// Frames in session order: each is converted for the encoder in the pool as soon as it arrives,
// a few ahead of the one being encoded, and encoded in arrival order.
class VideoStage {
 public:
  VideoStage(StageContext& context, VideoOutputSettings settings, std::int32_t mediaTimeScale, CGAffineTransform transform)
      : context_(context), settings_(std::move(settings)), mediaTimeScale_(mediaTimeScale), transform_(transform) {}
  ~VideoStage();

  bool wantsMore() const;
  bool canEncode() const;
  void take(WriterItem item);
  void encodeOldest();
  void finish();

  struct Conversion;

 private:
  void open();
  void sink(AVPacket* packet);

  StageContext& context_;
  VideoOutputSettings settings_;
  std::int32_t mediaTimeScale_;
  CGAffineTransform transform_;
  VideoEncoderConfig config_;
  std::shared_ptr<EncoderInputConverter> converter_;
  std::unique_ptr<FFmpegVideoEncoder> encoder_;
  std::deque<std::shared_ptr<Conversion>> pending_;
  std::int64_t lastPts_ = INT64_MIN;
};

// Interleaved float PCM cut to the session, resampled and encoded as AAC.
class AudioStage {
 public:
  explicit AudioStage(StageContext& context) : context_(context) {}
  void take(const WriterItem& item);
  void finish();

 private:
  void encodeFrames(bool final);
  StageContext& context_;
};

// Samples as they are; the track's format comes from the hint or the first sample.
class PassthroughStage {
 public:
  PassthroughStage(StageContext& context, FourCharCode mediaType, std::shared_ptr<const FormatDescription> hint,
                   std::int32_t mediaTimeScale, CGAffineTransform transform)
      : context_(context), mediaType_(mediaType), hint_(std::move(hint)), mediaTimeScale_(mediaTimeScale),
        transform_(transform) {}
  void take(const WriterItem& item);

 private:
  StageContext& context_;
  FourCharCode mediaType_;
  std::shared_ptr<const FormatDescription> hint_;
  std::int32_t mediaTimeScale_;
  CGAffineTransform transform_;
};

}  // namespace platform
