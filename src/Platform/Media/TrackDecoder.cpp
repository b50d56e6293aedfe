#include "Platform/Media/TrackDecoder.h"

#include "Platform/Media/MediaError.h"

namespace platform {
namespace {
// Consecutive undecodable packets after which a stream counts as damaged rather than glitched.
constexpr std::int64_t kMaxRejectedPackets = 64;
}  // namespace

TrackDecoder::TrackDecoder(std::shared_ptr<MediaFile> file, int streamIndex, const std::atomic<bool>* cancelled)
    : demuxer_(std::move(file), cancelled), streamIndex_(streamIndex), packet_(makePacket()) {
  if (streamIndex < 0 || streamIndex >= static_cast<int>(demuxer_.context()->nb_streams))
    throw MediaError(MediaError::Kind::noSuchTrack, demuxer_.file()->path().filename().string());
  demuxer_.selectStream(streamIndex);
  decoder_ = openDecoder(stream()->codecpar, stream()->time_base);
}

void TrackDecoder::seek(std::int64_t timestamp) {
  demuxer_.seek(streamIndex_, timestamp);
  avcodec_flush_buffers(decoder_.get());
  inputDone_ = false;
  skipBefore_ = AV_NOPTS_VALUE;
  decoder_->skip_frame = AVDISCARD_DEFAULT;
}

void TrackDecoder::skipUnreferencedBefore(std::int64_t timestamp) {
  const AVCodecID codec = decoder_->codec_id;
  if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) skipBefore_ = timestamp;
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
    if (!demuxer_.readPacket(packet_.get())) {
      inputDone_ = true;
      avcodec_send_packet(decoder_.get(), nullptr);
      continue;
    }
    if (skipBefore_ != AV_NOPTS_VALUE) {
      // Once a packet reaches the time every frame is decoded again; frames after it in
      // decoding order may still be presented before it.
      const bool before = packet_->pts != AV_NOPTS_VALUE && packet_->pts < skipBefore_;
      decoder_->skip_frame = before ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      if (!before) skipBefore_ = AV_NOPTS_VALUE;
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
