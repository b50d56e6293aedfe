#pragma once

#include <memory>
#include <variant>

#include "Platform/Media/AssetReaderOutput.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform {

// Samples of one track: decoded video as pixel buffers (BGRA, 'l64r', '420v', '420f', 'x420', 'L008',
// half or float RGBA; width and height scale), decoded audio as interleaved float PCM at the
// chosen or native rate and channel count, or, with no settings, the compressed samples.
// With a reader time range, video starts with the frame whose interval contains the start and
// stops before the first frame at or after the end; audio is cut to the exact sample.
// Timestamps are exact: the stream's own timestamps, never rounded through seconds.
class AssetReaderTrackOutput : public AssetReaderOutput {
 public:
  using Settings = std::variant<std::monostate, PixelBufferAttributes, AudioOutputSettings>;

  // nullptr when the settings do not fit the track (video settings on audio, an unsupported
  // pixel format, a channel count outside 1…8 …).
  static std::shared_ptr<AssetReaderTrackOutput> make(std::shared_ptr<AssetTrack> track, Settings settings);
  ~AssetReaderTrackOutput() override;

  const std::shared_ptr<AssetTrack>& track() const { return track_; }
  const Settings& outputSettings() const { return settings_; }
  FourCharCode mediaType() const override { return track_->mediaType(); }
  std::shared_ptr<SampleBuffer> copyNextSampleBuffer() override;

 private:
  AssetReaderTrackOutput(std::shared_ptr<AssetTrack> track, Settings settings);
  void start(AssetReader& reader) override;
  bool belongsTo(const AssetReader& reader) const override;

  struct Pipeline;
  std::shared_ptr<AssetTrack> track_;
  Settings settings_;
  std::weak_ptr<AssetReader> reader_;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace platform
