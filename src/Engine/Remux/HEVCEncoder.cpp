/*
 * Frames enter through encode, which takes a permit, turns the slot index into a timestamp and
 * hands the picture to a session whose worker thread feeds the platform encoder. Each output comes
 * back through collect, which stores the sample and returns the permit; finish drains the session
 * first and then sorts what was stored. permitLock_ guards the permit count and lock_ guards the
 * samples, the config and the failure flag, and neither is taken while the other is held. A
 * failure is final: failed_ is never cleared, so finish gives nothing from then on.
 */
#include "Engine/Remux/HEVCEncoder.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <cmath>
#include <limits>

#include "Platform/Codec/CompressionSession.h"
#include "Platform/Media/ColorTags.h"

namespace tamrin {
namespace {

constexpr platform::FourCharCode kHEVC = platform::makeFourCharCode("hvc1");

// The platform's session behind a thread of its own: frames are handed over at once and encoded
// in order there, so the decode that feeds them runs on while the encoder works, and output
// arrives on that thread, as a hardware session's does. The encoder's permits bound the queue.
class PlatformSession final : public HEVCEncoder::Session {
 public:
  explicit PlatformSession(std::unique_ptr<platform::CompressionSession> session)
      : session_(std::move(session)), worker_([this] { run(); }) {}
  ~PlatformSession() override { stop(); }

  platform::OSStatus encodeFrame(std::shared_ptr<platform::PixelBuffer> image, const platform::CMTime& pts,
                                 const platform::CMTime& duration, HEVCEncoder::OutputHandler handler) override {
    {
      std::lock_guard guard(lock_);
      // A frame refused here never has its handler called, so the caller must undo its own
      // bookkeeping; encode returns the permit itself when it gets this status.
      if (stopping_) return platform::kVTInvalidSessionErr;
      queue_.push_back(Frame{std::move(image), pts, duration, std::move(handler)});
    }
    wake_.notify_one();
    return platform::noErr;
  }
  platform::OSStatus completeFrames() override {
    std::unique_lock guard(lock_);
    // An empty queue is not enough, because the frame taken off it last may still be inside
    // encodeFrame, which busy_ marks. stop() empties the queue and wakes this wait too, hence the
    // look at stopping_ afterwards.
    idle_.wait(guard, [this] { return queue_.empty() && !busy_; });
    if (stopping_) return platform::kVTInvalidSessionErr;
    // The worker takes no frame while the lock is held.
    return session_->completeFrames(platform::kCMTimeInvalid);
  }
  void invalidate() override {
    // Stopping joins the worker, so it is not inside encodeFrame when the session is torn down.
    stop();
    session_->invalidate();
  }

 private:
  struct Frame {
    std::shared_ptr<platform::PixelBuffer> image;
    platform::CMTime pts;
    platform::CMTime duration;
    HEVCEncoder::OutputHandler handler;
  };

