#include <map>
#include <optional>
#include <vector>

#include "Editor/ViziState.h"
#include "Engine/Document/SpeedMapError.h"
#include "Engine/Timeline/TimeMath.h"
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

// The task of one planned request: measure the retimed clips' sources, check their new source
// ranges, and commit while the request is still the editor's current one.
struct InspectorSpeedCommit {
  static platform::Task<void> run(ViziState* state, std::weak_ptr<bool> alive, InspectorSpeedEditPlan plan,
                                  std::uint64_t generation, ViziState::InspectorSpeedRequestContext context) {
    auto& main = platform::MainActor::shared();
    co_await platform::continueOn(main);
    {
      const auto stillAlive = alive.lock();
      if (!stillAlive || !*stillAlive) co_return;
    }
    const auto current = [&] { return state->speedRequestIsCurrent(generation, context); };
    const auto finish = [&] { state->finishSpeedRequest(generation); };
    const auto targetIDs = plan.targetIDs();
    std::map<UUID, const InspectorSpeedEditPlan::Target*> table;
    for (const auto& t : plan.targets) table.emplace(t.clipID, &t);

    VideoProject candidate = context.before;
    std::size_t count = 0;
    for (auto& track : candidate.tracks) {
      for (std::size_t i = 0; i < track.clips.size(); ++i) {
        const auto found = table.find(std::as_const(track.clips)[i].id);
        if (found == table.end()) continue;
        auto& clip = track.clips[i];
        clip.speed = found->second->speed;
        clip.sourceDurationOverride = found->second->sourceDurationOverride;
        ++count;
        try {
          (void)clip.validatedSpeedMap();
        } catch (const SpeedMapError&) {
          if (current()) state->setInspectorSpeedStatusMessage(rampInvalid());
          finish();
          co_return;
        }
      }
    }
    if (count != plan.targets.size() || candidate == context.before || !current()) {
      finish();
      co_return;
    }

    // Every target's new source range against its file's tracks, in track and clip order, each
    // file measured once; the first failure decides. One trip to the workers for all of them,
    // then the request must still be current before anything is reported or written.
    struct Check {
      MediaReference source;
      platform::CMTimeRange range;
      bool onVideo = false, onAudio = false;
    };
    std::vector<Check> checks;
    for (const auto& track : candidate.tracks) {
      for (const auto& clip : track.clips) {
        if (!targetIDs.contains(clip.id)) continue;
        checks.push_back({clip.source,
                          platform::CMTimeRangeMake(clip.sourceStart.cmTime(), clip.validatedSpeedMap().sourceDuration()),
                          track.kind == VideoTrack::Kind::video, track.kind == VideoTrack::Kind::audio});
      }
    }
    const auto provider = state->mediaSourceBoundsProvider;
    const auto token = co_await platform::currentCancellation();
    std::exception_ptr failure;
    bool cancelled = false;
    try {
      co_await platform::resumeOn(platform::WorkerPool::shared());
      // Each file is measured once, the files side by side; a file's failure counts only when its
      // first check comes up in order.
      struct Measured {
        const MediaReference* source = nullptr;
        std::optional<MediaSourceProbe::Bounds> bounds;
        std::exception_ptr failure;
      };
      std::map<std::string, std::size_t> fileOf;
      std::vector<Measured> files;
      std::vector<std::size_t> checkFile;
      for (const auto& check : checks) {
        const auto [at, added] = fileOf.emplace(MediaSourceProbe::cacheKey(check.source), files.size());
        if (added) files.push_back({&check.source, std::nullopt, nullptr});
        checkFile.push_back(at->second);
      }
      platform::WorkerPool::shared().parallelFor(0, files.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && !token.isCancelled(); ++i) {
          try {
            files[i].bounds = provider(*files[i].source);
          } catch (...) {
            files[i].failure = std::current_exception();
          }
        }
      });
      for (std::size_t i = 0; i < checks.size(); ++i) {
        if (token.isCancelled()) {
          cancelled = true;
          break;
        }
        const auto& check = checks[i];
        const auto& measured = files[checkFile[i]];
        try {
          if (measured.failure) std::rethrow_exception(measured.failure);
          MediaSourceProbe::validate(check.range, *measured.bounds, check.source.lastKnownPath, check.onVideo,
                                     check.onAudio, false);
        } catch (...) {
          failure = std::current_exception();
          break;
        }
      }
    } catch (const platform::CancellationError&) {
      cancelled = true;
    }
    co_await platform::continueOn(main);
    if (const auto stillAlive = alive.lock(); !stillAlive || !*stillAlive) co_return;
    if (cancelled || !current()) {
      finish();
      co_return;
    }
    if (failure) {
      std::string description;
      try {
        std::rethrow_exception(failure);
      } catch (const MediaSourceProbeError& error) {
        description = error.errorDescription();
      } catch (const std::exception& error) {
        description = error.what();
      } catch (...) {
      }
      state->setInspectorSpeedStatusMessage(
          L10n::trf("Speed change rejected: %@", std::nullopt, {description}, validationComment));
      finish();
      co_return;
    }

    if (!current()) {
      finish();
      co_return;
    }
    state->commitInspectorSpeed(std::move(candidate), targetIDs, context);
    finish();
  }
};

