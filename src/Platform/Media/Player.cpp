#include "Platform/Media/Player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>

#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/NullAudioOutput.h"
#include "Platform/Media/PlayerSession.h"
#include "Platform/System/ProcessMemory.h"

namespace platform {

namespace {

// How often the presenting thread looks at the clock while something plays: well inside the
// shortest frame we show (1/60 s).
constexpr auto kPresenterTick = std::chrono::milliseconds(2);
constexpr auto kAudioRetry = std::chrono::milliseconds(5);
// The longest a seek still being read keeps a later one waiting for its frame.
constexpr auto kLongestSeekShownOnTheWay = std::chrono::milliseconds(500);
// What the frames kept from forward play may hold: a quarter of a second of a 1080p project
// (at any frame rate up to 120 fps).
// J shows them while its first window is read, a pass from the key frame below them: quick on
// 1080p sources, up to half a second on a phone's 4K, where each frame kept shortens the time
// the picture stands. Twice as much takes that wait away there, but raises the peak J reaches
// with such sources by some 130 MiB.
constexpr std::size_t kRecentlyShownBytes = std::size_t(64) << 20;

// Backwards, every stride-th frame of the grid is composed: the display keeps its pace and each
// frame shown is the one the clock is at.
int strideFor(float rate) { return std::max(1, static_cast<int>(std::floor(std::abs(rate)))); }

CMTime clampInto(const CMTime& time, const CMTime& end) {
  if (CMTimeCompare(time, kCMTimeZero) < 0 || !CMTimeIsNumeric(time)) return kCMTimeZero;
  if (CMTimeIsNumeric(end) && CMTimeCompare(time, end) > 0) return end;
  return time;
}

}  // namespace

struct Player::Observers {
  std::mutex mutex;
  bool closed = false;
  ObserverToken next = 1;
  std::map<ObserverToken, std::function<void(const CMTime&)>> periodic;
  std::map<ObserverToken, std::function<void(const std::shared_ptr<PlayerItem>&)>> end;
};

Player::Player() : Player(Configuration{}) {}

Player::Player(Configuration configuration)
    : clock_(configuration.clock ? *configuration.clock : Clock::system()),
      mainActor_(configuration.mainActor),
      audio_(configuration.audioOutput ? std::move(configuration.audioOutput)
                                       : std::make_shared<NullAudioOutput>(clock_)),
      framesAhead_(std::max(1, configuration.framesAhead)),
      observers_(std::make_shared<Observers>()),
      warmsBackwardsWhilePaused_(configuration.warmsBackwardsWhilePaused),
      longestUnaskedWarmup_(configuration.longestUnaskedWarmup) {
  presenter_ = std::thread([this] { presenterLoop(); });
}

Player::~Player() {
  {
    std::lock_guard lock(observers_->mutex);
    observers_->closed = true;
    observers_->periodic.clear();
    observers_->end.clear();
  }
  std::vector<std::shared_ptr<Session>> sessions;
  std::vector<std::shared_ptr<BackwardWarmup>> warmups;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    dropWarmupsLocked();
    warmups = std::move(warmups_);
    if (item_) {
      item_->setChangeHandler({});
      item_->setTimeSource({}, clockTimeLocked());
    }
    completeSeeksLocked(generation_, false);
    if (session_) session_->stop();
    if (session_) retired_.push_back(std::move(session_));
    sessions = std::move(retired_);
  }
  wake_.notify_all();
  presenter_.join();
  for (auto& session : sessions) {
    session->stop();
    session->join();
  }
  for (auto& warmup : warmups) warmup->cancel();
  warmups.clear();
  audio_->pause();
}

MainActor& Player::mainActor() const { return mainActor_ ? *mainActor_ : MainActor::shared(); }

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
  std::lock_guard lock(mutex_);
  if (item == item_) return;
  const CMTime time = clockTimeLocked();
  if (item_) {
    item_->setChangeHandler({});
    item_->setTimeSource({}, time);
  }
  completeSeeksLocked(generation_, false);
  ++generation_;
  forgetShownLocked();
  shownIsCurrent_ = false;
  // The replaced item's decoders free their frame pools as they wind down.
  if (item_) releaseFreedMemorySoon();
  item_ = std::move(item);
  if (!item_) {
    retireLocked();
    dropWarmupsLocked();
    clockRunning_ = false;
    audio_->pause();
    videoOutput_->present({});
    return;
  }
  const PlayerItem* raw = item_.get();
  item_->setChangeHandler([this, raw] { itemChanged(raw); });
  item_->setTimeSource([this] { return currentTime(); }, time);
  restartLocked(clampInto(time, item_->duration()));
}

