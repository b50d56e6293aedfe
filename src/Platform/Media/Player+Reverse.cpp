// Reading backwards. A composition is read forwards only, so the frames before the playhead are
// read in windows, each a short forward read of the composed frames on the project's frame grid
// (every stride-th one at -2x and -4x), handed to the presenter latest first while the window
// below is read. Each window seeks its decoders to the key frame before it, so a window trades
// memory (its composed frames) against decoding done again.

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/FrameGrid.h"
#include "Platform/Media/PlayerSession.h"
#include "Platform/System/ProcessMemory.h"

namespace platform {
namespace {

// The composed frames one window holds to start with; the presenter holds at most one window
// besides. Where the presenter all but runs dry (a busy machine, sources with distant key
// frames) the windows grow, so less is decoded again: up to four times that at -1x, half as
// much again at the faster rates, whose windows already span more of the sources.
constexpr std::size_t kReverseWindowBytes = std::size_t(48) << 20;
constexpr std::int64_t kMostFramesInAWindow = 30;
// The most grid steps between two frames forward play showed that still let the frames below
// begin a backward run.
constexpr std::int64_t kMostStepsPassedOver = 4;

// Where a backward run from `start` begins: at the very end the last frame is the one shown.
CMTime reverseTop(const CMTime& start, const CMTime& frame, const CMTime& duration) {
  if (CMTimeCompare(start + frame, duration) > 0) return CMTimeMaximum(duration - frame, kCMTimeZero);
  return start;
}

}  // namespace

// A backward run from where forward play stands begins with the frames it just showed, on the
// run's grid (every stride-th frame down from the one at the start), latest first; the reading
// starts below them. Only frames composed at grid times serve, as the run reads those.
void Player::seedReverseLocked(Session& session) {
  if (recentlyShown_.empty() || recentlyShownGeneration_ != session.generation || session.item != item_) return;
  const CMTime frame = session.frameDuration;
  if (!CMTimeIsNumeric(frame) || CMTimeCompare(frame, kCMTimeZero) <= 0) return;
  const std::int64_t top = frameIndexAt(reverseTop(session.start, frame, session.item->asset()->duration()), frame);
  const std::int64_t stride = std::max(1, session.stride);
  std::int64_t wanted = top;
  std::vector<std::shared_ptr<SampleBuffer>> seeds;
  for (auto it = recentlyShown_.rbegin(); it != recentlyShown_.rend(); ++it) {
    const CMTime time = (*it)->presentationTimeStamp();
    const std::int64_t index = frameIndexAt(time, frame);
    if (CMTimeCompare(gridTime(index, frame), time) != 0) break;
    if (index > top || (top - index) % stride != 0) continue;
    // The frame on screen may stand a step below the start. Below it they follow each other,
    // but for the few frames forward play that fell behind passed over: backwards those are
    // passed over too, not read again.
    if (index > wanted || index < wanted - kMostStepsPassedOver * stride) break;
    // The first frame closes every run, read as the run ends.
    if (index < stride) break;
    seeds.push_back(*it);
    wanted = index - stride;
  }
  if (seeds.size() < 2) return;
  // A faster run that follows (J again) steps down this run's grid from a frame at or below its
  // start, so the kept frames off the grid serve no more: they go now, not once the clock has
  // passed them.
  recentlyShown_.assign(seeds.rbegin(), seeds.rend());
  recentlyShownBytes_ = 0;
  for (const auto& seed : seeds) recentlyShownBytes_ += keptBytes(*seed);
  std::lock_guard lock(session.mutex);
  for (auto& seed : seeds) session.frames.push_back(std::move(seed));
  session.runway = true;
  session.standsWhenDry = true;
}

Player::ReverseReading Player::openReverse(const PlayerItem& item, const CGSize& largestPicture, const CMTime& top,
                                           std::int64_t stride, std::int64_t first, bool standsBy) {
  const auto& composition = item.asset();
  const auto videoComposition = VideoComposition::fittedWithin(item.videoComposition(), largestPicture);
  const CMTime frame = videoComposition->frameDuration;
  // One reader for the whole run, its decoders kept from window to window: on the stride's
  // grid, where a range one frame long gives the frame at its start.
  auto lattice = std::make_shared<VideoComposition>(*videoComposition);
  lattice->frameDuration = CMTimeMultiply(frame, static_cast<std::int32_t>(stride));
  auto reader = AssetReader::make(composition);
  auto video = AssetReaderVideoCompositionOutput::make(composition->tracks(kCMMediaType_Video),
                                                       {kCVPixelFormatType_32BGRA, {}, {}, {}});
  if (!video) throw MediaError(MediaError::Kind::decodeFailed, "the composition has no video to read");
  video->videoComposition = lattice;
  video->supportsRandomAccess = true;
  // The windows below the first frame lie on the stride's grid through the frame below it.
  video->readsBackwardsThrough = gridTime(std::max<std::int64_t>(first - stride, 0) % stride, frame);
  // The source frames kept ahead hold as much time at 60 fps as at 30: a phone's key-frame
  // interval of a second is then decoded once a pass there too, not twice in part.
  video->reverseSourceBudgetBytes = atFrameRate(video->reverseSourceBudgetBytes, frame);
  video->standsByBackwards = standsBy;
  reader->addOutput(video);
  reader->setTimeRange({top, frame});
  if (!reader->startReading()) {
    throw reader->error().value_or(MediaError(MediaError::Kind::decodeFailed, "the composition cannot be read"));
  }
  return {reader, video, {}};
}

// Paused on a frame, a warm-up reads what a backward run from there reads first. It waits a
// moment before it opens anything: seeks in quick succession (a person scrubbing) each replace
// the last one's warm-up before it has cost anything.
void Player::warmBackwardsLocked(const Session& session) {
  if (!warmsBackwardsWhilePaused_ || releasesReaderWhilePaused_ || !item_ || session.item != item_ ||
      !item_->canPlayReverse())
    return;
  const auto videoComposition = item_->videoComposition();
  const CMTime duration = item_->asset()->duration();
  if (!videoComposition || item_->asset()->tracks(kCMMediaType_Video).empty()) return;
  const CMTime frame = videoComposition->frameDuration;
  if (!CMTimeIsNumeric(frame) || CMTimeCompare(frame, kCMTimeZero) <= 0 || CMTimeCompare(duration, kCMTimeZero) <= 0)
    return;
  dropWarmupsLocked();
  // Within the first frame (where a project opens, and where edits leave the playhead at the
  // start) J has nothing below the picture on screen: reading it again would only hold a second
  // set of decoders.
  if (CMTimeCompare(pausedTime_, frame) < 0) return;
  auto warmup = std::make_shared<BackwardWarmup>();
  warmup->item = item_;
  warmup->largestPicture = largestPicture_;
  warmup->start = pausedTime_;
  const CMTime top = reverseTop(pausedTime_, frame, duration);
  warmup->thread = std::thread([this, warmup = warmup.get(), top, first = frameIndexAt(top, frame),
                                 longest = longestUnaskedWarmup_] {
    constexpr auto kWarmupDelay = std::chrono::milliseconds(50);
    std::optional<ReverseReading> reading;
    // A reading no run took goes here, on this thread: its reader and decoders, and the frames
    // its pass kept, their memory given back at once (play or a seek follows, which would
    // otherwise take more beside it).
    const auto letGo = [&] {
      {
        std::lock_guard lock(warmup->mutex);
        warmup->reader.reset();
      }
      if (reading) {
        reading.reset();
        releaseFreedMemoryPromptly();
      }
      warmup->holds = false;
    };
    bool cancelled = false;
    {
      std::unique_lock lock(warmup->mutex);
      warmup->changed.wait_for(lock, kWarmupDelay, [&] { return warmup->cancelled || warmup->wanted; });
      cancelled = warmup->cancelled;
    }
    if (!cancelled) {
      try {
        reading = openReverse(*warmup->item, warmup->largestPicture, top, 1, first, true);
        {
          std::lock_guard lock(warmup->mutex);
          warmup->reader = reading->reader;
          warmup->holds = true;
          if (warmup->cancelled) reading->reader->cancelReading();
        }
        // The pass reads on a thread of its own, so that one nobody asks for in time can give up.
        bool read = false;
        std::thread pass([&] {
          try {
            while (auto sample = reading->video->copyNextSampleBuffer()) reading->first.push_back(std::move(sample));
          } catch (...) {
            reading->reader->cancelReading();
          }
          std::lock_guard lock(warmup->mutex);
          read = true;
          warmup->changed.notify_all();
        });
        {
          std::unique_lock lock(warmup->mutex);
          const auto asked = [&] { return read || warmup->cancelled || warmup->wanted; };
          if (!warmup->changed.wait_for(lock, longest, asked)) {
            reading->reader->cancelReading();
            ++readingsAheadGivenUp_;
          }
          warmup->changed.wait(lock, [&] { return read || warmup->cancelled; });
        }
        pass.join();
        // A run that finds no reading reads afresh, and meets any failure itself.
        if (reading->reader->status() != AssetReaderStatus::reading &&
            reading->reader->status() != AssetReaderStatus::completed)
          letGo();
      } catch (...) {
        letGo();
      }
    }
    {
      std::unique_lock lock(warmup->mutex);
      if (!warmup->cancelled) warmup->reading = std::move(reading);
      reading.reset();
      warmup->done = true;
      warmup->changed.notify_all();
      warmup->changed.wait(lock, [&] { return warmup->cancelled || warmup->taken; });
      if (!warmup->taken && warmup->reading) reading = std::move(warmup->reading);
      warmup->reading.reset();
    }
    letGo();
    warmup->ended = true;
  });
  warmup_ = warmup;
  warmups_.push_back(std::move(warmup));
}

void Player::dropWarmupsLocked(const std::shared_ptr<BackwardWarmup>& keep) {
  if (warmup_ && warmup_ != keep) warmup_->cancel();
  warmup_.reset();
  std::erase_if(warmups_, [](const auto& warmup) { return warmup->ended.load(); });
}

void Player::readVideoReverse(const std::shared_ptr<Session>& session) {
  const auto& composition = session->item->asset();
  const CMTime duration = composition->duration();
  const auto videoComposition =
      VideoComposition::fittedWithin(session->item->videoComposition(), session->largestPicture);
  const auto tracks = composition->tracks(kCMMediaType_Video);
  const CMTime frame = videoComposition ? videoComposition->frameDuration : kCMTimeInvalid;
  if (videoComposition && !tracks.empty() && CMTimeIsNumeric(frame) && CMTimeCompare(frame, kCMTimeZero) > 0 &&
      CMTimeCompare(duration, kCMTimeZero) > 0) {
    const std::int64_t stride = std::max(1, session->stride);
    // The first frame is composed at the start itself, as a seek there shows it, unless the
    // run begins with frames forward play showed: then below the lowest of those.
    CMTime top = reverseTop(session->start, frame, duration);
    std::int64_t first = frameIndexAt(top, frame);
    {
      std::lock_guard lock(session->mutex);
      if (!session->frames.empty()) {
        first = frameIndexAt(session->frames.back()->presentationTimeStamp(), frame) - stride;
        top = gridTime(first, frame);
      }
    }
    // A warm-up begun where the player stood paused has opened the reader and read the first
    // frames, or is at it: the run waits for it rather than start the same pass again.
    std::optional<ReverseReading> warm;
    if (const auto& warmup = session->warmup) {
      std::unique_lock lock(warmup->mutex);
      warmup->wanted = true;
      warmup->changed.notify_all();
      while (!warmup->done && !session->stopped) warmup->changed.wait_for(lock, std::chrono::milliseconds(10));
      if (!session->stopped && warmup->reading) {
        warm = std::move(warmup->reading);
        warmup->reading.reset();
        warmup->taken = true;
        ++backwardRunsReadAhead_;
        warmup->changed.notify_all();
      }
    }
    ReverseReading opened =
        warm ? std::move(*warm) : openReverse(*session->item, session->largestPicture, top, stride, first);
    const auto reader = opened.reader;
    const auto video = opened.video;
    // The warm-up's reading decoded only the frames J shows first and holds no decoder: from
    // here it decodes ahead as any run's does.
    if (warm) video->decodeBackwardsAhead();
    {
      std::lock_guard lock(session->mutex);
      session->reader = reader;
    }
    if (session->stopped) reader->cancelReading();
    // Hands a window's frames to the presenter latest first; returns how many frames the
    // presenter still had when they came.
    const auto hand = [&](std::vector<std::shared_ptr<SampleBuffer>> window) {
      std::lock_guard lock(session->mutex);
      const std::size_t left = session->frames.size();
      for (auto it = window.rbegin(); it != window.rend(); ++it) session->frames.push_back(std::move(*it));
      // A window that came before the clock left the frame on screen for want of it lets the
      // clock stand for the next, should that one come late (its key frame far below, say):
      // the clock would pass its frames by as they are read, and the reading would go on below
      // them. One that came late lets the clock run on, so a machine that falls behind for good
      // drops frames rather than slow down.
      session->standsWhenDry = !session->ranDry;
      session->ranDry = false;
      return left;
    };
    // Reads the ranges (the first time, the range the reader was started on) and hands them on.
    bool started = false;
    const auto read = [&](std::vector<CMTimeRange> ranges) {
      if (started) video->resetForReadingTimeRanges(ranges);
      started = true;
      std::vector<std::shared_ptr<SampleBuffer>> window;
      while (auto sample = video->copyNextSampleBuffer()) window.push_back(std::move(sample));
      if (reader->status() == AssetReaderStatus::failed) {
        throw reader->error().value_or(MediaError(MediaError::Kind::decodeFailed, "reading failed"));
      }
      return hand(std::move(window));
    };
    if (warm) {
      started = true;
      hand(std::move(opened.first));
    } else {
      read({});
    }
    wake_.notify_all();

    const double pixels = videoComposition->renderSize.width * videoComposition->renderSize.height;
    std::int64_t window = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(static_cast<double>(kReverseWindowBytes) / std::max(1.0, pixels * 4)), 2,
        kMostFramesInAWindow);
    const std::int64_t largestWindow = std::min(stride == 1 ? window * 4 : window * 3 / 2, kMostFramesInAWindow);
    bool running = false;  // the clock has had a window behind the first frame
    std::int64_t lastRead = 0;  // the frames the clock passed while the last window was read
    std::int64_t next = first - stride;
    // The clock runs once a window below the first frame has come. Where that window's frames
    // are kept decoded already (a seek's key-frame interval, a paused player's reading ahead),
    // composing them is all it waits for: the first windows grow from one frame, so the frame
    // below is shown once it alone is composed, not with a whole window. Windows still to be
    // decoded stay whole: a source read the ordinary way decodes each from its key frame.
    std::int64_t ramp = 1;  // the frames of the next window while they grow; 0 once grown
    while (next >= 0 && !session->stopped) {
      // The source frames kept ahead of the window must fit the budget beside it; the frames
      // composed ahead are no more than one such window, as the next one comes from those kept.
      const std::int64_t fits = video->reverseFramesPerRead();
      const std::int64_t span = fits > 0 ? std::min(window, fits) : window;
      bool stands = false;  // whether the clock waits for this window, should it come late
      {
        std::unique_lock lock(session->mutex);
        session->changed.wait(lock, [&] {
          return session->stopped || static_cast<std::int64_t>(session->frames.size()) <= span;
        });
        if (session->stopped) break;
        stands = session->standsWhenDry && session->standing.allows(clock_.now());
      }
      // Behind the clock (a busy machine), the frames it has passed would only be dropped: read
      // on from the frame it will be in once this window is read, if that takes as long as the
      // last one. Frames already decoded and kept take no time to read, so where the clock's own
      // frame is kept the reading goes on from there, rather than pass by those it has decoded
      // (a window that waited for a whole pass is followed by ones the same pass decoded). A clock
      // that stands for the window waits on the frame shown for those below.
      const std::int64_t now = frameIndexAt(currentTime(), frame);
      if (now < next && !stands) {
        // The frame of this run's grid at or below `index`.
        const auto onGridTo = [&](std::int64_t index) { return next - (next - index + stride - 1) / stride * stride; };
        const std::int64_t atClock = onGridTo(now);
        const bool kept = atClock >= 0 && video->reverseHolds(gridTime(atClock, frame));
        next = kept ? atClock : onGridTo(now - lastRead);
      }
      if (next < 0) break;
      std::int64_t frames = span;
      if (ramp > 0 && ramp < span) {
        if (video->reverseHolds(gridTime(next, frame))) frames = ramp;
        ramp *= 2;
      } else {
        ramp = 0;
      }
      const std::int64_t lowest = next % stride;
      std::int64_t bottom = std::max(next - (frames - 1) * stride, lowest);
      // A window ends at the key frame its top frames are decoded from: one reaching below it
      // would hold back the frames already decoded until the pass below had come too.
      if (const auto from = video->reverseDecodedInOnePassFrom(gridTime(next, frame))) {
        const std::int64_t key = frameIndexAt(*from, frame);
        const std::int64_t onGrid = key + ((next - key) % stride + stride) % stride;
        if (onGrid <= next) bottom = std::max(bottom, onGrid);
      }
      const CMTime from = gridTime(bottom, frame);
      std::vector<CMTimeRange> ranges;
      // The first frame closes every backward run, also where the stride passes it by.
      if (bottom == lowest && bottom > 0) ranges.push_back({kCMTimeZero, frame});
      ranges.push_back({from, gridTime(next, frame) + frame - from});
      // Larger windows save decoding again; frames kept ahead of the ranges need none.
      const std::int64_t seeks = video->sourceSeeks();
      const std::int64_t before = frameIndexAt(currentTime(), frame);
      const std::size_t left = read(std::move(ranges));
      lastRead = std::max<std::int64_t>(0, before - frameIndexAt(currentTime(), frame));
      if (left <= 1 && running && video->sourceSeeks() > seeks)
        window = std::min(largestWindow, window + window / 2 + 1);
      running = true;
      // Each window seeks the decoders, which free and take back many small blocks; left to
      // itself the allocator would keep those pages long after.
      releaseFreedMemoryPromptly();
      {
        std::lock_guard lock(session->mutex);
        session->runway = true;
      }
      wake_.notify_all();
      next = bottom - stride;
    }
  }
}

}  // namespace platform
