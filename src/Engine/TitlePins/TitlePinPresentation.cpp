/*
 * Reduces a title, its project, the composition plan, the playhead and the controllers' report to
 * one phase to display, and turns rejection and staleness reasons into sentences. phase() settles
 * controller activity first, then the title and its pin, and then asks TitlePinStateResolver for
 * the render state; only a renderable pin reaches pinnedInfo(), which gathers the details. The key
 * functions choose an English sentence and their text counterparts translate it through one
 * helper. No state is kept between calls, and project and plan are matched by clip and title id,
 * so they must describe the same timeline.
 */
#include "Engine/TitlePins/TitlePinPresentation.h"

#include <algorithm>
#include <filesystem>

#include "Engine/TitlePins/TitlePinStateResolver.h"
#include "Localization/L10n.h"

namespace tamrin::TitlePinPresentation {

namespace {

// The one sentence that three groups share, each under its own comment.
constexpr std::string_view kInvalidSpeed = "The clip's speed state is invalid.";

// The key is picked at run time rather than written as a literal, hence DynamicKey. The comment
// names the caller's group, so the shared speed sentence arrives with a different comment from
// each group.
std::string localized(std::string_view key, std::optional<std::string_view> localeID, std::string_view comment) {
  return L10n::tr(L10n::DynamicKey(key), localeID, std::nullopt, comment);
}

// Takes the first match in plan order and gives null when no range contains t. The pointer refers
// into the plan, so it must not outlive it.
const CompositionPlan::Instruction* instruction(const CompositionPlan& plan, const platform::CMTime& t) {
  const auto found = std::find_if(plan.instructions.begin(), plan.instructions.end(),
                                  [&](const auto& i) { return i.timeRange.containsTime(t); });
  return found == plan.instructions.end() ? nullptr : &*found;
}

// Null when no video track holds the clip; otherwise a pointer into the project.
const VideoClip* videoClip(const platform::UUID& id, const VideoProject& project) {
  const auto located = TitlePinStateResolver::videoTrackAndClip(id, project);
  return located ? located->clip : nullptr;
}

// An empty display name counts as no name. The fallback is the last path component:
// "/media/trip/beach.mov" gives "beach.mov".
std::string baseClipName(const VideoClip& clip) {
  if (clip.source.displayName && !clip.source.displayName->empty()) return *clip.source.displayName;
  return std::filesystem::path(clip.source.lastKnownPath).filename().string();
}

// Fills the fields in order of what they need and returns early with the rest at their defaults.
// Keyframe count and loss time come from the pin alone, while both playhead flags also need the
// clip, its speed map and a placement, so a false flag can also mean that one of these was absent.
PinnedInfo pinnedInfo(const TitlePin& pin, const platform::UUID& titleID, const VideoProject& project,
                      const CompositionPlan& plan, const platform::CMTime& playhead) {
  PinnedInfo info;
  const VideoClip* clip = videoClip(pin.clipID(), project);
  if (clip) info.baseClipName = baseClipName(*clip);
  info.keyframeCount = static_cast<std::int64_t>(pin.path().offsets().keyframes().size());
  const auto& loss = pin.path().lossSourcePTS();
  if (loss) info.lossSeconds = platform::CMTimeGetSeconds(loss->cmTime());
  if (!clip) return info;
  const auto speedMap = clip->speedMap();
  if (!speedMap) return info;
  const auto placement = std::find_if(plan.placements.begin(), plan.placements.end(),
                                      [&](const auto& p) { return p.clipID == pin.clipID(); });
  if (placement == plan.placements.end()) return info;

  const platform::CMTime end = placement->at + placement->timelineDuration;
  // A playhead before the clip is not reported as lost. One past the end is held at the end: with
  // a clip placed at 10 s for 4 s, a playhead at 20 s is judged at 14 s, so the flag keeps the
  // state the clip ended in.
  if (loss && platform::CMTimeCompare(playhead, placement->at) >= 0) {
    const platform::CMTime t = platform::CMTimeMinimum(playhead, end);
    // The timeline offset passes through the speed map and is added to the source start, which
    // puts both sides of the comparison in absolute source time. With source start 5 s and a
    // constant double speed, 3 s into the clip shows source time 11 s, which is lost if tracking
    // ended at 10 s.
    const platform::CMTime shown =
        clip->sourceStart.cmTime() +
        speedMap->sourceOffset(platform::CMTimeMaximum(platform::kCMTimeZero, t - placement->at));
    info.isLostAtPlayhead = platform::CMTimeCompare(shown, loss->cmTime()) >= 0;
  }
  // Half-open, unlike the clamp above: a playhead exactly at the end no longer belongs to this
  // clip.
  if (platform::CMTimeCompare(placement->at, playhead) <= 0 && platform::CMTimeCompare(playhead, end) < 0) {
    const auto* here = instruction(plan, playhead);
    // phase() lets an instruction without any title through to here, so the title id must match
    // before a missing pin base counts as covered.
    info.isCoveredAtPlayhead = here && here->titleID == titleID && !here->titlePinBase;
  }
  return info;
}

}  // namespace

// The controller checks come before the title lookup, so a running session is shown even while the
// title has no pin yet or is not found in the project.
Phase phase(const platform::UUID& titleID, const VideoProject& project, const CompositionPlan& plan,
            const platform::CMTime& playhead, const ControllerState& controller,
            const std::optional<TrackingSourceIdentity>& liveIdentity) {
  if (controller.isChoosingThisTitle) return ChoosingTarget{controller.isLoadingAnchor};
  if (controller.activeRunTitleID == titleID) {
    if (controller.isWaitingForMedia) return WaitingForMedia{};
    return Tracking{controller.progress};
  }
  const auto title = std::find_if(project.titles.begin(), project.titles.end(),
                                  [&](const Title& t) { return t.id == titleID; });
  if (title == project.titles.end()) return Unpinned{TitlePinAcquisition::Rejection::titleNotFound};
  if (!title->pin) {
    // Only the Rejection alternative matters here; any other result means a target may be chosen,
    // and the base itself is dropped.
    const auto base = TitlePinAcquisition::eligibleBase(titleID, plan, project);
    if (const auto* rejection = std::get_if<TitlePinAcquisition::Rejection>(&base)) return Unpinned{*rejection};
    return Unpinned{std::nullopt};
  }
  const TitlePin& pin = *title->pin;
  // isDormant() is also true for an instruction that shows no title. Testing titleID first limits
  // Dormant to places where another title is shown; elsewhere the pin's render state is still
  // reported.
  if (const auto* here = instruction(plan, playhead);
      here && here->titleID && TitlePinStateResolver::isDormant(titleID, *here))
    return Dormant{};

  // The same project serves as render and validation project, and no loaded frame size is
  // supplied.
  const TitlePinRenderState state =
      TitlePinStateResolver::globalState(pin, project, project, plan.placements, liveIdentity, std::nullopt);
  // The state holds exactly one alternative, so a pin that is neither stale nor ineligible is
  // renderable by the time the last return is reached.
  if (const auto* stale = state.staleness()) return NeedsAnalysis{*stale, canReanalyze(pin, project, *stale, liveIdentity)};
  if (const auto* reason = state.ineligibility()) return Ineligible{*reason};
  return Pinned{pinnedInfo(pin, titleID, project, plan, playhead)};
}

// The old target is kept, so every condition must hold: a reason that allows it, a clip that still
// exists, the same source and orientation, and an anchor frame still in the clip's range.
bool canReanalyze(const TitlePin& pin, const VideoProject& project, TitlePinFreshness::Staleness staleness,
                  const std::optional<TrackingSourceIdentity>& liveIdentity) {
  using S = TitlePinFreshness::Staleness;
  // These are the three reasons whose sentence in stalenessKey() asks for a re-analysis; keep the
  // two lists in step.
  if (staleness != S::markedStale && staleness != S::analyzerVersionChanged && staleness != S::sourceWindowEscaped)
    return false;
  const VideoClip* clip = videoClip(pin.clipID(), project);
  if (!clip) return false;
  // An unknown live identity refuses as well, since the source cannot then be matched to the
  // recorded one.
  if (!liveIdentity || !liveIdentity->isConsistent(pin.fingerprint().sourceIdentity)) return false;
  if (!TitlePinFreshness::sameOrientation(clip->sourceTransform, pin.fingerprint().sourceTransform)) return false;
  // An escaped source window does not tell whether the anchor survived. If the clip now plays
  // source 5 s to 9 s and the anchor is at 4 s, a new target is needed.
  return clip->sourceRange().containsTime(pin.anchorSourcePTS().cmTime());
}

// The returned views refer to string literals, so they stay valid for the whole run. The sentence
// is itself the lookup key: rewording it here also changes which translation is looked up. With no
// default label, a compiler can warn about an unhandled enumerator, and the final return covers a
// value outside the enum.
std::string_view acquisitionKey(TitlePinAcquisition::Rejection rejection) {
  using R = TitlePinAcquisition::Rejection;
  switch (rejection) {
    case R::titleNotFound: return "The title no longer exists.";
    case R::noInstruction: return "The title does not start on timeline content.";
    case R::titleNotFirstActive: return "Another title is active here — only the visible title can be pinned.";
    case R::gap: return "Move the title start onto one base clip.";
    case R::dissolve: return "The title starts in a transition — move it onto a single clip.";
    case R::pipPresent: return "A picture-in-picture overlay is present at the title start.";
    case R::spatialEffect: return "Shake or Zoom Pulse moves the picture — remove the effect to pin.";
    case R::invalidRetime: return kInvalidSpeed;
  }
  return kInvalidSpeed;
}

std::string acquisitionText(TitlePinAcquisition::Rejection rejection, std::optional<std::string_view> localeID) {
  return localized(acquisitionKey(rejection), localeID, "Title pin acquisition rejection");
}

std::string_view stalenessKey(TitlePinFreshness::Staleness staleness) {
  using S = TitlePinFreshness::Staleness;
  switch (staleness) {
    case S::markedStale: return "The clip was split — re-analyze to resume tracking.";
    case S::analyzerVersionChanged: return "Tracking data is from an older analyzer — re-analyze.";
    case S::sourceIdentityChanged: return "The source file changed — choose a new target.";
    case S::orientationChanged: return "The source orientation changed — choose a new target.";
    case S::dimensionsChanged: return "The source dimensions changed — choose a new target.";
    case S::sourceWindowEscaped: return "The clip now plays outside the analyzed range — re-analyze.";
    case S::anchorOutsideSourceWindow: return "The tracked anchor frame was trimmed away — choose a new target.";
    case S::invalidRetime: return kInvalidSpeed;
  }
  return kInvalidSpeed;
}

std::string stalenessText(TitlePinFreshness::Staleness staleness, std::optional<std::string_view> localeID) {
  return localized(stalenessKey(staleness), localeID, "Title pin stale reason");
}

std::string_view ineligibilityKey(TitlePinIneligibility reason) {
  using I = TitlePinIneligibility;
  switch (reason) {
    case I::clipMissing: return "The pinned clip no longer exists.";
    case I::clipDisabled: return "The pinned clip is disabled.";
    case I::trackHidden: return "The pinned clip's track is hidden.";
    case I::trackIsOverlay: return "The pinned clip's track is a picture-in-picture overlay.";
    case I::spatialEffect: return "Shake or Zoom Pulse is active on the pinned clip — the pin is paused.";
    case I::invalidRetime: return kInvalidSpeed;
    case I::noPlacement: return "The pinned clip is not part of the current timeline.";
  }
  return kInvalidSpeed;
}

std::string ineligibilityText(TitlePinIneligibility reason, std::optional<std::string_view> localeID) {
  return localized(ineligibilityKey(reason), localeID, "Title pin ineligibility reason");
}

// Here the fallback is the geometry sentence, as the speed sentence has no meaning for a dragged
// box.
std::string_view roiRejectionKey(TitlePinROIMapping::Rejection rejection) {
  using R = TitlePinROIMapping::Rejection;
  switch (rejection) {
    case R::outsideSource: return "The selection is outside the video content — drag over the clip.";
    case R::tooSmall: return "The selection is too small to track — drag a larger box.";
    case R::degenerateGeometry: return "The target region could not be mapped to the source video.";
  }
  return "The target region could not be mapped to the source video.";
}

std::string roiRejectionText(TitlePinROIMapping::Rejection rejection, std::optional<std::string_view> localeID) {
  return localized(roiRejectionKey(rejection), localeID, "Title pin ROI rejection");
}

// The pattern with its placeholder is the key, so the number plays no part in the lookup. The
// value is a source time, as in PinnedInfo::lossSeconds, not a timeline position.
std::string lostText(double lossSeconds, std::optional<std::string_view> localeID) {
  return L10n::trf("Tracking lost at %.1fs — holding the last tracked position.", localeID, {lossSeconds},
                   "Title pin lost badge");
}

}  // namespace tamrin::TitlePinPresentation
