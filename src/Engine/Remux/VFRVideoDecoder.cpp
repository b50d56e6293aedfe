/*
 * Decodes H.264 packets in stored order and hands the pictures on in presentation order. The
 * packets are checked first, then each becomes one sample for the decompression session, whose
 * callback puts the picture into a ReorderSink. The sink's state is shared between that callback
 * and the decoding thread, so it is kept under a lock. At the end the session is flushed and
 * waited for before the sink is drained, and only then are its failure flags and count read.
 */
#include "Engine/Remux/VFRVideoDecoder.h"

#include <algorithm>
#include <numeric>

#include "Engine/Remux/CodecConfig.h"
#include "Engine/Remux/PassthroughRemuxer.h"
#include "Engine/Remux/RemuxError.h"
#include "Engine/Remux/TimestampReconstruction.h"
#include "Platform/Codec/DecompressionSession.h"
#include "Platform/Media/BlockBuffer.h"

namespace tamrin {

void ReorderSink::insert(std::shared_ptr<platform::PixelBuffer> image, platform::CMTime pts) {
  std::lock_guard guard(lock_);
  // A frame earlier than one already handed on can no longer be put in its place. It is still
  // passed along, but the flag makes decode() give no value. An equal time is allowed.
  if (pts < lastEmittedPTS_) orderViolated_ = true;
  // The buffer stays sorted by time, and a frame with an equal time goes after those already held,
  // so ties keep their order of arrival.
  const auto at = std::upper_bound(buffer_.begin(), buffer_.end(), pts,
                                   [](const platform::CMTime& t, const auto& held) { return t < held.first; });
  buffer_.insert(at, {pts, std::move(image)});
  while (static_cast<std::int64_t>(buffer_.size()) > window_) emitFirst();
}

void ReorderSink::drain() {
  std::lock_guard guard(lock_);
  while (!buffer_.empty()) emitFirst();
}

// The caller must hold lock_ and the buffer must not be empty. The mutex is not recursive, so the
// handler must not call back into this sink.
void ReorderSink::emitFirst() {
  auto [pts, image] = std::move(buffer_.front());
  buffer_.erase(buffer_.begin());
  ++emitted_;
  lastEmittedPTS_ = pts;
  if (emit_) emit_(std::move(image), pts);
}

void ReorderSink::markFailed() {
  std::lock_guard guard(lock_);
  failed_ = true;
}

std::int64_t ReorderSink::emitted() const {
  std::lock_guard guard(lock_);
  return emitted_;
}

bool ReorderSink::failed() const {
  std::lock_guard guard(lock_);
  return failed_;
}

bool ReorderSink::orderViolated() const {
  std::lock_guard guard(lock_);
  return orderViolated_;
}

namespace VFRVideoDecoder {

std::int64_t presentationReorderDepth(std::span<const std::int64_t> pts) {
  if (pts.size() < 2) return 0;
  std::vector<std::size_t> order(pts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Times 0, 120, 40, 80 sort to the positions 0, 2, 3, 1; positions 2 and 3 each move one place
  // forward, so the depth is 1. The stable sort keeps equal times from adding depth.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pts[a] < pts[b]; });
  std::int64_t depth = 0;
  for (std::size_t rank = 0; rank < order.size(); ++rank)
    depth = std::max(depth, static_cast<std::int64_t>(order[rank]) - static_cast<std::int64_t>(rank));
  return depth;
}

std::optional<std::vector<const MatroskaPacket*>> admittedPackets(const std::vector<MatroskaPacket>& packets) {
  std::vector<const MatroskaPacket*> kept;
  std::vector<std::int64_t> timecodes;
  for (const auto& packet : packets) {
    if (packet.data.empty()) continue;
    if (packet.data.size() > maxFrameBytes) return std::nullopt;
    // Points into the caller's vector, which must outlive the result and stay unchanged.
    kept.push_back(&packet);
    timecodes.push_back(packet.timecode);
  }
  // A depth of 16 passes and 17 does not. Within that limit, pictures returned in decode order
  // have all their predecessors in the sink before they are handed on.
  if (kept.empty() || presentationReorderDepth(timecodes) > reorderWindow) return std::nullopt;
  return kept;
}

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Invalidates the session on every way out.
struct SessionGuard {
  std::unique_ptr<platform::DecompressionSession>& session;
  ~SessionGuard() {
    if (session) session->invalidate();
  }
};

}  // namespace

std::optional<std::int64_t> decode(const std::string& codecID, std::span<const std::uint8_t> codecPrivate,
                                   const std::vector<MatroskaPacket>& packets, std::int32_t tickTimescale,
                                   const DecodedFrameHandler& onFrame) {
  if (!startsWith(codecID, h264CodecID)) return std::nullopt;
  const auto admitted = admittedPackets(packets);
  if (!admitted) return std::nullopt;

  PassthroughRemuxer::VideoFormat format;
  try {
    format = PassthroughRemuxer::makeVideoFormat(codecID, codecPrivate);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::unique_ptr<platform::DecompressionSession> session;
  if (platform::DecompressionSession::create(format.format, std::nullopt, &session) != platform::noErr || !session)
    return std::nullopt;
  // Refers to the session variable, so it must be declared after it and is destroyed before it.
  SessionGuard guard{session};

  ReorderSink sink(reorderWindow, onFrame);
  const std::int32_t timescale = tickTimescale > 1 ? tickTimescale : 1;
  std::vector<std::int64_t> timecodes;
  timecodes.reserve(admitted->size());
  for (const auto* packet : *admitted) timecodes.push_back(packet->timecode);
  const auto rate = TimestampReconstruction::analyzeRate(timecodes, std::nullopt, 0.34);
  const auto cfr = TimestampReconstruction::reconstructCFR(timecodes, rate.deltaTicks);
  // The loop below reads one decode time per packet by index, so the counts must match.
  if (cfr.dts.size() != admitted->size()) return std::nullopt;

  const auto handler = [&sink](platform::OSStatus status, std::uint32_t infoFlags, std::shared_ptr<platform::PixelBuffer> image,
                               platform::CMTime pts, platform::CMTime) {
    // The callback cannot stop the loop, so it leaves a mark that is read at the end. A dropped
    // frame counts as a failure even with a good status.
    if (status != platform::noErr || (infoFlags & platform::kVTDecodeInfo_FrameDropped) || !image || !pts.isValid()) {
      sink.markFailed();
      return;
    }
    sink.insert(std::move(image), pts);
  };

  for (std::size_t i = 0; i < admitted->size(); ++i) {
    const MatroskaPacket& packet = *(*admitted)[i];
    // Declared outside the switch because data may point into it until the sample is made.
    std::optional<std::vector<std::uint8_t>> converted;
    std::span<const std::uint8_t> data = packet.data;
    switch (NALFraming::classify(packet.data, format.naluLengthSize)) {
      case NALFraming::Classification::lengthPrefixed: break;
      case NALFraming::Classification::annexB:
        converted = PassthroughRemuxer::annexBToLengthPrefixed(packet.data, format.naluLengthSize);
        if (!converted) return std::nullopt;
        data = *converted;
        break;
      case NALFraming::Classification::invalid: return std::nullopt;
    }
    if (data.empty()) return std::nullopt;
    std::shared_ptr<platform::SampleBuffer> sample;
    try {
      sample = PassthroughRemuxer::makeSampleBuffer(data, format.format, platform::CMTimeMake(cfr.dts[i], timescale),
                                                    platform::CMTimeMake(packet.timecode, timescale),
                                                    platform::kCMTimeInvalid, packet.isKeyframe);
    } catch (const RemuxError&) {
      return std::nullopt;
    }
    if (session->decodeFrame(*sample, 0, handler) != platform::noErr) return std::nullopt;
  }
  // The order matters: delayed pictures are released, their callbacks awaited, and only then is
  // the sink emptied, or late pictures would arrive after later ones had gone out.
  if (session->finishDelayedFrames() != platform::noErr) return std::nullopt;
  if (session->waitForAsynchronousFrames() != platform::noErr) return std::nullopt;
  sink.drain();
  if (sink.failed() || sink.orderViolated()) return std::nullopt;
  // Catches a packet that produced no picture and reported no error.
  if (sink.emitted() != static_cast<std::int64_t>(admitted->size())) return std::nullopt;
  return sink.emitted();
}

}  // namespace VFRVideoDecoder
}  // namespace tamrin
