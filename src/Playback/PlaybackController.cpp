/*
 * Sets up the preview player with its default collaborators and decides when a changed project
 * reaches it. apply compares the new project with the installed one and hands the resulting action
 * to schedule, which patches the installed item at once or starts a full rebuild, after a wait if
 * asked. Scheduling takes a new generation number, which cancels the earlier wait and rebuild and
 * lets late callbacks see that they are stale. While a full rebuild is pending the old item stays
 * in use, with its playable range cut to what both it and the new project cover.
 */
#include "Playback/PlaybackController.h"

#include <chrono>
#include <stdexcept>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Proxy/ProxyService.h"
#include "Engine/SourceAccess/SourceReaderLeasePool.h"
#include "Engine/Timeline/TimeMath.h"

namespace tamrin {

using platform::CMTime;
using platform::kCMTimeZero;

namespace {

// Each new schedule cancels the wait before it: debounced full rebuilds asked for at 0, 100 and
// 200 ms lead to one rebuild, at about 500 ms.
constexpr auto kRebuildDebounce = std::chrono::milliseconds(300);

// The default bindings are plain coroutines: every value they need is copied into their frame.
platform::Task<BuiltComposition> buildForPreview(VideoProject project, VideoProject validation,
                                                 std::shared_ptr<CropSuspension> cropSuspension) {
  co_return co_await CompositionBuilder::build(std::move(project), false, std::move(validation),
                                               std::move(cropSuspension), MusicBedPreflightMode::autonomous(), {},
                                               SourceReaderLeasePool::shared());
}

platform::Task<std::shared_ptr<const platform::VideoComposition>> rebuildVideoForPreview(
    VideoProject project, std::shared_ptr<const platform::VideoComposition> existing,
    std::shared_ptr<CropSuspension> cropSuspension) {
  // Runs without suspending; the coroutine is there to fit the collaborator's type. The existing
  // composition is dereferenced, so it must not be null.
  co_return CompositionBuilder::rebuildVideoComposition(project, *existing, cropSuspension);
}

platform::Task<std::shared_ptr<const platform::AudioMix>> rebuildAudioForPreview(
    VideoProject project, std::shared_ptr<const platform::AudioMix> existing,
    std::shared_ptr<const platform::MutableComposition> composition, AudioTrackRoles roles) {
  // The composition must not be null, while the existing mix is passed on as a pointer.
  co_return CompositionBuilder::rebuildAudioMix(project, existing, *composition, roles);
}

platform::Task<bool> exactSeek(platform::Player& player, CMTime time) { co_return co_await player.seek(time); }

}  // namespace

PlaybackController::PlaybackController() : PlaybackController(Collaborators{}) {}

// Fills only the empty collaborators, so a caller can replace one and keep the other defaults. The
// player is made after its configuration is complete, and observed last because observePlayer
// needs it.
PlaybackController::PlaybackController(Collaborators collaborators) : collaborators_(std::move(collaborators)) {
  auto& c = collaborators_;
  if (!c.buildComposition) {
    // Captures the shared suspension rather than this, so the binding does not depend on the
    // controller's lifetime. The member already exists here, as default member initializers run
    // before the constructor's body.
    c.buildComposition = [crop = cropSuspension_](VideoProject project, VideoProject validation) {
      return buildForPreview(std::move(project), std::move(validation), crop);
    };
  }
  if (!c.transportSeek) c.transportSeek = exactSeek;
  if (!c.previewProvider) {
    c.previewProvider = [](VideoProject project) { return ProxyService::shared().previewProject(std::move(project)); };
  }
  if (!c.setPreviewRate) c.setPreviewRate = [](platform::Player& player, float rate) { player.setRate(rate); };
  if (!c.reversePlaybackAllowed) {
    c.reversePlaybackAllowed = [](platform::Player& player) {
      const auto item = player.currentItem();
      return item && item->canPlayReverse();
    };
  }
  if (!c.hasPlayableItem) c.hasPlayableItem = [](platform::Player& player) { return player.currentItem() != nullptr; };
  if (!c.rebuildVideoComposition) {
    c.rebuildVideoComposition = [crop = cropSuspension_](VideoProject project,
                                                         std::shared_ptr<const platform::VideoComposition> existing) {
      return rebuildVideoForPreview(std::move(project), std::move(existing), crop);
    };
  }
  if (!c.rebuildAudioMix) c.rebuildAudioMix = rebuildAudioForPreview;
  if (!c.invalidateProxy) c.invalidateProxy = [](const VideoClip& clip) { ProxyService::shared().invalidate(clip); };
  // The editor's preview: J after a seek shows the frames below at once.
  c.player.warmsBackwardsWhilePaused = true;
  player_ = std::make_unique<platform::Player>(c.player);
  observePlayer();
}

// Cancels the waiting and running work, then unhooks the observers while the player still exists,
// since their callbacks hold a plain this. Seek and refresh tasks need no entry here: they hold
// the controller weakly and end when it is gone.
PlaybackController::~PlaybackController() {
  if (rebuildWork_) rebuildWork_->cancel();
  if (rebuildTask_) rebuildTask_->cancel();
  if (restartTask_) restartTask_->cancel();
  if (timeObserver_) player_->removeTimeObserver(*timeObserver_);
  endTimeObserver_.cancel();
  itemObservation_.cancel();
}

// Gives the item only while it is both the one installed and the one in the player; an expired or
// replaced item gives null.
std::shared_ptr<platform::PlayerItem> PlaybackController::installedCurrentItem() const {
  auto installed = installedItem_.lock();
  if (!installed || player_->currentItem() != installed) return nullptr;
  return installed;
}

std::optional<VideoProject> PlaybackController::installedSnapshot() const {
  if (!installedCurrentItem()) return std::nullopt;
  return installedProject_;
}

// The end the user can reach now. With 10 s installed and a full rebuild pending, a project cut to
// 8 s gives 8, and one extended to 12 s gives 10 until the new item is in. With no rebuild pending
// it is the project's own duration.
CMTime PlaybackController::visibleDuration() const {
  if (isRebuildPending_ && installedPlayableDuration_ && installedCurrentItem()) {
    return TimeMath::clamp(*installedPlayableDuration_, kCMTimeZero, duration.value());
  }
  return duration.value();
}

// The single point where earlier scheduling is made void: the wait and the running rebuild are
// cancelled, and the new number makes isCurrent false for whatever still resumes.
std::int64_t PlaybackController::beginScheduledGeneration() {
  if (rebuildWork_) rebuildWork_->cancel();
  rebuildWork_.reset();
  // Checked before the increment, as overflow of a signed integer is undefined behaviour.
  if (scheduleGeneration_ == std::numeric_limits<std::int64_t>::max()) {
    throw std::overflow_error("the preview's schedule generation overflowed");
  }
  ++scheduleGeneration_;
  if (rebuildTask_) rebuildTask_->cancel();
  rebuildTask_.reset();
  isRebuildPending_ = false;
  // Lifts the limit that beginPendingRebuild may have set, so a schedule that ends in a patch or
  // in no work does not leave the item cut short.
  if (auto item = installedCurrentItem()) item->setForwardPlaybackEndTime(platform::kCMTimeInvalid);
  return scheduleGeneration_;
}

void PlaybackController::apply(const VideoProject& project, bool debounce) {
  const RebuildAction action =
      installedProject_ ? RebuildPolicy::action(*installedProject_, project) : RebuildAction::fullRebuild();
  // Stored before scheduling, because the debounced callback reads the project from here when its
  // time comes.
  lastProject_ = project;
  publish(duration, CompositionPlan::composedDuration(project));
  if (action.kind == RebuildAction::Kind::none) {
    // No work is needed, yet a generation is still taken: an edit undone within the wait matches
    // the installed project again, and the rebuild queued for it must not run.
    beginScheduledGeneration();
    installedProject_ = project;
  } else {
    schedule(project, debounce, action);
  }
  // Comes last, since the visible range depends on the pending state that the branches above have
  // just settled.
  convergeCurrentTimeToVisibleRange();
}

void PlaybackController::flush() {
  // Forces a full rebuild even when nothing differs from the installed project; before the first
  // apply it does nothing.
  if (lastProject_) schedule(*lastProject_, false, RebuildAction::fullRebuild());
}

void PlaybackController::schedule(const VideoProject& project, bool debounce, RebuildAction action) {
  if (action.kind == RebuildAction::Kind::patch) {
    if (player_->currentItem() && installedItem_.lock() && !isRebuildPending_) {
      const auto generation = beginScheduledGeneration();
      startRebuild(project, generation, action);
      return;
    }
    // A patch needs an installed item to amend. With none, or with a full rebuild already pending,
    // the whole composition is built instead, and the debounce setting then applies to it.
    action = RebuildAction::fullRebuild();
  }
  const auto generation = beginScheduledGeneration();
  if (action.kind == RebuildAction::Kind::fullRebuild) {
    // Must follow beginScheduledGeneration, which clears the pending flag and the end limit that
    // this call sets.
    beginPendingRebuild();
    if (debounce) {
      // The wait holds no copy of the project: a superseded one stays queued until its time
      // comes, and would keep every clip an edit replaced alive until then. While the generation
      // holds, the last applied project is the one scheduled.
      Weak weak = weak_from_this();
      rebuildWork_ = platform::MainActor::shared().postAfter(kRebuildDebounce, [weak, generation, action] {
        auto self = weak.lock();
        if (self && self->isCurrent(generation) && self->lastProject_) {
          self->startRebuild(*self->lastProject_, generation, action);
        }
      });
      return;
    }
  }
  startRebuild(project, generation, action);
}

void PlaybackController::beginPendingRebuild() {
  // Set before visibleDuration is read below, which takes the installed length into account only
  // while this flag is up.
  isRebuildPending_ = true;
  if (auto item = installedCurrentItem(); item && installedPlayableDuration_) {
    item->setForwardPlaybackEndTime(visibleDuration());
  }
}

void PlaybackController::startRebuild(const VideoProject& project, std::int64_t generation, RebuildAction action) {
  // Catches a start that was superseded between its scheduling and this call.
  if (!isCurrent(generation)) return;
  if (rebuildTask_) rebuildTask_->cancel();
  platform::CancellationToken token;
  rebuildTask_ = token;
  // The task takes the project by value, so the caller's reference need not outlive this call, and
  // holds the controller weakly.
  platform::detach(rebuild(weak_from_this(), project, generation, action).withCancellation(token));
}

// Pulls the playhead back after the project has shrunk: at 9 s in a project cut to 6 s it goes to
// 6 s and the player follows. This seek raises no transport generation and is not counted in
// seeksInFlight_, so play state and user seeks under way are untouched.
void PlaybackController::convergeCurrentTimeToVisibleRange() {
  const CMTime clamped = TimeMath::clamp(currentTime.value(), kCMTimeZero, visibleDuration());
  // Most edits leave the playhead in range; returning here spares the player a needless seek.
  if (platform::CMTimeCompare(clamped, currentTime.value()) == 0) return;
  publish(currentTime, clamped);
  auto item = player_->currentItem();
  if (!item) return;
  platform::detach(convergeSeek(weak_from_this(), item, clamped));
}

}  // namespace tamrin