std::shared_ptr<PlayerItem> Player::currentItem() const {
  std::lock_guard lock(mutex_);
  return item_;
}

float Player::rate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

void Player::setRate(float rate) {
  if (!std::isfinite(rate)) rate = 0;
  bool startsOrStops = false;
  {
    std::lock_guard lock(mutex_);
    if (rate < 0 && !(item_ && item_->canPlayReverse())) rate = 0;
    if (rate == rate_) return;
    const CMTime now = clockTimeLocked();
    startsOrStops = (rate == 0) != (rate_ == 0);
    rate_ = rate;
    // Playing starts where the last seek asked, not at the one still read before it.
    if (seekChased_) restartLocked(now);
    // Forwards, a backward run would start with the frames forward play shows.
    if (rate > 0) dropWarmupsLocked();
    if (session_) session_->playing = rate != 0;
    if (rate == 0) {
      stopClockLocked(now);
      showFrameAtStopLocked();
    } else if (!session_) {
      if (readerReleased_ && item_) restartLocked(pausedTime_);
    } else {
      {
        // The paused reader waits for room the queue now has.
        std::lock_guard sessionLock(session_->mutex);
        session_->changed.notify_all();
      }
      // Only normal speed forwards is heard; other rates read without audio and follow the
      // clock, and each direction and stride backwards reads in its own way.
      const bool reverse = rate < 0;
      if (session_->withAudio != (rate == 1.0f) || session_->reverse != reverse ||
          (reverse && session_->stride != strideFor(rate))) {
        stopClockLocked(now);
        restartLocked(reverse && !session_->reverse ? reverseStartLocked(now) : now, ShownFrameReuse::inSameFrame);
      } else if (clockRunning_) {
        anchorTime_ = now;
        anchorInstant_ = clock_.now();
        anchorFrames_ = audio_->playedFrames();
      } else if (session_->primed && mayStartClockLocked(*session_)) {
        startClockLocked();
      }
      wake_.notify_all();
    }
  }
  if (startsOrStops) reportTime();
}

Player::TimeControlStatus Player::timeControlStatus() const {
  std::lock_guard lock(mutex_);
  if (rate_ == 0) return TimeControlStatus::paused;
  return clockRunning_ ? TimeControlStatus::playing : TimeControlStatus::waitingToPlayAtSpecifiedRate;
}

CMTime Player::currentTime() const {
  std::lock_guard lock(mutex_);
  return clockTimeLocked();
}

void Player::seek(const CMTime& time, const CMTime&, const CMTime&, std::function<void(bool)> completion) {
  std::lock_guard lock(mutex_);
  completeSeeksLocked(generation_, false);
  if (!item_) {
    if (completion) mainActor().post([completion = std::move(completion)] { completion(false); });
    return;
  }
  ++generation_;
  forgetShownLocked();
  if (completion) pendingSeeks_.emplace_back(generation_, std::move(completion));
  stopClockLocked(clockTimeLocked());
  const CMTime target = clampInto(time, item_->duration());
  if (rate_ == 0 && session_ && session_->seeks && !session_->primed) {
    pausedTime_ = target;
    seekChased_ = true;
    return;
  }
  beginSeekLocked(target);
}

void Player::beginSeekLocked(const CMTime& target) {
  restartLocked(target);
  session_->seeks = rate_ == 0;
  seekBegan_ = clock_.now();
}

Player::SeekAwaiter Player::seek(const CMTime& time) { return SeekAwaiter(*this, time); }

Player::ObserverToken Player::addPeriodicTimeObserver(const CMTime& interval,
                                                      std::function<void(const CMTime&)> observer) {
  ObserverToken token = 0;
  {
    std::lock_guard lock(observers_->mutex);
    token = observers_->next++;
    observers_->periodic.emplace(token, std::move(observer));
  }
  const auto step = std::chrono::nanoseconds(
      std::max<std::int64_t>(1, static_cast<std::int64_t>(CMTimeGetSeconds(interval) * 1e9)));
  std::weak_ptr<Observers> weak = observers_;
  MainActor& main = mainActor();
  // Each tick schedules the next; a removed observer (or a gone player) ends the chain.
  auto tick = std::make_shared<std::function<void()>>();
  *tick = [weak, token, step, &main, this, tickRef = std::weak_ptr<std::function<void()>>(tick)] {
    auto observers = weak.lock();
    if (!observers) return;
    std::function<void(const CMTime&)> callback;
    {
      std::lock_guard lock(observers->mutex);
      if (observers->closed) return;
      auto found = observers->periodic.find(token);
      if (found == observers->periodic.end()) return;
      callback = found->second;
    }
    callback(currentTime());
    std::lock_guard lock(observers->mutex);
    if (observers->closed || !observers->periodic.count(token)) return;
    if (auto next = tickRef.lock()) (void)main.postAfter(step, [next] { (*next)(); });
  };
  (void)main.postAfter(step, [tick] { (*tick)(); });
  return token;
}

