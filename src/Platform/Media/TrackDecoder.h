#pragma once

// Inside the media layer only: one stream of a file, demuxed and decoded to frames in
// presentation order.

#include <atomic>
#include <deque>
#include <functional>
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
  // Until the next seek, packets presented before `timestamp` are not decoded where nothing
  // refers to them and another one presented after them, at or before `timestamp`, has been read
  // or comes soon after (in decoding order): what a seek to `timestamp` passes on its way there,
  // the frame it shows kept however the frames' times fall (H.264 and HEVC, as above).
  void skipUnreferencedOnTheWayTo(std::int64_t timestamp);
  // Until the next seek, also not decoded where nothing refers to them: packets below the last
  // of `shown` (ascending) that no time of it falls in (from their own time for their duration),
  // for reading every second or fourth frame. H.264 and HEVC, as above.
  void skipUnreferencedBetween(std::vector<std::int64_t> shown);
  // Until the next seek, the stream ends once every packet presented at or before `timestamp`
  // has been sent: what is still decoding then is drained, and the frames after it are not
  // decoded, for reading that stops there and seeks elsewhere.
  void endAfter(std::int64_t timestamp);
  // The earliest presentation time of the packets held back by endAfter, once the stream has
  // ended there: the frame after the last one decoded, as far as the packets tell.
  std::int64_t firstHeldBack() const { return heldBack_; }

 private:
  Demuxer demuxer_;
  int streamIndex_;
  CodecContextPtr decoder_;
  PacketPtr packet_;
  bool havePacket_ = false;  // read by the seek, not yet sent
  bool inputDone_ = false;
  int nalLengthSize_ = 0;  // of H.264 and HEVC packets: see nalLengthSizeOf
  bool shownNowhere(const AVPacket& packet) const;
  // The next packet into packet_, from those looked ahead at first; false at the end.
  bool readPacket();
  // Whether one of the packets read ahead, or of the next ones up to the reach of reordering, is
  // `wanted`; those read stay ahead.
  bool comesSoon(const std::function<bool(const AVPacket&)>& wanted);
  // Whether a packet presented after the end asked for is followed closely (in decoding order)
  // by one presented at or before it, which may refer to it.
  bool neededBeforeTheEnd();
  // Whether a packet presented after this one and at or before the time on the way to has been
  // read, or is among the next few.
  bool passedOnTheWay(const AVPacket& packet);
  std::int64_t end_ = AV_NOPTS_VALUE;      // see endAfter
  std::int64_t heldBack_ = AV_NOPTS_VALUE;
  std::deque<PacketPtr> ahead_;            // read, not yet sent
  std::int64_t skipBefore_ = AV_NOPTS_VALUE;
  std::vector<std::int64_t> shown_;  // see skipUnreferencedBetween
  std::int64_t way_ = AV_NOPTS_VALUE;         // see skipUnreferencedOnTheWayTo
  std::int64_t wayReached_ = AV_NOPTS_VALUE;  // the latest time at or before it read so far
  std::int64_t decoded_ = 0;
  std::int64_t rejected_ = 0;
};

}  // namespace platform