  void run() {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      Frame frame = std::move(queue_.front());
      queue_.pop_front();
      // Set in the same hold of the lock as the pop, so completeFrames cannot see an empty queue
      // and an idle worker while this frame is between the two.
      busy_ = true;
      // The lock is let go for the encode so that callers can keep queueing, and so that no
      // handler called from here runs under it.
      guard.unlock();
      auto handler = frame.handler;
      const platform::OSStatus status = session_->encodeFrame(
          std::move(frame.image), frame.pts, frame.duration,
          [handler](platform::OSStatus s, std::uint32_t, std::shared_ptr<platform::SampleBuffer> sample) {
            handler(s, std::move(sample));
          });
      // A refused submission answers its frame here, once, as a failed output.
      if (status != platform::noErr) handler(status, nullptr);
      guard.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  // Frames still queued are dropped unanswered: their encoder is going away.
  void stop() {
    {
      std::lock_guard guard(lock_);
      // A later call ends here, so invalidate() followed by the destructor joins the thread once.
      if (stopping_) return;
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    idle_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  std::unique_ptr<platform::CompressionSession> session_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Frame> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  // Declared last because members are initialised in declaration order: the lock, the conditions,
  // the queue and both flags must exist before the thread enters run().
  std::thread worker_;
};

// Saturates instead of wrapping: 4294967298 becomes 2147483647, where a plain cast would give 2
// and ask for a session of a quite different size.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::unique_ptr<HEVCEncoder::Session> HEVCEncoder::makeCompressionSession(std::int32_t width, std::int32_t height,
                                                                          float quality) {
  // The required encoder is asked for; every encoder here is the software one, which the
  // platform accepts for that requirement.
  platform::VideoEncoderSpecification hardwareOnly;
  hardwareOnly.requireHardwareAcceleratedVideoEncoder = true;
  std::unique_ptr<platform::CompressionSession> session;
  if (platform::CompressionSession::create(width, height, kHEVC, hardwareOnly, &session) !=
          platform::noErr ||
      !session)
    return nullptr;
  // Statuses are not checked: the encoder keeps its own choice for what it does not take.
  session->setProperty(platform::kVTCompressionPropertyKey_ProfileLevel, std::string(platform::kVTProfileLevel_HEVC_Main_AutoLevel));
  session->setProperty(platform::kVTCompressionPropertyKey_RealTime, false);
  session->setProperty(platform::kVTCompressionPropertyKey_AllowFrameReordering, false);
  session->setProperty(platform::kVTCompressionPropertyKey_Quality, static_cast<double>(quality));
  session->setProperty(platform::kVTCompressionPropertyKey_ColorPrimaries,
                       std::string(platform::kCVImageBufferColorPrimaries_ITU_R_709_2));
  session->setProperty(platform::kVTCompressionPropertyKey_TransferFunction,
                       std::string(platform::kCVImageBufferTransferFunction_ITU_R_709_2));
  session->setProperty(platform::kVTCompressionPropertyKey_YCbCrMatrix,
                       std::string(platform::kCVImageBufferYCbCrMatrix_ITU_R_709_2));
  session->prepareToEncodeFrames();
  return std::make_unique<PlatformSession>(std::move(session));
}

std::shared_ptr<HEVCEncoder> HEVCEncoder::make(std::int64_t width, std::int64_t height, std::int32_t timescale,
                                               std::int64_t frameDuration, float quality, FormatObserver formatObserver,
                                               const platform::Clock& clock) {
  // The machine's encoder must open at the canonical 1920 × 1080 probe size.
  if (platform::EncoderCapability::probe(kHEVC, 1920, 1080) != platform::noErr) return nullptr;
  auto session = makeCompressionSession(clamp32(width), clamp32(height), quality);
  if (!session) return nullptr;
  return make(std::move(session), timescale, frameDuration, std::move(formatObserver), clock);
}

std::shared_ptr<HEVCEncoder> HEVCEncoder::make(std::unique_ptr<Session> session, std::int32_t timescale,
                                               std::int64_t frameDuration, FormatObserver formatObserver,
                                               const platform::Clock& clock) {
  if (!session) return nullptr;
  // The constructor is private, so make_shared cannot reach it. The object must be owned by a
  // shared_ptr, since encode relies on weak_from_this().
  return std::shared_ptr<HEVCEncoder>(
      new HEVCEncoder(std::move(session), timescale, frameDuration, std::move(formatObserver), clock));
}

HEVCEncoder::HEVCEncoder(std::unique_ptr<Session> session, std::int32_t timescale, std::int64_t frameDuration,
                         FormatObserver formatObserver, const platform::Clock& clock)
    : session_(std::move(session)),
      timescale_(timescale),
      frameDuration_(frameDuration),
      formatObserver_(std::move(formatObserver)),
      clock_(clock) {}

HEVCEncoder::~HEVCEncoder() {
  if (session_) session_->invalidate();
}

bool HEVCEncoder::acquirePermit() {
  const auto deadline = clock_.now() + permitTimeout;
  std::unique_lock guard(permitLock_);
  // Every caller is counted, even one that finds a permit free, but the lock is only let go inside
  // wait_for, so permitWaiters() sees just those that are really blocked.
  ++waiters_;
  // The clock may be one that moves only when told to, so the deadline is looked at again every
  // few milliseconds as well as whenever a permit comes back.
  while (permits_ == 0 && clock_.now() < deadline) permitFreed_.wait_for(guard, std::chrono::milliseconds(5));
  --waiters_;
  // The permit count decides, not the clock: a permit that came back just as the deadline passed
  // is still taken.
  if (permits_ == 0) return false;
  --permits_;
  return true;
}

void HEVCEncoder::releasePermit() {
  {
    std::lock_guard guard(permitLock_);
    // The cap keeps a surplus release from widening the limit: with 24 permits free, min(24 + 1,
    // 24) stays 24.
    permits_ = std::min(permits_ + 1, maxFramesInFlight);
  }
  permitFreed_.notify_one();
}

int HEVCEncoder::permitWaiters() const {
  std::lock_guard guard(permitLock_);
  return waiters_;
}

void HEVCEncoder::markFailed() {
  std::lock_guard guard(lock_);
  failed_ = true;
}

// On success the permit stays out until collect runs for this frame; each path that fails after
// taking it gives it back here.
bool HEVCEncoder::encode(std::shared_ptr<platform::PixelBuffer> image, std::int64_t slotIndex) {
  if (!acquirePermit()) {
    markFailed();
    return false;
  }
  std::int64_t ticks = 0;
  // Signed overflow is undefined, so the product is checked before it becomes a time. Slot 3 with
  // a frame duration of 1001 gives 3003 ticks, about 0.125 s at a timescale of 24000.
  if (__builtin_mul_overflow(slotIndex, frameDuration_, &ticks)) {
    releasePermit();
    markFailed();
    return false;
  }
  const auto pts = platform::CMTimeMake(ticks, timescale_);
  const auto duration = platform::CMTimeMake(frameDuration_, timescale_);
  // A shared reference in the handler would let frames queued in the encoder's own session keep
  // the encoder alive. With a weak one, output that arrives after the encoder is gone is ignored.
  std::weak_ptr<HEVCEncoder> weak = weak_from_this();
  const platform::OSStatus status =
      session_->encodeFrame(std::move(image), pts, duration, [weak](platform::OSStatus s, std::shared_ptr<platform::SampleBuffer> sample) {
        if (auto self = weak.lock()) self->collect(s, sample);
      });
  if (status == platform::noErr) return true;
  releasePermit();
  markFailed();
  return false;
}

void HEVCEncoder::collect(platform::OSStatus status, const std::shared_ptr<platform::SampleBuffer>& sample) {
  // Success without a sample, or with an empty one, also counts as a failure; otherwise the result
  // would lack a frame and nobody would be told.
  if (status != platform::noErr || !sample || sample->dataBuffer().empty()) {
    markFailed();
    releasePermit();
    return;
  }
  MP4Sample out;
  out.data = sample->dataBuffer();
  out.duration = frameDuration_;
  // Zero fits because the platform session is set up without frame reordering, so decode order and
  // presentation order are the same.
  out.compositionOffset = 0;
  out.isSync = sample->isSync();
  const platform::CMTime time = sample->presentationTimeStamp();
  // A time in another timescale goes through floating point, so it is rounded, not cut: 1.001 s at
  // a timescale of 24000 becomes 24024 even if the product lands just below it.
  const std::int64_t pts = time.timescale == timescale_ ? time.value
                                                         : static_cast<std::int64_t>(std::llround(time.seconds() * timescale_));
  std::shared_ptr<const platform::FormatDescription> kept;
  {
    std::lock_guard guard(lock_);
    // Only the first non-empty hvcC is stored, and kept is set in that same step, so the observer
    // is called at most once.
    if (!config_ && sample->formatDescription()) {
      const auto& atoms = sample->formatDescription()->extensionAtoms;
      if (const auto it = atoms.find("hvcC"); it != atoms.end() && !it->second.empty()) {
        config_ = it->second;
        kept = sample->formatDescription();
      }
    }
    collected_.emplace_back(pts, std::move(out));
  }
  // Called after lock_ is let go, so an observer may call config() without blocking on itself.
  if (kept && formatObserver_) formatObserver_(kept, "encoded");
  releasePermit();
}

std::optional<std::vector<MP4Sample>> HEVCEncoder::finish() {
  // The drain must come before the lock: collect takes lock_ for every output still due, so
  // holding it here would block the worker and this call would wait forever.
  const platform::OSStatus status = session_->completeFrames();
  std::lock_guard guard(lock_);
  if (status != platform::noErr || failed_) return std::nullopt;
  std::stable_sort(collected_.begin(), collected_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MP4Sample> samples;
  samples.reserve(collected_.size());
  for (auto& [pts, sample] : collected_) samples.push_back(std::move(sample));
  // The entries were moved from, so they are dropped; a further finish() that succeeds returns an
  // empty list, not the same samples.
  collected_.clear();
  return samples;
}

std::optional<std::vector<std::uint8_t>> HEVCEncoder::config() const {
  std::lock_guard guard(lock_);
  return config_;
}

}  // namespace tamrin