void Player::removeTimeObserver(ObserverToken token) {
  std::lock_guard lock(observers_->mutex);
  observers_->periodic.erase(token);
}

Subscription Player::observeItemDidPlayToEnd(std::function<void(const std::shared_ptr<PlayerItem>&)> observer) {
  ObserverToken token = 0;
  {
    std::lock_guard lock(observers_->mutex);
    token = observers_->next++;
    observers_->end.emplace(token, std::move(observer));
  }
  std::weak_ptr<Observers> weak = observers_;
  return Subscription([weak, token] {
    if (auto observers = weak.lock()) {
      std::lock_guard lock(observers->mutex);
      observers->end.erase(token);
    }
  });
}

Player::Statistics Player::statistics() const {
  return {presented_.load(), dropped_.load(), backwardRunsReadAhead_.load(), readingsAheadGivenUp_.load()};
}

void Player::setPresentationObserver(std::function<void(const CMTime&, const CMTime&)> observer) {
  std::lock_guard lock(mutex_);
  presentationObserver_ = std::move(observer);
}

CMTime Player::endTimeLocked() const {
  if (!item_) return kCMTimeZero;
  const CMTime duration = item_->duration();
  const CMTime forwardEnd = item_->forwardPlaybackEndTime();
  if (CMTimeIsNumeric(forwardEnd) && CMTimeCompare(forwardEnd, duration) < 0) return clampInto(forwardEnd, duration);
  return duration;
}

