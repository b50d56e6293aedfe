/*
 * Changes the speed of the selected clips, as a constant rate or as a ramp of points. Each
 * inspector command passes a preparation callback to startInspectorSpeedRequest, which voids the
 * previous request, takes a snapshot of project and selection and calls the callback at once for a
 * plan. InspectorSpeedCommit::run then retimes a copy of the project, has the source ranges
 * checked on the workers and returns to the main actor to commit. A generation number, the task's
 * token and two revision counters decide there whether the result may still land.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "Editor/ErrorDescription.h"
#include "Editor/Liveness.h"
#include "Editor/ProjectLookup.h"
#include "Editor/ViziState.h"
#include "Engine/Document/SpeedMapError.h"
#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;
using Case = InspectorSpeedEditPlanError::Case;
using Intent = InspectorSpeedEditIntent;

namespace {

constexpr std::string_view rampComment = "Speed ramp status";
constexpr std::string_view validationComment = "Speed validation";

std::string rampInvalid() { return L10n::tr("Speed ramp change is invalid", {}, rampComment); }

}  // namespace

// --- What the inspector asks for ------------------------------------------------------------------
// Every change is planned against the project and selection of the moment, then checked and
// committed by one request (`startInspectorSpeedRequest`, below); a refusal only speaks.

InspectorSpeedRampAvailability ViziState::selectedSpeedRampAvailability() const {
  return InspectorSpeedEditPlan::availability(project(), selectedClipIDs(), selectedClipID());
}

// The callback runs before startInspectorSpeedRequest returns, so it can capture the rate by
// reference. Returning no plan ends the request, though the previous one has been voided by then.
void ViziState::setInspectorSpeed(double rate) {
  startInspectorSpeedRequest([&](const VideoProject& before, const std::set<UUID>& selection,
                                 const std::optional<UUID>& anchor) -> std::optional<InspectorSpeedEditPlan> {
    try {
      return InspectorSpeedEditPlan::makeConstant(before, selection, anchor, rate);
    } catch (const InspectorSpeedEditPlanError& error) {
      // A missing selection or an unchanged rate passes without a message. Two kinds have a
      // sentence of their own and the rest share a general one.
      switch (error.kind()) {
        case Case::noSelection:
        case Case::noChange: break;
        case Case::invalidRate:
        case Case::rampMustBeCleared: setInspectorSpeedStatusMessage(inspectorSpeedRampStatus(error)); break;
        default: setInspectorSpeedStatusMessage(L10n::tr("Speed change is invalid", {}, validationComment));
      }
    } catch (const std::exception&) {
      setInspectorSpeedStatusMessage(L10n::tr("Speed change is invalid", {}, validationComment));
    }
    return std::nullopt;
  });
}

void ViziState::enableInspectorSpeedRamp() { startInspectorSpeedRampRequest({Intent::EnableRamp{}}); }
void ViziState::setInspectorSpeedPointRate(const CMTime& at, double rate) {
  startInspectorSpeedRampRequest({Intent::SetPointRate{at, rate}});
}
void ViziState::setInspectorSpeedPointEasing(const CMTime& at, KeyframeEasing easing) {
  startInspectorSpeedRampRequest({Intent::SetPointEasing{at, easing}});
}
void ViziState::moveInspectorSpeedPoint(const CMTime& from, const CMTime& to) {
  startInspectorSpeedRampRequest({Intent::MovePoint{from, to}});
}
void ViziState::removeInspectorSpeedPoint(const CMTime& at) { startInspectorSpeedRampRequest({Intent::RemovePoint{at}}); }
void ViziState::clearInspectorSpeedRamp() { startInspectorSpeedRampRequest({Intent::ClearRamp{}}); }
// An empty plan is enough to cancel: the start of a request advances the generation and cancels
// the running task before it asks for a plan.
void ViziState::cancelInspectorSpeedChange() {
  startInspectorSpeedRequest([](const auto&, const auto&, const auto&) { return std::nullopt; });
}

void ViziState::addOrUpdateInspectorSpeedPointAtPlayhead(double rate) {
  const CMTime playhead = playback_->currentTime.value();
  startInspectorSpeedRequest([&](const VideoProject& before, const std::set<UUID>& selection,
                                 const std::optional<UUID>& anchor) -> std::optional<InspectorSpeedEditPlan> {
    // Without a primary clip the command does nothing visible; a playhead off the clip does get a
    // message, since the user can move it.
    const VideoClip* clip = anchor ? ProjectLookup::clip(before, *anchor) : nullptr;
    if (!clip) return std::nullopt;
    const auto rel = CompositionPlan::relativeTime(playhead, *clip, before);
    if (!rel) {
      setInspectorSpeedStatusMessage(L10n::tr("Move the playhead over the selected clip", {}, rampComment));
      return std::nullopt;
    }
    // Rounding comes first and clamping second, because the nearest frame can lie past the end of
    // the clip. In a clip of 0.99 s at 30 frames a second, a time rounded to 1.0 s is pulled back
    // to 0.99 s.
    CMTime at = TimeMath::roundToFrame(*rel, before.frameDuration());
    const CMTime duration = clip->duration.cmTime();
    if (at < platform::kCMTimeZero) at = platform::kCMTimeZero;
    // An invalid duration gives no upper limit to compare with, so the time is then left as
    // rounded.
    if (duration.isValid() && at > duration) at = duration;
    return preparedInspectorSpeedRampRequest({Intent::UpsertPoint{at, rate}}, before, selection, anchor);
  });
}

void ViziState::startInspectorSpeedRampRequest(const Intent& intent) {
  startInspectorSpeedRequest([&](const VideoProject& before, const std::set<UUID>& selection,
                                 const std::optional<UUID>& anchor) {
    return preparedInspectorSpeedRampRequest(intent, before, selection, anchor);
  });
}

// Turns the plan's exceptions into status messages, so callers just see a plan or nothing. No
// selection and no change stay silent.
std::optional<InspectorSpeedEditPlan> ViziState::preparedInspectorSpeedRampRequest(const Intent& intent,
                                                                                  const VideoProject& before,
                                                                                  const std::set<UUID>& selection,
                                                                                  const std::optional<UUID>& anchor) {
  try {
    return InspectorSpeedEditPlan::make(before, selection, anchor, intent);
  } catch (const InspectorSpeedEditPlanError& error) {
    if (error.kind() != Case::noSelection && error.kind() != Case::noChange) {
      setInspectorSpeedStatusMessage(inspectorSpeedRampStatus(error));
    }
  } catch (const std::exception&) {
    setInspectorSpeedStatusMessage(rampInvalid());
  }
  return std::nullopt;
}

// --- What the status line says ---------------------------------------------------------------------

std::string ViziState::inspectorSpeedRampStatus(const InspectorSpeedEditPlanError& error) {
  // There is no default branch, so compilers that check enum switches can point out a new case
  // that lacks a text. The return after the switch covers values outside the list.
  switch (error.kind()) {
    case Case::noSelection: return L10n::tr("Select a clip first", {}, rampComment);
    case Case::incompatibleSelection: return L10n::tr("Select only clips from one linked group", {}, rampComment);
    case Case::invalidTime: return L10n::tr("Speed point time is invalid", {}, rampComment);
    case Case::mappedTimeOutsidePeer:
      return L10n::tr("Speed points must stay inside every linked clip", {}, rampComment);
    // The limits are written out in the text, here and for the number of points below. If the
    // plan's limits change, these sentences have to change with them.
    case Case::invalidRate: return L10n::tr("Speed must be between 0.25\u00d7 and 4\u00d7", {}, validationComment);
    case Case::rampMustBeCleared:
      return L10n::tr("Clear the speed ramp before setting a constant speed", {}, validationComment);
    case Case::rampAlreadyEnabled: return L10n::tr("Speed ramp is already enabled", {}, rampComment);
    case Case::rampRequired: return L10n::tr("Enable a speed ramp first", {}, rampComment);
    case Case::pointNotFound: return L10n::tr("Speed point was not found", {}, rampComment);
    case Case::pointCollision: return L10n::tr("A speed point already exists at that time", {}, rampComment);
    case Case::tooFewPoints: return L10n::tr("A speed ramp needs at least two points", {}, rampComment);
    case Case::tooManyPoints: return L10n::tr("A speed ramp supports up to 256 points", {}, rampComment);
    case Case::invalidSpeedMap: return rampInvalid();
    case Case::noChange: return L10n::tr("Speed ramp is unchanged", {}, rampComment);
  }
  return rampInvalid();
}

// Remembers the last speed message, so that clearing removes that message and no other. If the
// status line has since been given a different text, passing nothing forgets the speed message and
// leaves the line alone.
void ViziState::setInspectorSpeedStatusMessage(std::optional<std::string> message) {
  if (message) {
    inspectorSpeedStatusMessage_ = message;
    setStatusMessage(std::move(message));
    return;
  }
  if (inspectorSpeedStatusMessage_ && statusMessage() == inspectorSpeedStatusMessage_) setStatusMessage(std::nullopt);
  inspectorSpeedStatusMessage_.reset();
}

// --- One request, from plan to commit --------------------------------------------------------------
// A new request voids the one before it. Its task plans the retimed project on the main actor,
// measures the retimed clips' sources on the workers, and back on the main actor commits, while
// the request is still the editor's current one, as one undo step.

struct InspectorSpeedCommit {
  // Static, with the editor as a plain pointer beside `alive`: the editor can go away while the
  // task is suspended, so the pointer may be followed only after `alive` has been tested.
  static platform::Task<void> run(ViziState* state, std::weak_ptr<bool> alive, InspectorSpeedEditPlan plan,
                                  std::uint64_t generation, ViziState::InspectorSpeedRequestContext context);

  // The plan applied to `before`: nothing when a target is missing or nothing changes. Throws
  // SpeedMapError at the first retimed clip whose speed map does not hold.
  static std::optional<VideoProject> retimedProject(const VideoProject& before, const InspectorSpeedEditPlan& plan);

  // One retimed clip's new source range, to be checked against its file's tracks.
  struct SourceRangeCheck {
    MediaReference source;
    platform::CMTimeRange range;
    // Taken from the kind of the track the clip lies on; both stay false for a track that is
    // neither video nor audio.
    bool onVideo = false, onAudio = false;
  };
  // Every target's check, in track and clip order.
  static std::vector<SourceRangeCheck> sourceRangeChecks(const VideoProject& retimed,
                                                         const std::set<UUID>& targetIDs);

  // With neither field set, the checks have all passed.
  struct Measurement {
    bool cancelled = false;
    std::exception_ptr failure;  // the first check, in order, that failed
  };
  // On a worker: each file measured once, the files side by side, then the checks in order; a
  // file's failure counts only when its first check comes up.
  static Measurement measureSourceRanges(const std::vector<SourceRangeCheck>& checks,
                                         const SourceProviders::BoundsProvider& provider,
                                         const platform::CancellationToken& token);

  static std::string rejectionMessage(const std::exception_ptr& failure);

  // Linked clips keep their own timing: whether a group a target belongs to did not share one.
  static bool linkedTimingDiffers(const VideoProject& before, const std::set<UUID>& targetIDs);
  // Captions over a retimed clip's place on the timeline no longer match what is said there.
  static void dropCaptionsOverRetimedClips(VideoProject& retimed, const VideoProject& before,
                                           const std::set<UUID>& targetIDs);
};

void ViziState::startInspectorSpeedRequest(const SpeedPreparation& prepare) {
  // Advancing the number makes an older task fail its currency test even if it is already past its
  // last look at the token.
  const std::uint64_t generation = ++inspectorSpeedGeneration_;
  if (inspectorSpeedTask) inspectorSpeedTask->cancel();
  inspectorSpeedTask.reset();
  // Lowered here because the older task can no longer do it: finishSpeedRequest ignores an
  // outdated generation. If the new request yields no plan, the flag has to be down already.
  publish(isChangingInspectorSpeed_, false);
  // One snapshot feeds both the plan and the later currency test, so the plan is checked against
  // exactly the state it was made from.
  InspectorSpeedRequestContext context{project(), selectedClipIDs(), selectedClipID(), projectRevision_,
                                       selectionRevision_};
  auto plan = prepare(context.before, context.selection, context.anchor);
  if (!plan) return;
  publish(isChangingInspectorSpeed_, true);
  platform::CancellationToken token;
  // The editor keeps the same token that the task runs under; cancelling it through this member is
  // how a later request reaches the task.
  inspectorSpeedTask = token;
  platform::detach(InspectorSpeedCommit::run(this, alive_, std::move(*plan), generation, std::move(context))
                       .withCancellation(token));
}

platform::Task<void> InspectorSpeedCommit::run(ViziState* state, std::weak_ptr<bool> alive, InspectorSpeedEditPlan plan,
                                               std::uint64_t generation,
                                               ViziState::InspectorSpeedRequestContext context) {
  auto& main = platform::MainActor::shared();
  // The task reads editor state from here on, so it first makes sure it is on the main actor.
  co_await platform::continueOn(main);
  if (!living(alive)) co_return;
  // Both helpers follow the editor pointer and may be called only after `alive` has been tested.
  const auto current = [&] { return state->speedRequestIsCurrent(generation, context); };
  const auto finish = [&] { state->finishSpeedRequest(generation); };

  // Plan.
  std::optional<VideoProject> candidate;
  try {
    candidate = retimedProject(context.before, plan);
  } catch (const SpeedMapError&) {
    // The message depends on the request being current, but finish is called either way, since it
    // checks the generation itself.
    if (current()) state->setInspectorSpeedStatusMessage(rampInvalid());
    finish();
    co_return;
  }
  if (!candidate || !current()) {
    finish();
    co_return;
  }

  // Measure: one trip to the workers for every check.
  const auto targetIDs = plan.targetIDs();
  const auto checks = sourceRangeChecks(*candidate, targetIDs);
  // Copied while on the main actor, so the worker part does not have to read the editor.
  const auto provider = state->mediaSourceBoundsProvider;
  const auto token = co_await platform::currentCancellation();
  Measurement measured;
  // A cancellation thrown on the way to the workers becomes a flag, so the task still returns to
  // the main actor and finishes there.
  try {
    co_await platform::resumeOn(platform::WorkerPool::shared());
    measured = measureSourceRanges(checks, provider, token);
  } catch (const platform::CancellationError&) {
    measured.cancelled = true;
  }

  // Commit, or say why not, only while the request is still current.
  co_await platform::continueOn(main);
  if (!living(alive)) co_return;
  // A cancelled or outdated result is dropped without a message.
  if (!measured.cancelled && current()) {
    if (measured.failure) {
      state->setInspectorSpeedStatusMessage(rejectionMessage(measured.failure));
    } else {
      state->commitInspectorSpeed(std::move(*candidate), targetIDs, context);
    }
  }
  // Comes after the commit and looks at the generation alone. The full currency test would fail by
  // now, because the commit has changed the project.
  finish();
}

std::optional<VideoProject> InspectorSpeedCommit::retimedProject(const VideoProject& before,
                                                                 const InspectorSpeedEditPlan& plan) {
  // Keyed by clip id, with pointers into the plan, which outlives the map.
  std::map<UUID, const InspectorSpeedEditPlan::Target*> targets;
  for (const auto& t : plan.targets) targets.emplace(t.clipID, &t);
  VideoProject retimed = before;
  std::size_t count = 0;
  for (auto& track : retimed.tracks) {
    for (std::size_t i = 0; i < track.clips.size(); ++i) {
      // Read through a const view, so clips that are not targets stay shared with the original
      // project.
      const auto found = targets.find(std::as_const(track.clips)[i].id);
      if (found == targets.end()) continue;
      auto& clip = track.clips[i];
      // Speed and duration override are both set before the speed map is validated, because the
      // map has to be judged on the new values. The map itself is discarded; the call is there for
      // the exception it throws.
      clip.speed = found->second->speed;
      clip.sourceDurationOverride = found->second->sourceDurationOverride;
      ++count;
      (void)clip.validatedSpeedMap();
      // A faster clip reads further into its source.
      TimelineOps::regainStabilizationFromPieces(clip, before);
    }
  }
  // The count catches plans that do not fit the project. With three targets and two of them found,
  // nothing is returned; the same happens if the plan names one clip twice, as the map keeps a
  // single entry for it.
  if (count != plan.targets.size() || retimed == before) return std::nullopt;
  return retimed;
}

// The range starts at the clip's source start and lasts as long as the speed map consumes. A clip
// of 4 s at a constant 2×, without an override and starting at 10 s in its file, is checked from
// 10 s for 8 s.
std::vector<InspectorSpeedCommit::SourceRangeCheck> InspectorSpeedCommit::sourceRangeChecks(
    const VideoProject& retimed, const std::set<UUID>& targetIDs) {
  std::vector<SourceRangeCheck> checks;
  for (const auto& track : retimed.tracks) {
    for (const auto& clip : track.clips) {
      if (!targetIDs.contains(clip.id)) continue;
      checks.push_back({clip.source,
                        platform::CMTimeRangeMake(clip.sourceStart.cmTime(), clip.validatedSpeedMap().sourceDuration()),
                        track.kind == VideoTrack::Kind::video, track.kind == VideoTrack::Kind::audio});
    }
  }
  return checks;
}

// Works in three passes: group the checks by file, measure the files in parallel, then judge the
// checks one after the other. The sequential last pass makes the reported failure independent of
// which worker finished first.
InspectorSpeedCommit::Measurement InspectorSpeedCommit::measureSourceRanges(
    const std::vector<SourceRangeCheck>& checks, const SourceProviders::BoundsProvider& provider,
    const platform::CancellationToken& token) {
  // One measured file. After measuring it holds bounds or a failure; it holds neither if
  // cancellation came before its turn. The pointer refers to the caller's checks, which outlive
  // it.
  struct File {
    const MediaReference* source = nullptr;
    std::optional<MediaSourceProbe::Bounds> bounds;
    std::exception_ptr failure;
  };
  std::map<std::string, std::size_t> fileOf;
  std::vector<File> files;
  std::vector<std::size_t> checkFile;
  for (const auto& check : checks) {
    // For a known key emplace keeps the existing entry and hands back its index. Checks on files
    // a, b, a give two files and the indexes 0, 1, 0.
    const auto [at, added] = fileOf.emplace(MediaSourceProbe::cacheKey(check.source), files.size());
    if (added) files.push_back({&check.source, std::nullopt, nullptr});
    checkFile.push_back(at->second);
  }
  // The vector keeps its size from here on and an iteration writes to its own element alone, so
  // the results need no lock.
  platform::WorkerPool::shared().parallelFor(0, files.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && !token.isCancelled(); ++i) {
      // A failure is stored with its file instead of leaving the worker loop, so the other files
      // are still measured.
      try {
        files[i].bounds = provider(*files[i].source);
      } catch (...) {
        files[i].failure = std::current_exception();
      }
    }
  });
  Measurement measured;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    // Has to come before the file's result is read. Cancellation can leave a file unmeasured, and
    // its empty bounds would be dereferenced below.
    if (token.isCancelled()) {
      measured.cancelled = true;
      break;
    }
    const auto& check = checks[i];
    const auto& file = files[checkFile[i]];
    try {
      // Rethrown so that a failed measurement and a failed range check end in the same handler.
      if (file.failure) std::rethrow_exception(file.failure);
      MediaSourceProbe::validate(check.range, *file.bounds, check.source.lastKnownPath, check.onVideo, check.onAudio,
                                 false);
    } catch (...) {
      measured.failure = std::current_exception();
      // The first failure settles the outcome, so later checks are not run.
      break;
    }
  }
  return measured;
}

std::string InspectorSpeedCommit::rejectionMessage(const std::exception_ptr& failure) {
  return L10n::trf("Speed change rejected: %@", std::nullopt, {sourceCheckFailureDescription(failure)},
                   validationComment);
}

// The revisions are stricter than the values beside them: selecting the same clip again leaves an
// equal selection but advances its revision, and the request is void. The comparison of whole
// projects comes after the cheap tests, so an outdated request seldom gets that far.
bool ViziState::speedRequestIsCurrent(std::uint64_t generation, const InspectorSpeedRequestContext& context) const {
  return generation == inspectorSpeedGeneration_ && inspectorSpeedTask && !inspectorSpeedTask->isCancelled() &&
         projectRevision_ == context.projectRevision && selectionRevision_ == context.selectionRevision &&
         project() == context.before && selectedClipIDs() == context.selection && selectedClipID() == context.anchor;
}

// An older task that ends late must not touch anything here, or it would drop the newer request's
// token and lower its busy flag.
void ViziState::finishSpeedRequest(std::uint64_t generation) {
  if (generation != inspectorSpeedGeneration_) return;
  inspectorSpeedTask.reset();
  publish(isChangingInspectorSpeed_, false);
}

// Relies on the caller having just tested the request, with no suspension in between. The captions
// are removed from the candidate before it is set, so speed and captions change in the same undo
// step.
void ViziState::commitInspectorSpeed(VideoProject candidate, const std::set<UUID>& targetIDs,
                                     const InspectorSpeedRequestContext& context) {
  const bool offsets = InspectorSpeedCommit::linkedTimingDiffers(context.before, targetIDs);
  InspectorSpeedCommit::dropCaptionsOverRetimedClips(candidate, context.before, targetIDs);
  // A caption run under way was started on the project that is about to be replaced, so it is
  // ended before the new one is set.
  caption.invalidateActiveRun(L10n::tr("Caption generation stopped because the project changed.", {},
                                       "Caption generation terminal reason"));
  breakUndoCoalescing();
  setProject(std::move(candidate));
  // When linked clips shared their timing there is nothing to report, and passing nothing also
  // removes an earlier speed message that is still showing.
  setInspectorSpeedStatusMessage(offsets ? std::optional<std::string>(L10n::tr(
                                               "Speed changed; linked clip timing offsets were preserved", {},
                                               "Speed status"))
                                         : std::nullopt);
}

// Collects the links of the targets first, then looks at the groups across the whole project, so a
// linked clip that is not a target counts too. With video starting at 0 s and its linked audio at
// 0.5 s the answer is true.
bool InspectorSpeedCommit::linkedTimingDiffers(const VideoProject& before, const std::set<UUID>& targetIDs) {
  std::set<UUID> links;
  for (const auto& track : before.tracks) {
    for (const auto& c : track.clips) {
      // Clips without a link belong to no group and cannot make a difference.
      if (c.linkID && targetIDs.contains(c.id)) links.insert(*c.linkID);
    }
  }
  for (const auto& link : links) {
    const VideoClip* first = nullptr;
    for (const auto& track : before.tracks) {
      for (const auto& c : track.clips) {
        if (c.linkID != link) continue;
        // Comparing with the first member is enough: if the others all equal it, they equal one
        // another.
        if (!first) {
          first = &c;
        } else if (!(c.timelineStart == first->timelineStart) || !(c.sourceStart == first->sourceStart) ||
                   !(c.duration == first->duration)) {
          return true;
        }
      }
    }
  }
  return false;
}

void InspectorSpeedCommit::dropCaptionsOverRetimedClips(VideoProject& retimed, const VideoProject& before,
                                                        const std::set<UUID>& targetIDs) {
  // Taken from the project before the change. Retiming sets a clip's speed and source duration but
  // not its start or length on the timeline.
  std::vector<platform::CMTimeRange> placesBefore;
  for (const auto& track : before.tracks) {
    for (const auto& c : track.clips) {
      if (targetIDs.contains(c.id)) {
        placesBefore.push_back(platform::CMTimeRangeMake(c.timelineStart.cmTime(), c.duration.cmTime()));
      }
    }
  }
  // A caption that overlaps even partly is removed whole, not trimmed. For a clip from 2 s to 5 s,
  // a caption from 4.5 s to 6 s goes.
  std::erase_if(retimed.captions, [&](const Caption& caption) {
    const auto range = caption.timeRange();
    return std::any_of(placesBefore.begin(), placesBefore.end(), [&](const platform::CMTimeRange& r) {
      const auto overlap = TimeMath::intersection(range, r);
      // Asking for a positive length keeps captions that merely touch the clip: one from 1 s to 2
      // s stays beside a clip that starts at 2 s.
      return overlap.start.isValid() && overlap.duration > platform::kCMTimeZero;
    });
  });
}

}  // namespace tamrin
