// The transport: seeks, play and pause, the J/K/L shuttle, frame steps, following the player's
// clock, the natural end, redrawing the frame under the playhead and the crop suspension.

#include "Engine/Timeline/TimeMath.h"
#include "Playback/PlaybackController.h"

namespace tamrin {

using platform::CMTime;
using platform::kCMTimeZero;

namespace {
// One tick each 1/60 s of player time is what moves the published playhead, through
// publishPlayerTime.
const CMTime kTimeObserverInterval = platform::CMTimeMake(1, 60);
// stepFrame falls back to this when the given frame duration is invalid, zero or negative, so a
// step still moves the playhead.
const CMTime kFallbackFrameStep = platform::CMTimeMake(1, 30);
}  // namespace

// Leaves transportGeneration_ and restartTask_ alone. A caller that must also make a seek in
// flight stale has to raise the generation itself, as pause and cancelPendingRestart do.
void PlaybackController::stopPlayback() {
  shuttle_.step = PlaybackShuttle::Step::paused;
  pendingPreviewRate_ = 0;
  player_->pause();
  collaborators_.setPreviewRate(*player_, 0);
  publish(isPlaying, false);
}

void PlaybackController::cancelPendingRestart() {
  auto pending = std::move(restartTask_);
  // A moved-from optional still counts as holding a value, so without this reset the controller
  // would go on believing that a restart is pending.
  restartTask_.reset();
  // Raised even when no restart was pending: an ordinary seek still in flight then fails
  // isCurrentTransport and cannot start the player when it lands.
  ++transportGeneration_;
  if (pending) {
    pending->cancel();
    stopPlayback();
  }
}

void PlaybackController::pause() {
  // A pending restart keeps its generation. Its rewind then finishes, finds isPlaying false,
  // leaves the player stopped and clears restartTask_. With a new generation it would skip that
  // clearing, and beginPlayback would wait forever on a restart that is over. A play pressed
  // before the rewind lands simply sets isPlaying again.
  if (!restartTask_) ++transportGeneration_;
  stopPlayback();
}

void PlaybackController::play() {
  if (!collaborators_.hasPlayableItem(*player_)) return;
  // Play goes to normal speed whatever the shuttle was doing: from forward4 or reverse2 it gives
  // forward1.
  shuttle_.step = PlaybackShuttle::Step::forward1;
  beginPlayback(1.0f);
}

void PlaybackController::togglePlay() {
  if (isPlaying.value()) {
    pause();
  } else {
    play();
  }
}

void PlaybackController::shuttle(PlaybackShuttle::Command command) {
  if (!collaborators_.hasPlayableItem(*player_)) return;
  // Asked anew at each command, because the answer depends on the player's current item.
  const bool canReverse = collaborators_.reversePlaybackAllowed(*player_);
  shuttle_.step = PlaybackShuttle::stepAfter(command, shuttle_.step, canReverse);
  if (shuttle_.step == PlaybackShuttle::Step::paused) {
    pause();
  } else {
    beginPlayback(shuttle_.rate());
  }
}

// Starts at the given rate, or rewinds first when a forward start finds the playhead at the end.
// With a visible duration of 5 s and the playhead at 5 s, rate 1 goes through restart, while rate
// -1 runs backwards straight from there.
void PlaybackController::beginPlayback(float rate) {
  // Stored before the checks because a restart already under way reads it when its rewind lands: L
  // pressed twice during the rewind raises the rate without a second seek.
  pendingPreviewRate_ = rate;
  if (!collaborators_.hasPlayableItem(*player_)) return;
  if (restartTask_) {
    publish(isPlaying, true);
    return;
  }
  // Makes seeks still in flight stale, so their completion can neither override this rate nor stop
  // the player.
  ++transportGeneration_;
  if (rate > 0 && player_->currentItem() && isAtPlaybackEnd(currentTime.value(), visibleDuration())) {
    player_->pause();
    collaborators_.setPreviewRate(*player_, 0);
    // The interface shows the rewound, playing state at once, though the player is held at rate 0
    // until the seek has landed.
    publish(currentTime, kCMTimeZero);
    publish(isPlaying, true);
    // Paired with the finishTransportSeek at the end of restart. While the count is above zero,
    // frame refreshes are held back.
    ++seeksInFlight_;
    platform::CancellationToken token;
    restartTask_ = token;
    platform::detach(restart(weak_from_this(), player_->currentItem(), transportGeneration_).withCancellation(token));
    return;
  }
  collaborators_.setPreviewRate(*player_, rate);
  publish(isPlaying, true);
  // Arms end detection for this run. Until the two generations match again, an end notice left
  // over from an earlier run is ignored. The rewind path arms it in restart, once the seek has
  // succeeded.
  naturalEndGeneration_ = transportGeneration_;
}

// Tells a resumed task whether it may still act. An expired item gives false even when the player
// has no item either, a case where comparing the two null pointers would give true.
bool PlaybackController::isCurrentTransport(const std::weak_ptr<platform::PlayerItem>& item,
                                            std::uint64_t generation) const {
  auto current = item.lock();
  return current && transportGeneration_ == generation && player_->currentItem() == current;
}

void PlaybackController::finishTransportSeek() {
  --seeksInFlight_;
  // Refreshes asked for during seeks collapse into one, run when the last seek ends. Three
  // requests during two overlapping seeks cause a single redraw.
  if (seeksInFlight_ == 0 && refreshIsPending_) refreshComposedFrame();
}

platform::Task<void> PlaybackController::restart(Weak weak, std::weak_ptr<platform::PlayerItem> item,
                                                 std::uint64_t generation) {
  auto self = weak.lock();
  if (!self) co_return;
  const auto cancelled = [&] { return self->restartTask_ == std::nullopt || self->restartTask_->isCancelled(); };
  if (!cancelled() && self->isCurrentTransport(item, generation)) {
    auto seek = self->collaborators_.transportSeek;
    auto& player = *self->player_;
    // Drops the strong reference for the length of the wait, so the task does not keep the
    // controller alive. After the wait it must be locked again, and the generation checked again,
    // since both may have changed.
    self.reset();
    const bool finished = co_await seek(player, kCMTimeZero);
    self = weak.lock();
    if (!self) co_return;
    if (self->isCurrentTransport(item, generation)) {
      if (!finished) {
        self->reconcileFailedSeek();
      } else if (self->isPlaying.value()) {
        // Reads the rate now, not the one that began the restart, so shuttle commands given during
        // the rewind count. A pause in that time has cleared isPlaying and this branch is skipped.
        self->collaborators_.setPreviewRate(*self->player_, self->pendingPreviewRate_);
        self->naturalEndGeneration_ = generation;
      }
    }
  }
  // Runs for stale, failed and successful rewinds alike: leaving the count raised would block
  // later refreshes.
  self->finishTransportSeek();
  // A seek made meanwhile has raised the generation, and a later play may have stored a token of
  // its own, which this older task must not erase.
  if (self->transportGeneration_ == generation) self->restartTask_.reset();
}

// The playhead was published at zero before the rewind ran, so after a failure it is taken back to
// where the player really is.
void PlaybackController::reconcileFailedSeek() {
  stopPlayback();
  publish(currentTime, TimeMath::clamp(player_->currentTime(), kCMTimeZero, visibleDuration()));
}

// Publishes the clamped target at once and lets the player follow in a detached task. The last
// call wins: each one raises the generation, so an earlier seek that lands late changes neither
// playback nor the playhead.
void PlaybackController::seek(const CMTime& time) {
  const CMTime target = TimeMath::clamp(time, kCMTimeZero, visibleDuration());
  const bool wasPlaying = isPlaying.value();
  // A jump ends fast or reverse shuttling: reverse2 becomes forward1 with rate 1, while a paused
  // transport stays paused with rate 0.
  shuttle_.step = PlaybackShuttle::stepAfter(PlaybackShuttle::Command::playheadJump, shuttle_.step,
                                             collaborators_.reversePlaybackAllowed(*player_));
  pendingPreviewRate_ = shuttle_.step == PlaybackShuttle::Step::paused ? 0.0f : 1.0f;
  auto pending = std::move(restartTask_);
  restartTask_.reset();
  ++transportGeneration_;
  if (pending) pending->cancel();
  // Taken after the increment; the old number would make the new task stale from the start.
  const std::uint64_t generation = transportGeneration_;
  publish(currentTime, target);
  auto item = player_->currentItem();
  // Without an item the playhead has still moved, and nothing is counted as in flight.
  if (!item) return;
  ++seeksInFlight_;
  platform::detach(transportSeekTask(weak_from_this(), item, target, generation, wasPlaying));
}

platform::Task<void> PlaybackController::transportSeekTask(Weak weak, std::weak_ptr<platform::PlayerItem> item,
                                                           CMTime target, std::uint64_t generation, bool wasPlaying) {
  auto self = weak.lock();
  if (!self) co_return;
  if (self->isCurrentTransport(item, generation)) {
    auto seek = self->collaborators_.transportSeek;
    auto& player = *self->player_;
    self.reset();
    const bool finished = co_await seek(player, target);
    self = weak.lock();
    if (!self) co_return;
    // wasPlaying dates from the call, but a pause made during the wait has raised the generation,
    // so the seek does not resume playback against it.
    if (self->isCurrentTransport(item, generation) && wasPlaying) {
      if (finished) {
        self->player_->play();
        self->naturalEndGeneration_ = generation;
      } else {
        self->player_->pause();
        self->publish(self->isPlaying, false);
        self->shuttle_.step = PlaybackShuttle::Step::paused;
        self->pendingPreviewRate_ = 0;
        // The target was published before the seek; as it failed, the playhead returns to the
        // player's own position.
        self->publish(self->currentTime,
                      TimeMath::clamp(self->player_->currentTime(), kCMTimeZero, self->visibleDuration()));
      }
    }
  }
  self->finishTransportSeek();
}

// A direction below zero steps back, and zero counts as forward. At 10/30 s with a step of 1/30 s,
// -1 gives 9/30 s. Steps past either end are clamped by seek, which also keeps a running playback
// going from the new frame.
void PlaybackController::stepFrame(int direction, const CMTime& frameDuration) {
  const CMTime step =
      platform::CMTimeCompare(frameDuration, kCMTimeZero) > 0 && frameDuration.isValid() ? frameDuration
                                                                                          : kFallbackFrameStep;
  const CMTime target = direction < 0 ? platform::CMTimeSubtract(currentTime.value(), step)
                                      : platform::CMTimeAdd(currentTime.value(), step);
  seek(target);
}

bool PlaybackController::isAtPlaybackEnd(const CMTime& time, const CMTime& duration) {
  if (!platform::CMTimeIsNumeric(time) || !platform::CMTimeIsNumeric(duration)) return false;
  if (!std::isfinite(platform::CMTimeGetSeconds(time)) || !std::isfinite(platform::CMTimeGetSeconds(duration))) {
    return false;
  }
  // An empty project has no end to reach; otherwise time zero would count as the end and play
  // would begin with a rewind.
  if (platform::CMTimeCompare(duration, kCMTimeZero) <= 0) return false;
  return platform::CMTimeCompare(time, duration) >= 0;
}

void PlaybackController::observePlayer() {
  // Both callbacks hold a plain this, so the destructor has to unhook them before the members go.
  timeObserver_ = player_->addPeriodicTimeObserver(kTimeObserverInterval,
                                                   [this](const CMTime& time) { publishPlayerTime(time); });
  endTimeObserver_ = player_->observeItemDidPlayToEnd(
      [this](const std::shared_ptr<platform::PlayerItem>& item) { handleCurrentItemDidPlayToEnd(item); });
}

void PlaybackController::publishPlayerTime(const CMTime& time) {
  // Only a playing player moves the playhead. A paused one, or one still without its first
  // item, reports where it last was, which a seek made since may already have left.
  if (!isPlaying.value() || !player_->currentItem()) return;
  const CMTime clamped = TimeMath::clamp(time, kCMTimeZero, visibleDuration());
  publish(currentTime, clamped);
  // Playing backwards ends on the first frame, where the player stopped by itself: the
  // transport stops there too rather than stay "playing" at zero.
  if (pendingPreviewRate_ < 0 && !restartTask_ && player_->rate() == 0 && naturalEndGeneration_ &&
      *naturalEndGeneration_ == transportGeneration_ && platform::CMTimeCompare(clamped, kCMTimeZero) <= 0) {
    publish(currentTime, kCMTimeZero);
    stopPlayback();
  }
}

void PlaybackController::handleCurrentItemDidPlayToEnd(const std::shared_ptr<platform::PlayerItem>& item) {
  // Only a forward run ends here. Reverse runs end in publishPlayerTime, and during a rewind the
  // old end no longer matters.
  if (!isPlaying.value() || restartTask_ || !(pendingPreviewRate_ > 0)) return;
  if (!item || player_->currentItem() != item || installedItem_.lock() != item) return;
  if (!naturalEndGeneration_ || *naturalEndGeneration_ != transportGeneration_) return;
  const CMTime visible = visibleDuration();
  const CMTime clamped = TimeMath::clamp(player_->currentTime(), kCMTimeZero, visible);
  // The notice alone is not enough: the player must really stand at or past the visible duration.
  if (!isAtPlaybackEnd(clamped, visible)) return;
  // Sets the playhead exactly on the end, which is what makes the next play rewind.
  publish(currentTime, visible);
  stopPlayback();
}

// Redraws by seeking to the time already shown, so that the player composes that frame again.
// During playback it does nothing, as new frames are being composed anyway.
void PlaybackController::refreshComposedFrame() {
  if (!collaborators_.hasPlayableItem(*player_) || isPlaying.value()) return;
  if (seeksInFlight_ > 0) {
    refreshIsPending_ = true;
    return;
  }
  // Cleared before the seek starts, so a change made while it runs can ask for one more redraw.
  refreshIsPending_ = false;
  ++seeksInFlight_;
  platform::detach(refreshTask(weak_from_this(), player_->currentItem(), currentTime.value(), transportGeneration_));
}

platform::Task<void> PlaybackController::refreshTask(Weak weak, std::weak_ptr<platform::PlayerItem> item, CMTime time,
                                                     std::uint64_t generation) {
  auto self = weak.lock();
  if (!self) co_return;
  const bool sameItem = self->player_->currentItem() == item.lock();
  // A refresh raises no generation of its own. If the user has moved the transport since, it gives
  // way and only settles the count.
  if (sameItem && self->transportGeneration_ == generation && !self->isPlaying.value()) {
    auto seek = self->collaborators_.transportSeek;
    auto& player = *self->player_;
    self.reset();
    (void)co_await seek(player, time);
    self = weak.lock();
    if (!self) co_return;
  }
  self->finishTransportSeek();
}

void PlaybackController::setCropSuspension(const std::optional<platform::UUID>& clipID) {
  if (clipID == cropSuspendedClipID.value()) return;
  publish(cropSuspendedClipID, clipID);
  // The shared object must change before the redraw, because the default build and video rebuild
  // bindings were given this same object.
  cropSuspension_->setClipID(clipID);
  refreshComposedFrame();
}

}  // namespace tamrin