CMTime Player::clockTimeLocked() const {
  if (!clockRunning_) return pausedTime_;
  CMTime time;
  if (audioMaster_) {
    time = anchorTime_ + CMTimeMake(audio_->playedFrames() - anchorFrames_, AudioOutput::kSampleRate);
  } else {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now() - anchorInstant_).count();
    time = anchorTime_ + CMTimeMultiplyByFloat64(CMTimeMake(elapsed, 1'000'000'000), rate_);
  }
  return clampInto(time, endTimeLocked());
}

void Player::startClockLocked() {
  if (clockRunning_ || !session_) return;
  anchorTime_ = pausedTime_;
  anchorInstant_ = clock_.now();
  audioMaster_ = rate_ == 1.0f && session_->withAudio && session_->hasAudio && !session_->audioEnded;
  anchorFrames_ = audio_->playedFrames();
  clockRunning_ = true;
  if (audioMaster_) audio_->start();
}

void Player::stopClockLocked(const CMTime& at) {
  pausedTime_ = at;
  clockRunning_ = false;
  audio_->pause();
}

void Player::retireLocked() {
  if (session_) {
    session_->stop();
    retired_.push_back(std::move(session_));
  }
  for (auto it = retired_.begin(); it != retired_.end();) {
    if ((*it)->running.load() == 0) {
      (*it)->join();
      it = retired_.erase(it);
    } else {
      ++it;
    }
  }
}

void Player::setReleasesReaderWhilePaused(bool releases) {
  std::lock_guard lock(mutex_);
  if (releases == releasesReaderWhilePaused_) return;
  releasesReaderWhilePaused_ = releases;
  // The shown frame comes back first, so the picture stays as it was.
  if (!releases && readerReleased_ && item_) restartLocked(pausedTime_);
  wake_.notify_all();
}

void Player::setLargestPictureSize(const CGSize& size) {
  std::lock_guard lock(mutex_);
  if (size == largestPicture_) return;
  largestPicture_ = size;
  if (quit_ || !item_ || rate_ != 0 || !session_) return;
  // Paused, a picture shown larger than it was composed would stay blurred until the next seek.
  const auto shown = videoOutput_->latestFrame().buffer;
  const auto fitted = VideoComposition::fittedWithin(item_->videoComposition(), size);
  if (shown && fitted && shown->width() < fitted->renderSize.width * 0.9) restartLocked(pausedTime_);
}

CGSize Player::largestPictureSize() const {
  std::lock_guard lock(mutex_);
  return largestPicture_;
}

std::shared_ptr<PixelBuffer> Player::frameShownAt(const CMTime& time) const {
  std::lock_guard lock(mutex_);
  if (!item_ || !shownIsCurrent_ || !CMTimeIsNumeric(shownTime_) || CMTimeCompare(shownTime_, time) != 0) return nullptr;
  const auto shown = videoOutput_->latestFrame();
  return CMTimeCompare(shown.time, shownTime_) == 0 ? shown.buffer : nullptr;
}

bool Player::holdsReader() const { return readersHeld() > 0; }

std::size_t Player::readersHeld() const {
  std::lock_guard lock(mutex_);
  std::size_t held = session_ ? 1 : 0;
  for (const auto& session : retired_) {
    std::lock_guard sessionLock(session->mutex);
    if (session->reader) ++held;
  }
  // A warm-up holds its reading until its thread is through with it.
  for (const auto& warmup : warmups_)
    if (warmup->holds) ++held;
  return held;
}

// The frame on screen was presented already; the reader, its decoders and the frame read ahead go.
void Player::releasePausedReaderLocked() {
  auto session = session_;
  retireLocked();
  dropWarmupsLocked();
  forgetShownLocked();
  readerReleased_ = true;
  std::lock_guard sessionLock(session->mutex);
  session->reader.reset();
  session->audioOutput.reset();
  session->frames.clear();
}

void Player::restartLocked(const CMTime& time, ShownFrameReuse reuse) {
  seekChased_ = false;
  retireLocked();
  readerReleased_ = false;
  {
    std::lock_guard lock(audioWriteMutex_);
    audio_->flush();
  }
  clockRunning_ = false;
  pausedTime_ = time;
  auto session = std::make_shared<Session>();
  session->item = item_;
  session->largestPicture = largestPicture_;
  session->start = time;
  session->generation = generation_;
  session->reverse = rate_ < 0;
  session->stride = session->reverse ? strideFor(rate_) : 1;
  session->withAudio = rate_ == 0 || rate_ == 1.0f;
  session->playing = rate_ != 0;
  session->runway = !session->reverse;
  session->reuse = reuse;
  if (const auto composition = item_->videoComposition()) session->frameDuration = composition->frameDuration;
  if (session->reverse) seedReverseLocked(*session);
  // A run at -1x from where a warm-up began, with no frames of forward play to start with,
  // takes over its reading; any other run cancels it.
  std::shared_ptr<BackwardWarmup> adopted;
  if (session->reverse && session->stride == 1 && warmup_ && warmup_->item == item_ &&
      CMTimeCompare(warmup_->start, time) == 0) {
    std::lock_guard lock(session->mutex);
    if (session->frames.empty()) adopted = warmup_;
  }
  session->warmup = adopted;
  dropWarmupsLocked(adopted);
  if (session->reverse) {
    session->reading = session->running = 1;
    session->videoThread = std::thread([this, session] {
      runVideoReader(session, &Player::readVideoReverse);
      session->threadEnded();
    });
  } else {
    session->reading = session->running = 2;
    session->videoThread = std::thread([this, session] {
      runVideoReader(session, &Player::readVideo);
      session->threadEnded();
    });
    session->audioThread = std::thread([this, session] {
      readAudio(session);
      session->threadEnded();
    });
  }
  session_ = std::move(session);
  wake_.notify_all();
}

// Where forward play fell behind the clock (a busy machine, a source that decodes slowly), a
// person turns round at the picture they see, not at a clock the picture never reached: the
// backward run starts at the frame on screen, with the frames just shown below it, rather than
// waiting for frames read afresh from the key frame below the clock.
CMTime Player::reverseStartLocked(const CMTime& now) const {
  const CMTime frame = session_ ? session_->frameDuration : kCMTimeInvalid;
  if (!CMTimeIsNumeric(frame) || CMTimeCompare(frame, kCMTimeZero) <= 0) return now;
  if (shownGeneration_ != generation_ || !shownIsCurrent_ || !CMTimeIsNumeric(shownTime_)) return now;
  // Within the frame after the one on screen, the picture is on time.
  if (CMTimeCompare(now, shownTime_ + CMTimeMultiply(frame, 2)) < 0) return now;
  return shownTime_;
}

bool Player::mayStartClockLocked(Session& session) {
  if (session.failureReported) return false;
  std::lock_guard lock(session.mutex);
  // At -1x a backward clock waiting for frames runs on once its standing allowance is spent,
  // however long the frames still take. Faster runs keep waiting: their windows are read for a
  // clock that stands, and one running on would pass every frame of them by.
  if (!session.runway && session.reverse && session.stride == 1 && !session.standing.allows(clock_.now()))
    session.runway = true;
  return session.runway;
}

// A stopped player shows the frame at its time, as a seek there would. The frame on screen
// serves when it was composed at that time, or when it stands there (the time then moves to the
// frame's own); otherwise, and after playing backwards, reading starts again there.
void Player::showFrameAtStopLocked() {
  if (!session_ || !item_ || session_->failureReported) return;
  // Its first frame, still to come, is the one at this time.
  if (!session_->primed && !session_->reverse) return;
  const auto composition = item_->videoComposition();
  if (!composition || item_->asset()->tracks(kCMMediaType_Video).empty()) return;
  const CMTime at = pausedTime_;
  const bool onScreen = shownGeneration_ == generation_ && CMTimeIsNumeric(shownTime_);
  const bool composedThere = onScreen && CMTimeCompare(shownTime_, at) == 0;
  // Backwards at -2x and -4x the frames between one shown and the next one down are passed by:
  // the clock leaves the frame on screen only for the grid frame just above that next one (the
  // first frame, near the start). Standing on the frame keeps what is on screen; reading the
  // frame under the clock would show, until it came, a picture the playhead is not on.
  CMTime standsFrom = shownTime_;
  if (session_->reverse && session_->stride > 1 && CMTimeIsNumeric(session_->frameDuration)) {
    const CMTime frame = session_->frameDuration;
    standsFrom = CMTimeMaximum(shownTime_ - frame * (session_->stride - 1), CMTimeMinimum(shownTime_, frame));
  }
  const bool standsThere = onScreen && !composedThere && CMTimeIsNumeric(shownDuration_) &&
                           CMTimeCompare(at, endTimeLocked()) < 0 && CMTimeCompare(standsFrom, at) <= 0 &&
                           CMTimeCompare(at, shownTime_ + shownDuration_) < 0;
  if (standsThere) pausedTime_ = shownTime_;
  if ((composedThere || standsThere) && !session_->reverse) return;
  restartLocked(pausedTime_, ShownFrameReuse::atSameTime);
}

bool Player::reusesShownFrameLocked(const Session& session, const SampleBuffer& first) const {
  if (session.reuse == ShownFrameReuse::never || shownGeneration_ == 0 || !CMTimeIsNumeric(shownTime_)) return false;
  if (session.item != item_ || videoOutput_->latestFrame().buffer == nullptr) return false;
  const CMTime time = first.presentationTimeStamp();
  if (CMTimeCompare(time, shownTime_) == 0) return true;
  if (session.reuse != ShownFrameReuse::inSameFrame) return false;
  const auto holds = [](const CMTime& start, const CMTime& length, const CMTime& t) {
    return CMTimeIsNumeric(length) && CMTimeCompare(start, t) <= 0 && CMTimeCompare(t, start + length) < 0;
  };
  const CMTime frame = CMTimeIsNumeric(session.frameDuration) ? session.frameDuration : first.duration();
  return holds(shownTime_, shownDuration_, time) || holds(time, frame, shownTime_);
}

// Periodic observers hear the time when playback starts or stops, as when it moves.
void Player::reportTime() {
  std::weak_ptr<Observers> weak = observers_;
  auto report = [weak, this] {
    auto observers = weak.lock();
    if (!observers) return;
    std::vector<std::function<void(const CMTime&)>> callbacks;
    {
      std::lock_guard lock(observers->mutex);
      if (observers->closed) return;
      for (const auto& [token, callback] : observers->periodic) callbacks.push_back(callback);
    }
    const CMTime time = currentTime();
    for (const auto& callback : callbacks) callback(time);
  };
  if (mainActor().isMainThread()) {
    report();
  } else {
    mainActor().post(std::move(report));
  }
}

void Player::completeSeeksLocked(std::uint64_t upTo, bool finished) {
  for (auto it = pendingSeeks_.begin(); it != pendingSeeks_.end();) {
    if (it->first <= upTo) {
      mainActor().post([completion = std::move(it->second), finished] { completion(finished); });
      it = pendingSeeks_.erase(it);
    } else {
      ++it;
    }
  }
}

void Player::itemChanged(const PlayerItem* item) {
  std::lock_guard lock(mutex_);
  if (item_.get() != item || quit_) return;
  const CMTime now = clockTimeLocked();
  stopClockLocked(now);
  forgetShownLocked();
  shownIsCurrent_ = false;
  restartLocked(now);
}

void Player::readVideo(const std::shared_ptr<Session>& session) {
  const auto& composition = session->item->asset();
  const CMTime duration = composition->duration();
  CMTime start = session->start;
  auto reader = AssetReader::make(composition);
  std::shared_ptr<AssetReaderVideoCompositionOutput> video;
  const auto videoComposition =
      VideoComposition::fittedWithin(session->item->videoComposition(), session->largestPicture);
  const auto videoTracks = composition->tracks(kCMMediaType_Video);
  if (videoComposition && !videoTracks.empty()) {
    // At the very end the last frame is the one shown.
    const CMTime frame = videoComposition->frameDuration;
    if (CMTimeIsNumeric(frame) && CMTimeCompare(frame, kCMTimeZero) > 0 &&
        CMTimeCompare(start + frame, duration) > 0) {
      start = clampInto(duration - frame, duration);
    }
    video = AssetReaderVideoCompositionOutput::make(videoTracks, {kCVPixelFormatType_32BGRA, {}, {}, {}});
    if (video) {
      video->videoComposition = videoComposition;
      video->followsFrameGrid = true;
      // Well behind the clock (a busy machine, a source that decodes slower than it plays) the
      // reading goes on from a key frame on the way to it, so the picture keeps up with the sound
      // instead of showing ever older frames.
      video->consumerClock = [seen = session->clockSeen] {
        return AssetReaderVideoCompositionOutput::ConsumerClock{
            CMTimeMake(seen->nanoseconds.load(std::memory_order_relaxed), 1'000'000'000),
            seen->rate.load(std::memory_order_relaxed)};
      };
      reader->addOutput(video);
    }
  }
  std::shared_ptr<AssetReaderAudioMixOutput> audio;
  const auto audioTracks = composition->tracks(kCMMediaType_Audio);
  if (session->withAudio && !audioTracks.empty()) {
    audio = AssetReaderAudioMixOutput::make(audioTracks, {});
    if (audio) {
      audio->audioMix = session->item->audioMix();
      reader->addOutput(audio);
    }
  }
  if ((video || audio) && CMTimeCompare(start, duration) < 0) {
    reader->setTimeRange(CMTimeRange{start, duration - start});
    if (!reader->startReading()) {
      throw reader->error().value_or(MediaError(MediaError::Kind::decodeFailed, "the composition cannot be read"));
    }
    {
      std::lock_guard lock(session->mutex);
      session->reader = reader;
      session->audioOutput = audio;
      session->hasAudio = audio != nullptr;
      session->readerReady = true;
    }
    session->changed.notify_all();
    if (session->stopped) reader->cancelReading();
    while (video && !session->stopped) {
      {
        std::unique_lock lock(session->mutex);
        session->changed.wait(lock, [&] {
          return session->stopped || static_cast<int>(session->frames.size()) < (session->playing ? framesAhead_ : 1);
        });
        if (session->stopped) break;
      }
      auto sample = video->copyNextSampleBuffer();
      if (!sample) {
        if (reader->status() == AssetReaderStatus::failed) {
          std::lock_guard lock(session->mutex);
          session->error = reader->error().value_or(MediaError(MediaError::Kind::decodeFailed, "reading failed"));
        }
        break;
      }
      {
        std::lock_guard lock(session->mutex);
        session->frames.push_back(std::move(sample));
      }
      wake_.notify_all();
    }
  }
}

// Runs one of the video readers; whatever ends it (the end, a stop, a failure) ends the video.
void Player::runVideoReader(const std::shared_ptr<Session>& session,
                            void (Player::*read)(const std::shared_ptr<Session>&)) {
  try {
    (this->*read)(session);
  } catch (const MediaError& error) {
    std::lock_guard lock(session->mutex);
    session->error = error;
  } catch (const std::exception& error) {
    std::lock_guard lock(session->mutex);
    session->error = MediaError(MediaError::Kind::decodeFailed, error.what());
  }
  {
    std::lock_guard lock(session->mutex);
    session->videoDone = true;
    session->runway = true;
    // Backwards nothing more is read from it; forwards a paused run keeps it for what follows.
    if (session->reverse) session->reader.reset();
  }
  session->changed.notify_all();
  wake_.notify_all();
}

void Player::readAudio(const std::shared_ptr<Session>& session) {
  std::shared_ptr<AssetReaderAudioMixOutput> audio;
  {
    std::unique_lock lock(session->mutex);
    session->changed.wait(lock, [&] { return session->stopped || session->readerReady || session->videoDone; });
    audio = session->audioOutput;
  }
  std::vector<float> samples;
  while (audio && !session->stopped) {
    auto sample = audio->copyNextSampleBuffer();
    if (!sample) break;
    const auto& bytes = sample->dataBuffer();
    samples.resize(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    const float* cursor = samples.data();
    std::size_t frames = samples.size() / AudioOutput::kChannelCount;
    while (frames > 0 && !session->stopped) {
      std::size_t taken = 0;
      {
        std::lock_guard lock(audioWriteMutex_);
        if (session->stopped) break;
        taken = audio_->write(cursor, frames);
      }
      session->writtenFrames += static_cast<std::int64_t>(taken);
      cursor += taken * AudioOutput::kChannelCount;
      frames -= taken;
      if (taken == 0) {
        std::unique_lock lock(session->mutex);
        session->changed.wait_for(lock, kAudioRetry, [&] { return session->stopped.load(); });
      }
    }
  }
  session->audioEnded = true;
}

std::size_t Player::atFrameRate(std::size_t bytesAt30fps, const CMTime& frameDuration) {
  if (!CMTimeIsNumeric(frameDuration) || CMTimeCompare(frameDuration, kCMTimeZero) <= 0) return bytesAt30fps;
  const double perSecond = 1 / CMTimeGetSeconds(frameDuration);
  // Above 120 fps (a phone's slow motion at 240) no more than at 120: backwards, a second between
  // the key frames of a 1080p source is then decoded in two passes rather than one, and what J
  // holds stays within half as much again as forward play's.
  constexpr double kMostTimes = 4;
  return static_cast<std::size_t>(static_cast<double>(bytesAt30fps) * std::clamp(perSecond / 30, 1.0, kMostTimes));
}

std::size_t Player::keptBytes(const SampleBuffer& sample) {
  const auto& image = sample.imageBuffer();
  return image->bytesPerRow() * static_cast<std::size_t>(image->height());
}

void Player::forgetShownLocked() {
  recentlyShown_.clear();
  recentlyShownBytes_ = 0;
}

// Forwards every frame shown is kept, within the budget; backwards, once the clock has gone
// below them, the kept frames serve no longer.
void Player::keepShownLocked(const Session& session, const std::shared_ptr<SampleBuffer>& sample) {
  if (session.generation != recentlyShownGeneration_) {
    forgetShownLocked();
    recentlyShownGeneration_ = session.generation;
  }
  if (session.reverse) {
    if (!recentlyShown_.empty() &&
        CMTimeCompare(sample->presentationTimeStamp(), recentlyShown_.front()->presentationTimeStamp()) < 0)
      forgetShownLocked();
    return;
  }
  if (!sample->imageBuffer()) return;
  // A frame shown again (a stop where it stands) or one before the last (reading anew) starts
  // the run over: those kept lie on another run's times.
  if (!recentlyShown_.empty() &&
      CMTimeCompare(sample->presentationTimeStamp(), recentlyShown_.back()->presentationTimeStamp()) <= 0)
    forgetShownLocked();
  recentlyShown_.push_back(sample);
  recentlyShownBytes_ += keptBytes(*sample);
  const std::size_t budget = atFrameRate(kRecentlyShownBytes, session.frameDuration);
  while (recentlyShown_.size() > 1 && recentlyShownBytes_ > budget) {
    recentlyShownBytes_ -= keptBytes(*recentlyShown_.front());
    recentlyShown_.pop_front();
  }
}

void Player::presenterLoop() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    auto session = session_;
    if (!session) {
      wake_.wait(lock);
      continue;
    }
    const auto present = [&](std::shared_ptr<SampleBuffer> sample, const CMTime& clockTime) {
      const CMTime time = sample->presentationTimeStamp();
      shownTime_ = time;
      shownDuration_ = session->reverse ? session->frameDuration : sample->duration();
      shownGeneration_ = session->generation;
      shownIsCurrent_ = true;
      keepShownLocked(*session, sample);
      videoOutput_->present({sample->imageBuffer(), time});
      ++presented_;
      if (presentationObserver_) presentationObserver_(time, clockTime);
    };
    if (releasesReaderWhilePaused_ && rate_ == 0 && session->primed && !clockRunning_ && !session->failureReported &&
        pendingSeeks_.empty()) {
      releasePausedReaderLocked();
      continue;
    }
    if (!session->primed) {
      std::shared_ptr<SampleBuffer> first;
      bool done = false;
      std::optional<MediaError> error;
      {
        std::lock_guard sessionLock(session->mutex);
        if (!session->frames.empty()) {
          first = std::move(session->frames.front());
          session->frames.pop_front();
        }
        done = session->videoDone;
        error = session->error;
      }
      session->changed.notify_all();
      if (first || done) {
        session->primed = true;
        const bool shows = first != nullptr;
        if (first && !reusesShownFrameLocked(*session, *first)) present(std::move(first), pausedTime_);
        if (seekChased_) {
          beginSeekLocked(pausedTime_);
          continue;
        }
        // Paused on the frame a seek or an edit brought: J is likely next.
        if (shows && rate_ == 0 && !session->reverse) warmBackwardsLocked(*session);
        if (error && !first) {
          session->failureReported = true;
          session->item->setStatus(PlayerItem::Status::failed, error);
          completeSeeksLocked(session->generation, false);
        } else {
          session->item->setStatus(PlayerItem::Status::readyToPlay, std::nullopt);
          completeSeeksLocked(session->generation, true);
        }
        continue;
      }
      if (seekChased_ && clock_.now() - seekBegan_ >= kLongestSeekShownOnTheWay) {
        beginSeekLocked(pausedTime_);
        continue;
      }
      wake_.wait_for(lock, kPresenterTick);
      continue;
    }
    if (!clockRunning_ && rate_ != 0 && mayStartClockLocked(*session)) startClockLocked();
    if (session->reverse && rate_ != 0) {
      std::lock_guard sessionLock(session->mutex);
      session->standing.note(clockRunning_, clock_.now());
    }
    if (clockRunning_) {
      if (audioMaster_ && session->audioEnded && audio_->playedFrames() >= session->writtenFrames.load()) {
        // The mix ran out before the picture: the clock carries on by itself.
        anchorTime_ = clockTimeLocked();
        anchorInstant_ = clock_.now();
        audioMaster_ = false;
      }
      const CMTime now = clockTimeLocked();
      session->clockSeen->nanoseconds.store(static_cast<std::int64_t>(CMTimeGetSeconds(now) * 1e9),
                                            std::memory_order_relaxed);
      session->clockSeen->rate.store(rate_, std::memory_order_relaxed);
      // Forwards a frame is due once the clock reaches its time; backwards once the clock falls
      // below the end of its grid frame. Of those due together the last is shown.
      const auto isDue = [&](const SampleBuffer& frame) {
        if (!session->reverse) return CMTimeCompare(frame.presentationTimeStamp(), now) <= 0;
        return CMTimeCompare(now, frame.presentationTimeStamp() + session->frameDuration) < 0;
      };
      std::shared_ptr<SampleBuffer> due;
      std::int64_t passed = 0;
      bool failed = false;
      bool stands = false;
      {
        std::lock_guard sessionLock(session->mutex);
        while (!session->frames.empty() && isDue(*session->frames.front())) {
          if (due) ++passed;
          due = std::move(session->frames.front());
          session->frames.pop_front();
        }
        failed = session->error && session->videoDone && session->frames.empty();
        // The clock has left the frame on screen and the one below is still being read.
        if (session->reverse && !due && session->frames.empty() && !session->videoDone &&
            CMTimeIsNumeric(shownTime_) && CMTimeCompare(now, shownTime_) < 0) {
          session->ranDry = true;
          if (session->standsWhenDry && session->standing.allows(clock_.now())) {
            stands = true;
            session->runway = false;
          }
        }
      }
      if (stands) {
        stopClockLocked(shownTime_);
        wake_.wait_for(lock, kPresenterTick);
        continue;
      }
      session->changed.notify_all();
      dropped_ += passed;
      if (due) present(std::move(due), now);
      const bool atEnd = rate_ > 0 && CMTimeCompare(now, endTimeLocked()) >= 0;
      const bool atStart = rate_ < 0 && CMTimeCompare(now, kCMTimeZero) <= 0;
      if (failed && !session->failureReported) {
        session->failureReported = true;
        stopClockLocked(now);
        rate_ = 0;
        session->playing = false;
        session->item->setStatus(PlayerItem::Status::failed, session->error);
      } else if (atEnd || atStart) {
        stopClockLocked(now);
        rate_ = 0;
        session->playing = false;
        auto item = session->item;
        showFrameAtStopLocked();
        reportTime();
        if (atEnd) {
          std::weak_ptr<Observers> weak = observers_;
          mainActor().post([weak, item] {
            auto observers = weak.lock();
            if (!observers) return;
            std::vector<std::function<void(const std::shared_ptr<PlayerItem>&)>> callbacks;
            {
              std::lock_guard observersLock(observers->mutex);
              if (observers->closed) return;
              for (const auto& [token, callback] : observers->end) callbacks.push_back(callback);
            }
            for (const auto& callback : callbacks) callback(item);
          });
        }
        continue;
      }
    }
    wake_.wait_for(lock, kPresenterTick);
  }
}

}  // namespace platform