InspectorSpeedRampAvailability ViziState::selectedSpeedRampAvailability() const {
  return InspectorSpeedEditPlan::availability(project(), selectedClipIDs(), selectedClipID());
}

std::string ViziState::inspectorSpeedRampStatus(const InspectorSpeedEditPlanError& error) {
  switch (error.kind()) {
    case Case::noSelection: return L10n::tr("Select a clip first", {}, rampComment);
    case Case::incompatibleSelection: return L10n::tr("Select only clips from one linked group", {}, rampComment);
    case Case::invalidTime: return L10n::tr("Speed point time is invalid", {}, rampComment);
    case Case::mappedTimeOutsidePeer:
      return L10n::tr("Speed points must stay inside every linked clip", {}, rampComment);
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

void ViziState::setInspectorSpeedStatusMessage(std::optional<std::string> message) {
  if (message) {
    inspectorSpeedStatusMessage_ = message;
    setStatusMessage(std::move(message));
    return;
  }
  if (inspectorSpeedStatusMessage_ && statusMessage() == inspectorSpeedStatusMessage_) setStatusMessage(std::nullopt);
  inspectorSpeedStatusMessage_.reset();
}

void ViziState::startInspectorSpeedRequest(const SpeedPreparation& prepare) {
  const std::uint64_t generation = ++inspectorSpeedGeneration_;
  if (inspectorSpeedTask) inspectorSpeedTask->cancel();
  inspectorSpeedTask.reset();
  publish(isChangingInspectorSpeed_, false);
  InspectorSpeedRequestContext context{project(), selectedClipIDs(), selectedClipID(), projectRevision_,
                                       selectionRevision_};
  auto plan = prepare(context.before, context.selection, context.anchor);
  if (!plan) return;
  publish(isChangingInspectorSpeed_, true);
  platform::CancellationToken token;
  inspectorSpeedTask = token;
  platform::detach(InspectorSpeedCommit::run(this, alive_, std::move(*plan), generation, std::move(context))
                       .withCancellation(token));
}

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

void ViziState::startInspectorSpeedRampRequest(const Intent& intent) {
  startInspectorSpeedRequest([&](const VideoProject& before, const std::set<UUID>& selection,
                                 const std::optional<UUID>& anchor) {
    return preparedInspectorSpeedRampRequest(intent, before, selection, anchor);
  });
}

void ViziState::setInspectorSpeed(double rate) {
  startInspectorSpeedRequest([&](const VideoProject& before, const std::set<UUID>& selection,
                                 const std::optional<UUID>& anchor) -> std::optional<InspectorSpeedEditPlan> {
    try {
      return InspectorSpeedEditPlan::makeConstant(before, selection, anchor, rate);
    } catch (const InspectorSpeedEditPlanError& error) {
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
void ViziState::cancelInspectorSpeedChange() {
  startInspectorSpeedRequest([](const auto&, const auto&, const auto&) { return std::nullopt; });
}

void ViziState::addOrUpdateInspectorSpeedPointAtPlayhead(double rate) {
  const CMTime playhead = playback_->currentTime.value();
  startInspectorSpeedRequest([&](const VideoProject& before, const std::set<UUID>& selection,
                                 const std::optional<UUID>& anchor) -> std::optional<InspectorSpeedEditPlan> {
    if (!anchor) return std::nullopt;
    const VideoClip* clip = nullptr;
    for (const auto& track : before.tracks) {
      for (const auto& c : track.clips) {
        if (!clip && c.id == *anchor) clip = &c;
      }
    }
    if (!clip) return std::nullopt;
    const auto rel = CompositionPlan::relativeTime(playhead, *clip, before);
    if (!rel) {
      setInspectorSpeedStatusMessage(L10n::tr("Move the playhead over the selected clip", {}, rampComment));
      return std::nullopt;
    }
    CMTime at = TimeMath::roundToFrame(*rel, before.frameDuration());
    const CMTime duration = clip->duration.cmTime();
    if (at < platform::kCMTimeZero) at = platform::kCMTimeZero;
    if (duration.isValid() && at > duration) at = duration;
    return preparedInspectorSpeedRampRequest({Intent::UpsertPoint{at, rate}}, before, selection, anchor);
  });
}

bool ViziState::speedRequestIsCurrent(std::uint64_t generation, const InspectorSpeedRequestContext& context) const {
  return generation == inspectorSpeedGeneration_ && inspectorSpeedTask && !inspectorSpeedTask->isCancelled() &&
         projectRevision_ == context.projectRevision && selectionRevision_ == context.selectionRevision &&
         project() == context.before && selectedClipIDs() == context.selection && selectedClipID() == context.anchor;
}

void ViziState::finishSpeedRequest(std::uint64_t generation) {
  if (generation != inspectorSpeedGeneration_) return;
  inspectorSpeedTask.reset();
  publish(isChangingInspectorSpeed_, false);
}

void ViziState::commitInspectorSpeed(VideoProject candidate, const std::set<UUID>& targetIDs,
                                     const InspectorSpeedRequestContext& context) {
  // Linked clips keep their own timing; say so when they did not share one.
  bool offsets = false;
  std::set<UUID> links;
  std::vector<platform::CMTimeRange> retimed;
  for (const auto& track : context.before.tracks) {
    for (const auto& c : track.clips) {
      if (!targetIDs.contains(c.id)) continue;
      if (c.linkID) links.insert(*c.linkID);
      retimed.push_back(platform::CMTimeRangeMake(c.timelineStart.cmTime(), c.duration.cmTime()));
    }
  }
  for (const auto& link : links) {
    const VideoClip* first = nullptr;
    for (const auto& track : context.before.tracks) {
      for (const auto& c : track.clips) {
        if (offsets || c.linkID != link) continue;
        if (!first) {
          first = &c;
        } else if (!(c.timelineStart == first->timelineStart) || !(c.sourceStart == first->sourceStart) ||
                   !(c.duration == first->duration)) {
          offsets = true;
        }
      }
    }
    if (offsets) break;
  }
  std::erase_if(candidate.captions, [&](const Caption& caption) {
    const auto range = caption.timeRange();
    return std::any_of(retimed.begin(), retimed.end(), [&](const platform::CMTimeRange& r) {
      const auto overlap = TimeMath::intersection(range, r);
      return overlap.start.isValid() && overlap.duration > platform::kCMTimeZero;
    });
  });
  caption.invalidateActiveRun(L10n::tr("Caption generation stopped because the project changed.", {},
                                       "Caption generation terminal reason"));
  breakUndoCoalescing();
  setProject(std::move(candidate));
  setInspectorSpeedStatusMessage(offsets ? std::optional<std::string>(L10n::tr(
                                               "Speed changed; linked clip timing offsets were preserved", {},
                                               "Speed status"))
                                         : std::nullopt);
}

}  // namespace tamrin
