#include "Platform/Media/TrackDecoder.h"

#include <algorithm>
#include <utility>

#include "Platform/Media/MediaError.h"
#include "Platform/Media/NalUnits.h"

namespace platform {
namespace {
// Consecutive undecodable packets after which a stream counts as damaged rather than glitched.
constexpr std::int64_t kMaxRejectedPackets = 64;
// How far in decoding order a picture may come after one presented later than it: more than
// any decoder keeps pictures back for reordering.
constexpr std::size_t kReorderReach = 32;
}  // namespace

TrackDecoder::TrackDecoder(std::shared_ptr<MediaFile> file, int streamIndex, const std::atomic<bool>* cancelled)
    : demuxer_(std::move(file), cancelled), streamIndex_(streamIndex), packet_(makePacket()) {
  if (streamIndex < 0 || streamIndex >= static_cast<int>(demuxer_.context()->nb_streams))
    throw MediaError(MediaError::Kind::noSuchTrack, demuxer_.file()->path().filename().string());
  demuxer_.selectStream(streamIndex);
  decoder_ = openDecoder(stream()->codecpar, stream()->time_base);
  nalLengthSize_ = nalLengthSizeOf(*stream()->codecpar);
}

void TrackDecoder::seek(std::int64_t timestamp) {
  av_packet_unref(packet_.get());
  havePacket_ = false;
  ahead_.clear();
  end_ = heldBack_ = AV_NOPTS_VALUE;
  // An open GOP's key frame (HEVC's CRA, H.264's recovery point) is followed in decoding order by
  // pictures shown before it that refer to the GOP before; decoding from that key frame drops
  // them. So where the key frame a seek comes to is shown after the timestamp, the decoding
  // starts at the key frame before. Seeks find the last key frame decoded at or before a time
  // less a shift of at least zero: one tick before a key frame's decode time is the one before.
  const bool reorders = stream()->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  for (std::int64_t at = timestamp, landed = INT64_MAX;;) {
    if (!demuxer_.seek(streamIndex_, at)) {
      if (at != timestamp) demuxer_.seek(streamIndex_, timestamp);
      break;
    }
    if (!reorders || !(havePacket_ = demuxer_.readPacket(packet_.get()))) break;
    const AVPacket& key = *packet_;
    if (key.pts == AV_NOPTS_VALUE || key.pts <= timestamp || key.dts == AV_NOPTS_VALUE || key.dts >= landed) break;
    landed = key.dts;
    at = landed - 1;
    av_packet_unref(packet_.get());
    havePacket_ = false;
  }
  avcodec_flush_buffers(decoder_.get());
  inputDone_ = false;
  skipBefore_ = AV_NOPTS_VALUE;
  shown_.clear();
  way_ = wayReached_ = AV_NOPTS_VALUE;
  decoder_->skip_frame = AVDISCARD_DEFAULT;
}

namespace {
bool skipsUnreferenced(AVCodecID codec) { return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC; }
}  // namespace

void TrackDecoder::skipUnreferencedBefore(std::int64_t timestamp) {
  if (skipsUnreferenced(decoder_->codec_id)) skipBefore_ = timestamp;
}

void TrackDecoder::skipUnreferencedOnTheWayTo(std::int64_t timestamp) {
  if (skipsUnreferenced(decoder_->codec_id)) way_ = timestamp;
}

void TrackDecoder::skipUnreferencedBetween(std::vector<std::int64_t> shown) {
  if (!skipsUnreferenced(decoder_->codec_id)) return;
  std::sort(shown.begin(), shown.end());
  shown_ = std::move(shown);
}

bool TrackDecoder::shownNowhere(const AVPacket& packet) const {
  if (shown_.empty() || packet.pts == AV_NOPTS_VALUE || packet.duration <= 0 || packet.pts >= shown_.back())
    return false;
  const auto it = std::lower_bound(shown_.begin(), shown_.end(), packet.pts);
  return it == shown_.end() || *it >= packet.pts + packet.duration;
}

void TrackDecoder::endAfter(std::int64_t timestamp) {
  end_ = timestamp;
  heldBack_ = AV_NOPTS_VALUE;
}

bool TrackDecoder::readPacket() {
  if (ahead_.empty()) return demuxer_.readPacket(packet_.get());
  av_packet_move_ref(packet_.get(), ahead_.front().get());
  ahead_.pop_front();
  return true;
}

bool TrackDecoder::comesSoon(const std::function<bool(const AVPacket&)>& wanted) {
  if (std::any_of(ahead_.begin(), ahead_.end(), [&](const PacketPtr& packet) { return wanted(*packet); })) return true;
  while (ahead_.size() < kReorderReach) {
    auto packet = makePacket();
    if (!demuxer_.readPacket(packet.get())) return false;
    ahead_.push_back(std::move(packet));
    if (wanted(*ahead_.back())) return true;
  }
  return false;
}

bool TrackDecoder::neededBeforeTheEnd() {
  return comesSoon([&](const AVPacket& packet) { return packet.pts == AV_NOPTS_VALUE || packet.pts <= end_; });
}

bool TrackDecoder::passedOnTheWay(const AVPacket& packet) {
  return wayReached_ > packet.pts || comesSoon([&](const AVPacket& other) {
           return other.pts != AV_NOPTS_VALUE && other.pts > packet.pts && other.pts <= way_;
         });
}

bool TrackDecoder::next(AVFrame* frame) {
  for (;;) {
    const int received = avcodec_receive_frame(decoder_.get(), frame);
    if (received == 0) {
      ++decoded_;
      rejected_ = 0;
      return true;
    }
    if (received == AVERROR_EOF) {
      if (decoded_ == 0 && rejected_ > 0)
        throw MediaError(MediaError::Kind::decodeFailed, demuxer_.file()->path().filename().string());
      // Every frame that could be read has been returned; a cut-short file is not a finished one.
      if (demuxer_.truncated())
        throw MediaError(MediaError::Kind::damaged, demuxer_.file()->path().filename().string() + ": truncated");
      return false;
    }
    if (received != AVERROR(EAGAIN)) {
      // A frame the decoder gave up on; go on with the next packet as the platform's decoders do.
      if (++rejected_ > kMaxRejectedPackets)
        throw MediaError(MediaError::Kind::decodeFailed, demuxer_.file()->path().filename().string());
      continue;
    }
    if (inputDone_) {  // drained and still EAGAIN: nothing more will come
      if (demuxer_.truncated())
        throw MediaError(MediaError::Kind::damaged, demuxer_.file()->path().filename().string() + ": truncated");
      return false;
    }
    if (!std::exchange(havePacket_, false) && !readPacket()) {
      inputDone_ = true;
      avcodec_send_packet(decoder_.get(), nullptr);
      continue;
    }
    if (end_ != AV_NOPTS_VALUE && packet_->pts != AV_NOPTS_VALUE && packet_->pts > end_ && !neededBeforeTheEnd()) {
      // Nothing presented up to the end comes after this: drain, and decode no further.
      heldBack_ = packet_->pts;
      for (const auto& packet : ahead_)
        if (packet->pts != AV_NOPTS_VALUE) heldBack_ = std::min(heldBack_, packet->pts);
      ahead_.clear();
      av_packet_unref(packet_.get());
      inputDone_ = true;
      avcodec_send_packet(decoder_.get(), nullptr);
      continue;
    }
    if (way_ != AV_NOPTS_VALUE && packet_->pts != AV_NOPTS_VALUE) {
      // On the way to a seek's time only the last frame at or before it shows: one that another
      // comes after goes unsent where nothing refers to it.
      if (packet_->pts < way_ && isUnreferencedPicture(*packet_, decoder_->codec_id, nalLengthSize_) &&
          passedOnTheWay(*packet_)) {
        av_packet_unref(packet_.get());
        continue;
      }
      if (packet_->pts <= way_) wayReached_ = std::max(wayReached_, packet_->pts);  // AV_NOPTS_VALUE is the least
    }
    if (skipBefore_ != AV_NOPTS_VALUE || !shown_.empty()) {
      // Once a packet reaches the time every frame is decoded again; frames after it in
      // decoding order may still be presented before it.
      const bool before = skipBefore_ != AV_NOPTS_VALUE && packet_->pts != AV_NOPTS_VALUE && packet_->pts < skipBefore_;
      if (!before) skipBefore_ = AV_NOPTS_VALUE;
      const bool skips = before || shownNowhere(*packet_);
      // A picture nothing refers to goes unsent rather than passed over by the decoder: each
      // packet sent takes one of its frame threads, and one passed over leaves that thread's CPU
      // idle while the others wait on the frames they refer to. Reading every fourth frame, that
      // left half the CPUs idle.
      if (skips && isUnreferencedPicture(*packet_, decoder_->codec_id, nalLengthSize_)) {
        av_packet_unref(packet_.get());
        continue;
      }
      decoder_->skip_frame = skips ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    }
    const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      if (++rejected_ > kMaxRejectedPackets)
        throw MediaError(MediaError::Kind::decodeFailed, demuxer_.file()->path().filename().string());
    }
  }
}

}  // namespace platform
