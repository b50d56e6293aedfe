#pragma once

// Inside the media layer only: one stream of a file, demuxed and decoded to frames in
// presentation order.

#include <atomic>
#include <memory>
#include <vector>

#include "Platform/Media/Demuxer.h"
#include "Platform/Media/FFmpegDecoder.h"

namespace platform {

class TrackDecoder {
 public:
  // Throws MediaError.
  TrackDecoder(std::shared_ptr<MediaFile> file, int streamIndex, const std::atomic<bool>* cancelled);

  AVStream* stream() const { return demuxer_.stream(streamIndex_); }
  Demuxer& demuxer() { return demuxer_; }
  // To a keyframe from which the frame at the timestamp (stream time base) decodes, decoder
  // flushed: one at or before it, and before the key frame whose leading picture it is. Throws
  // MediaError (damaged, cancelled).
  void seek(std::int64_t timestamp);
  // The next frame; false at the end of the stream. Damaged packets are skipped as long as
  // something decodes; a stream that yields nothing but errors fails. Throws MediaError.
  bool next(AVFrame* frame);
  // Until the next seek, packets presented before `timestamp` are not decoded where nothing
  // refers to them (H.264 and HEVC; others decode as ever): for reading through to later frames.
  void skipUnreferencedBefore(std::int64_t timestamp);
  // Until the next seek, also not decoded where nothing refers to them: packets below the last
  // of `shown` (ascending) that no time of it falls in (from their own time for their duration),
  // for reading every second or fourth frame. H.264 and HEVC, as above.
  void skipUnreferencedBetween(std::vector<std::int64_t> shown);

 private:
  Demuxer demuxer_;
  int streamIndex_;
  CodecContextPtr decoder_;
  PacketPtr packet_;
  bool havePacket_ = false;  // read by the seek, not yet sent
  bool inputDone_ = false;
  bool shownNowhere(const AVPacket& packet) const;
  std::int64_t skipBefore_ = AV_NOPTS_VALUE;
  std::vector<std::int64_t> shown_;  // see skipUnreferencedBetween
  std::int64_t decoded_ = 0;
  std::int64_t rejected_ = 0;
};

}  // namespace platform
