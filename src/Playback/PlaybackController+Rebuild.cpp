// Carrying out a scheduled rebuild: patches on the installed item, full builds with the stale
// proxy self-heal, installation that keeps the playhead, and the error texts.

#include <algorithm>
#include <map>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Composition/ProgressOverlayApplication.h"
#include "Engine/Document/ProgressBarSticker.h"
#include "Engine/Timeline/TimeMath.h"
#include "Localization/L10n.h"
#include "Playback/PlaybackController.h"

namespace tamrin {

using platform::CMTime;
using platform::kCMTimeZero;

namespace {

// The progress bar alone measures nothing: such a project plays as an empty one does.
bool hasNothingToShow(const VideoProject& project) {
  // `all_of` is true for an empty list, so a project without stickers passes that test too; one
  // title or caption is enough to make the project worth building.
  return project.isEmpty() && project.titles.empty() && project.captions.empty() &&
         std::all_of(project.stickers.begin(), project.stickers.end(), isProgressBarSticker);
}

// Hands out references into `project`, so a pointer that a visitor keeps is good only while that
// project lives and its clip lists are unchanged.
template <class Visit>
void forEachClip(const VideoProject& project, Visit&& visit) {
  for (const auto& track : project.tracks) {
    for (const auto& clip : track.clips) visit(track, clip);
  }
}

// An `exception_ptr` can be inspected only by rethrowing it. `error` must not be null, which is
// why callers ask after a catch has filled it.
bool isBuildError(const std::exception_ptr& error, CompositionBuilder::BuildError::Case kind) {
  try {
    std::rethrow_exception(error);
  } catch (const CompositionBuilder::BuildError& buildError) {
    return buildError.kind() == kind;
  } catch (...) {
    return false;
  }
}

// The clips of the preview project that play another file than the user's clip of the same id
// (on the given kind of track, or on any when absent).
std::map<platform::UUID, const VideoClip*> substitutedClips(const VideoProject& user, const VideoProject& preview,
                                                           std::optional<VideoTrack::Kind> kind) {
  std::map<platform::UUID, const VideoClip*> previewClips;
  forEachClip(preview, [&](const VideoTrack& track, const VideoClip& clip) {
    // `emplace` keeps the first clip if an id occurs twice.
    if (!kind || track.kind == *kind) previewClips.emplace(clip.id, &clip);
  });
  std::map<platform::UUID, const VideoClip*> substituted;
  forEachClip(user, [&](const VideoTrack& track, const VideoClip& clip) {
    if (kind && track.kind != *kind) return;
    auto found = previewClips.find(clip.id);
    // The path alone decides: a clip whose trim or colour differs but whose file is the same is
    // not substituted, and neither is one the preview project lacks. The map's pointers lead into
    // `user`, which must outlive the result.
    if (found != previewClips.end() && found->second->source.lastKnownPath != clip.source.lastKnownPath) {
      substituted.emplace(clip.id, &clip);
    }
  });
  return substituted;
}

// A substituted proxy whose own file could not be used: healed like a stale one.
bool failedOnSubstitutedFile(const std::exception_ptr& error, const VideoProject& user, const VideoProject& preview) {
  try {
    std::rethrow_exception(error);
  } catch (const CompositionBuilder::BuildError& buildError) {
    using Case = CompositionBuilder::BuildError::Case;
    // Other build errors do not point at a file, so trying again with the user's sources is not
    // attempted for them here.
    if (buildError.kind() != Case::missingVideoTrack && buildError.kind() != Case::unresolvedSource) return false;
    bool onProxy = false;
    forEachClip(preview, [&](const VideoTrack&, const VideoClip& clip) {
      if (clip.source.lastKnownPath == buildError.carried()) onProxy = true;
    });
    return onProxy && !substitutedClips(user, preview, std::nullopt).empty();
  } catch (const platform::MediaError&) {
    // A damaged proxy file fails inside the media layer; the user's sources get one more try.
    return !substitutedClips(user, preview, std::nullopt).empty();
  } catch (...) {
    return false;
  }
}

}  // namespace

// Merges the user's current edits with the files the installed item really plays. If clip A is
// a.mov for the user but was installed from p.mov, the payload has A with today's edits, p.mov as
// its source and the input space that went with p.mov. The patch then describes the same media as
// the installed composition.
VideoProject PlaybackController::patchPayload(const VideoProject& userModel, const VideoProject& interpretation) {
  // Only clips whose installed build played another file than the user's keep that file (and
  // the input space chosen for it): everything else, input spaces included, is the user's.
  struct Substitute {
    MediaReference source;
    InputColorSpace inputSpace;
  };
  std::map<platform::UUID, Substitute> substitutes;
  std::map<platform::UUID, const VideoClip*> userClips;
  forEachClip(userModel, [&](const VideoTrack&, const VideoClip& clip) { userClips.emplace(clip.id, &clip); });
  forEachClip(interpretation, [&](const VideoTrack&, const VideoClip& clip) {
    auto user = userClips.find(clip.id);
    // A clip the user has deleted since the build has no entry in `userClips` and yields no
    // substitute.
    if (user != userClips.end() && user->second->source.lastKnownPath != clip.source.lastKnownPath) {
      substitutes.emplace(clip.id, Substitute{clip.source, clip.compositor.color.inputSpace});
    }
  });
  VideoProject payload = userModel;
  if (substitutes.empty()) return payload;
  for (auto& track : payload.tracks) {
    for (std::size_t index = 0; index < track.clips.size(); ++index) {
      // The lookup goes through a const view; mutable access to the clip list is taken only for a
      // clip that has a substitute.
      const auto& clip = std::as_const(track.clips)[index];
      auto found = substitutes.find(clip.id);
      if (found == substitutes.end()) continue;
      auto& owned = track.clips[index];
      owned.source = found->second.source;
      owned.compositor.color.inputSpace = found->second.inputSpace;
    }
  }
  return payload;
}

// Runs one scheduled rebuild. The controller is held weakly and strong references are dropped
// before the long awaits, so a build does not keep it alive. After each of them the weak pointer
// is locked again and `generation` checked: a rebuild that was superseded meanwhile leaves without
// touching the installed state.
platform::Task<void> PlaybackController::rebuild(Weak weak, VideoProject project, std::int64_t generation,
                                                 RebuildAction action) {
  std::exception_ptr failure;
  try {
    auto self = weak.lock();
    if (!self || !self->isCurrent(generation)) co_return;
    if (hasNothingToShow(project)) {
      self->clearInstalledItem();
    } else if (action.kind == RebuildAction::Kind::fullRebuild) {
      self.reset();
      auto& main = platform::MainActor::shared();
      VideoProject preview;
      {
        auto provider = weak.lock();
        if (!provider) co_return;
        // Copied out of the controller, so the call below needs no strong reference to it while it
        // is suspended.
        auto previewProvider = provider->collaborators_.previewProvider;
        provider.reset();
        preview = co_await previewProvider(project);
      }
      // An awaited collaborator may resume on another thread; the controller's state is read and
      // written on the main actor.
      co_await platform::continueOn(main);
      self = weak.lock();
      if (!self || !self->isCurrent(generation)) co_return;
      const auto fill = self->progressFillRangeProvider();
      // The overlay goes into the project to build alone. `preview` stays without it, because it
      // is later compared with the user's project to find substituted files, and the overlay would
      // count as a difference.
      VideoProject toBuild = applyingProgressOverlay(preview, fill);
      self.reset();
      co_await rebuildAndReplace(weak, std::move(toBuild), project, std::move(preview), fill, generation);
      self = weak.lock();
    } else if (action.kind == RebuildAction::Kind::patch) {
      // A patch needs to know which files the installed item plays. Without that record the last
      // project is built in full instead.
      if (self->installedInterpretation_) {
        VideoProject payload = patchPayload(project, *self->installedInterpretation_);
        // An input space chosen for a proxy that the user has since changed needs the full build
        // to choose again; a patch would bring the old space back.
        if (payload != project && self->installedInterpretation_) {
          bool inputSpaceChanged = false;
          const auto substituted = substitutedClips(project, *self->installedInterpretation_, std::nullopt);
          if (self->installedProject_) {
            std::map<platform::UUID, const VideoClip*> installedClips;
            forEachClip(*self->installedProject_,
                        [&](const VideoTrack&, const VideoClip& clip) { installedClips.emplace(clip.id, &clip); });
            // Compares the user's input space at install time with the user's present one, not
            // with the proxy's. A clip installed with space X and now set to Y forces the full
            // build; a proxy space that differs from an unchanged X does not.
            for (const auto& [id, clip] : substituted) {
              auto before = installedClips.find(id);
              if (before != installedClips.end() &&
                  !(before->second->compositor.color.inputSpace == clip->compositor.color.inputSpace)) {
                inputSpaceChanged = true;
              }
            }
          }
          if (inputSpaceChanged) {
            // Leaves without resetting `rebuildTask_`, as the slot now belongs to the rebuild
            // scheduled here.
            self->schedule(project, false, RebuildAction::fullRebuild());
            co_return;
          }
        }
        self.reset();
        co_await installPatch(weak, std::move(payload), project, generation, action.videoComposition, action.audioMix);
        self = weak.lock();
      } else if (self->lastProject_) {
        self->schedule(*self->lastProject_, false, RebuildAction::fullRebuild());
        co_return;
      }
    }
    // The generation check keeps a superseded rebuild from clearing the slot of its successor.
    if (self && self->isCurrent(generation)) self->rebuildTask_.reset();
  } catch (const platform::CancellationError&) {
    // Cancelled or superseded: a newer schedule owns the task slot.
  } catch (...) {
    // Only stored here, because C++ does not allow `co_await` inside a catch handler and the
    // report has to be made on the main actor.
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // A failure outside the build itself (the preview project, a patch's bookkeeping) ends the
  // rebuild as a failed build does: the user reads why.
  co_await platform::continueOn(platform::MainActor::shared());
  auto self = weak.lock();
  if (!self || !self->isCurrent(generation)) co_return;
  self->publishError(describe(failure));
  // A failed patch leaves the installed item in place, so the last good picture stays; a failed
  // full rebuild has nothing valid to show for the project.
  if (action.kind == RebuildAction::Kind::fullRebuild) self->clearInstalledItem();
  self->rebuildTask_.reset();
}

// Replaces the video composition, the audio mix or both on the item already in the player, without
// a new item or a seek. Both are made first and set together at the end: if the mix fails, the new
// video composition is not applied either, and picture and sound stay from the same state.
platform::Task<void> PlaybackController::installPatch(Weak weak, VideoProject payload, VideoProject snapshot,
                                                      std::int64_t generation, bool video, bool audio) {
  auto self = weak.lock();
  if (!self) co_return;
  auto item = self->player_->currentItem();
  // The parts made here fit the installed item alone. If the player holds another item or none, a
  // full build of the last project replaces the patch.
  if (!item || item != self->installedItem_.lock()) {
    if (self->lastProject_) self->schedule(*self->lastProject_, false, RebuildAction::fullRebuild());
    co_return;
  }
  auto& main = platform::MainActor::shared();
  auto collaborators = self->collaborators_;
  const auto roles = self->installedAudioRoles_;
  self.reset();
  std::shared_ptr<const platform::VideoComposition> newVideo;
  std::shared_ptr<const platform::AudioMix> newMix;
  std::exception_ptr failure;
  try {
    if (video) {
      // An item without a video composition gets an empty one as the base to rebuild from.
      auto existing = item->videoComposition();
      if (!existing) existing = std::make_shared<platform::VideoComposition>();
      newVideo = co_await collaborators.rebuildVideoComposition(payload, existing);
      co_await platform::continueOn(main);
    }
    if (audio) {
      newMix = co_await collaborators.rebuildAudioMix(payload, item->audioMix(), item->asset(), roles);
      co_await platform::continueOn(main);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Repeated after the try block, since an exception skips the hops inside it and may have arrived
  // on another thread.
  co_await platform::continueOn(main);
  self = weak.lock();
  if (!self || !self->isCurrent(generation)) co_return;
  if (failure) {
    self->publishError(describe(failure));
    co_return;
  }
  if (video && newVideo) item->setVideoComposition(newVideo);
  // A null mix is handed on as well, so a patch can take the mix away; a null video composition
  // leaves the present one.
  if (audio) item->setAudioMix(newMix);
  // Records the user's project, not the payload with its substituted files, so the next patch
  // compares against what the user had. `installedInterpretation_` stays, because a patch does not
  // change which files are played.
  self->installedProject_ = std::move(snapshot);
  self->publishError(std::nullopt);
}

// Builds `project` and installs the result, with up to one second attempt. `validation` is the
// user's own project, `previewProject` the same with proxies but no overlay, and `project` is that
// preview with the overlay. A failure ends in one of three ways: a build without the music bed, a
// build from the user's own files, or an error with the item cleared.
platform::Task<void> PlaybackController::rebuildAndReplace(Weak weak, VideoProject project, VideoProject validation,
                                                           VideoProject previewProject,
                                                           std::optional<platform::CMTimeRange> fill,
                                                           std::int64_t generation) {
  auto& main = platform::MainActor::shared();
  // The builder is copied so that the second attempts can use it without holding the controller.
  // It is empty when the controller is gone, and the rebuild ends there.
  auto build = [&weak]() {
    auto self = weak.lock();
    return self ? self->collaborators_.buildComposition : nullptr;
  }();
  if (!build) co_return;
  std::exception_ptr failure;
  try {
    BuiltComposition built = co_await build(project, validation);
    co_await platform::continueOn(main);
    auto self = weak.lock();
    if (!self || !self->isCurrent(generation)) co_return;
    self.reset();
    co_await install(weak, std::move(built), validation, previewProject);
    co_return;
  } catch (const platform::CancellationError&) {
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  co_await platform::continueOn(main);
  auto self = weak.lock();
  if (!self || !self->isCurrent(generation)) co_return;
  // Without a difference between the two projects there is no proxy to blame, and
  // `sourceOutOfBounds` is then reported as a plain failure. With one substituted path the same
  // error starts the self-heal.
  const bool substituted = !(previewProject == validation);
  using Case = CompositionBuilder::BuildError::Case;
  const bool stale = substituted && (isBuildError(failure, Case::sourceOutOfBounds) ||
                                     failedOnSubstitutedFile(failure, validation, previewProject));
  if (!stale && isBuildError(failure, Case::musicBedInsertFailed) && project.music) {
    // A song that cannot be placed must not take the picture with it: the cut plays without the
    // bed, and the error still says why the music is missing.
    VideoProject withoutBed = project;
    // Changes the copy that is built, not `validation`: the snapshot recorded at install still has
    // the music, as the user's project does.
    withoutBed.music.reset();
    self.reset();
    bool installed = false;
    try {
      BuiltComposition built = co_await build(withoutBed, validation);
      co_await platform::continueOn(main);
      self = weak.lock();
      if (!self || !self->isCurrent(generation)) co_return;
      self.reset();
      co_await install(weak, std::move(built), validation, previewProject);
      installed = true;
    } catch (const platform::CancellationError&) {
      co_return;
    } catch (...) {
    }
    co_await platform::continueOn(main);
    self = weak.lock();
    if (!self || !self->isCurrent(generation)) co_return;
    // Comes after the install, and reports the first failure whether or not the build without the
    // bed worked. The item is cleared only when that build failed too.
    self->publishError(describe(failure));
    if (!installed) self->clearInstalledItem();
    co_return;
  }
  if (!stale) {
    self->publishError(describe(failure));
    self->clearInstalledItem();
    co_return;
  }
  // The map holds the user's clips, so `invalidateProxy` is given the clip with its own source,
  // not the proxy's. Clips on other kinds of track are skipped.
  for (const auto& [id, clip] : substitutedClips(validation, previewProject, VideoTrack::Kind::video)) {
    self->collaborators_.invalidateProxy(*clip);
  }
  // Starts from the user's project, so no proxy is used, and puts the overlay back with the same
  // `fill` as the first build.
  VideoProject second = applyingProgressOverlay(validation, fill);
  self.reset();
  std::exception_ptr secondFailure;
  try {
    BuiltComposition built = co_await build(second, validation);
    co_await platform::continueOn(main);
    self = weak.lock();
    if (!self || !self->isCurrent(generation)) co_return;
    self.reset();
    // `validation` serves as both snapshot and interpretation because the user's own files were
    // built. Later patches then find no substitutes and leave every source alone.
    co_await install(weak, std::move(built), validation, validation);
    self = weak.lock();
    if (self && self->isCurrent(generation)) {
      self->publishError(L10n::tr("Preview recovered by rebuilding without a stale proxy.", L10n::kDefaultTable,
                                  "Preview proxy self-heal recovery"));
    }
    co_return;
  } catch (const platform::CancellationError&) {
    co_return;
  } catch (...) {
    secondFailure = std::current_exception();
  }
  co_await platform::continueOn(main);
  self = weak.lock();
  if (!self || !self->isCurrent(generation)) co_return;
  // The second failure is the one shown: it concerns the user's own files, while the first
  // concerned a proxy.
  self->publishError(describe(secondFailure));
  self->clearInstalledItem();
}

// Makes a player item, puts it in the player and moves it to the old playhead. Everything up to
// the seek runs without suspending, so other main-actor work does not see a new item beside the
// old records. `snapshot` is the user's project; `interpretation` is the one whose files were
// built.
platform::Task<void> PlaybackController::install(Weak weak, BuiltComposition built, VideoProject snapshot,
                                                 VideoProject interpretation) {
  auto self = weak.lock();
  if (!self) co_return;
  auto item = platform::PlayerItem::make(built.composition());
  item->setVideoComposition(built.videoComposition());
  item->setAudioMix(built.audioMix());
  // The observer captures weak pointers, so the observation keeps neither the item nor the
  // controller alive.
  std::weak_ptr<platform::PlayerItem> weakItem = item;
  auto& main = platform::MainActor::shared();
  self->itemObservation_ = item->observeStatus([weak, weakItem, &main](platform::PlayerItem::Status status) {
    auto reported = weakItem.lock();
    if (!reported) return;
    // Turned into text before posting, so the main actor gets a finished string. An item without
    // an error gives the "unknown" text.
    const std::string description =
        describe(reported->error() ? std::make_exception_ptr(*reported->error()) : std::exception_ptr());
    main.post([weak, weakItem, status, description] {
      auto self = weak.lock();
      auto item = weakItem.lock();
      // By the time the posted block runs, another item may be installed; a late status of the old
      // one must not overwrite its message.
      if (!self || !item || self->player_->currentItem() != item) return;
      if (status == platform::PlayerItem::Status::readyToPlay) {
        self->publishError(std::nullopt);
      } else if (status == platform::PlayerItem::Status::failed) {
        self->publishError(L10n::trf("Playback failed: %@", std::nullopt, {description}, "Playback failure"));
      }
    });
  });
  self->cancelPendingRestart();
  self->player_->replaceCurrentItem(item);
  const CMTime length = built.composition()->duration();
  self->publish(self->duration, length);
  self->installedItem_ = item;
  self->installedAudioRoles_ = built.audioTrackRoles();
  self->installedPlayableDuration_ = length;
  self->installedProject_ = std::move(snapshot);
  self->installedInterpretation_ = std::move(interpretation);
  self->isRebuildPending_ = false;
  // Keeps the playhead inside the new length: at 12 s with a cut now 8 s long it moves to 8 s,
  // while 3 s stays at 3 s.
  const CMTime target = TimeMath::clamp(self->currentTime.value(), kCMTimeZero, length);
  self->publish(self->currentTime, target);
  // Remembered before the seek suspends, to notice below whether the transport changed meanwhile.
  const std::uint64_t generation = self->transportGeneration_;
  auto& player = *self->player_;
  self.reset();
  co_await player.seek(target);
  self = weak.lock();
  if (!self) co_return;
  if (self->collaborators_.didSeekInstalledItem) self->collaborators_.didSeekInstalledItem(target);
  // Takes effect only if playback still runs, under the same transport generation and on this same
  // item; otherwise the end of play belongs to a newer state.
  if (self->isPlaying.value() && self->transportGeneration_ == generation && self->player_->currentItem() == item) {
    self->naturalEndGeneration_ = generation;
  }
}

// Returns the controller to having nothing installed. The records go together with the item: with
// `installedInterpretation_` empty, a later patch turns into a full build instead of patching an
// item that is gone.
void PlaybackController::clearInstalledItem() {
  cancelPendingRestart();
  // Cancelled before the item is replaced, so the departing item's status is no longer observed.
  itemObservation_.cancel();
  // Views that read the player's item (the backdrop's still) learn that it is gone; an install
  // announces the new one with its duration.
  if (player_->currentItem()) objectWillChange.send();
  player_->replaceCurrentItem(nullptr);
  installedItem_.reset();
  installedAudioRoles_ = {};
  installedPlayableDuration_.reset();
  installedProject_.reset();
  installedInterpretation_.reset();
  isRebuildPending_ = false;
}

// Seeks only while the given item is still the player's current one; a time meant for a replaced
// item is dropped. The strong references are released before the wait, so a slow seek does not
// hold them.
platform::Task<void> PlaybackController::convergeSeek(Weak weak, std::weak_ptr<platform::PlayerItem> item,
                                                      CMTime time) {
  auto self = weak.lock();
  auto current = item.lock();
  if (!self || !current || self->player_->currentItem() != current) co_return;
  auto& player = *self->player_;
  self.reset();
  current.reset();
  (void)co_await player.seek(time);
}

// Gives the text shown for a failure, with the localized "unknown" for a null pointer or a type
// not derived from `std::exception`. The specific types are caught before `std::exception`, or
// their own wording could be lost. A media error of domain D, code -5 and description "bad" reads
// "D -5: bad".
std::string PlaybackController::describe(const std::exception_ptr& error) {
  if (!error) return L10n::tr("unknown", L10n::kDefaultTable, "Preview error diagnostic");
  try {
    std::rethrow_exception(error);
  } catch (const CompositionBuilder::BuildError& buildError) {
    return buildError.errorDescription();
  } catch (const platform::MediaError& mediaError) {
    return mediaError.domain() + " " + std::to_string(mediaError.code()) + ": " + mediaError.description();
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return L10n::tr("unknown", L10n::kDefaultTable, "Preview error diagnostic");
  }
}

}  // namespace tamrin
