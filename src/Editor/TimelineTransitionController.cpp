/*
 * Sets, changes, clears and queries the transitions on cuts; a transition belongs to the clip
 * before the cut, in its transitionToNext. Edits of chosen cuts are written as an Edit callback
 * and run by mutateInspectorSelectedTransitions, which carries one working project through all ids
 * and stores it once. Settings that exist only for some kinds pass through
 * mutateSelectedOmitOnNilFacet first. The commands for all cuts work on the base video lane, store
 * directly and set a status message. The queries at the end change nothing.
 */
#include "Editor/TimelineTransitionController.h"

#include <algorithm>
#include <cmath>

#include "Editor/ProjectLookup.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Timeline/TrackOps.h"
#include "Localization/L10n.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;

namespace {
constexpr std::string_view statusComment = "Transition status";

// Non-finite coordinates mean the centre; the rest is kept on the frame.
double anchorCoordinate(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.5; }
}  // namespace

// Without a host the list is empty, which mutateInspectorSelectedTransitions takes as nothing to
// do.
std::vector<UUID> TimelineTransitionController::selectedCuts() const {
  return host ? host->selectedVideoCutIDs() : std::vector<UUID>{};
}

// Each edit receives the project left by the one before and returns the next, so an edit that does
// not apply must return its input, not an empty project.
void TimelineTransitionController::mutateInspectorSelectedTransitions(const std::vector<UUID>& ids, const Edit& edit) {
  if (!host || ids.empty()) return;
  const VideoProject& before = host->project();
  VideoProject p = before;
  for (const auto& id : ids) {
    // The lane is looked up in the working project because earlier edits may have changed it. Ids
    // that are not found are skipped.
    if (const auto track = ProjectLookup::trackIndex(p, id)) p = edit(p, id, *track);
  }
  // `before` still refers to the host's project here, so edits that came to nothing cause no
  // write.
  if (!(p == before)) host->setProject(std::move(p));
}

void TimelineTransitionController::addCrossDissolveToSelected() {
  mutateInspectorSelectedTransitions(selectedCuts(), [](const VideoProject& p, const UUID& id, int track) {
    // 300/600 is half a second.
    return TimelineOps::setTransition(id, platform::CMTimeMake(300, 600), p, track);
  });
}

void TimelineTransitionController::setInspectorSelectedTransitions(double seconds) {
  // NaN, infinite, negative and zero lengths all become 0; 1.25 s becomes 750/600 on the next
  // line.
  const double clean = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
  const CMTime duration = platform::CMTimeMakeWithSeconds(clean, 600);
  mutateInspectorSelectedTransitions(selectedCuts(), [&](const VideoProject& p, const UUID& id, int track) {
    return TimelineOps::setTransition(id, duration, p, track);
  });
}

// The length is chosen for each cut on its own: the given duration first, then the length already
// there, then the default of the kind. With no duration given, a cut with a 0.8 s transition stays
// at 0.8 s while a bare cut in the same selection gets the default.
void TimelineTransitionController::applyKind(TransitionKind kind, const std::optional<CMTime>& duration,
                                             const std::vector<UUID>& ids) {
  mutateInspectorSelectedTransitions(ids, [&](const VideoProject& p, const UUID& id, int track) {
    CMTime applied = defaultDuration(kind);
    if (duration) {
      applied = *duration;
    } else if (const auto* clip = ProjectLookup::clip(p, id); clip && clip->transitionToNext) {
      // A new kind on an existing transition keeps its length.
      applied = clip->transitionToNext->cmTime();
    }
    return TimelineOps::setTransition(id, kind, applied, p, track);
  });
}

// Passes no duration, so cuts that already have a transition keep their length;
// setSelectedTransition imposes one length on all of them.
void TimelineTransitionController::applyInspectorTransitionToSelectedCuts(TransitionKind kind,
                                                                          const std::vector<UUID>& ids) {
  applyKind(kind, std::nullopt, ids);
}

void TimelineTransitionController::setSelectedTransition(TransitionKind kind, const CMTime& duration,
                                                         const std::vector<UUID>& ids) {
  applyKind(kind, duration, ids);
}

void TimelineTransitionController::clearSelectedTransition(const std::vector<UUID>& ids) {
  mutateInspectorSelectedTransitions(ids, [](const VideoProject& p, const UUID& id, int track) {
    return TimelineOps::clearTransition(id, p, track);
  });
}

// Ignores the selection. The kind's default length is passed for the whole lane, with no look at
// the lengths already set, and the result is stored without a comparison.
void TimelineTransitionController::applyTransitionToAllCuts(TransitionKind kind) {
  if (!host) return;
  const auto lane = TrackOps::baseVideoTrackIndex(host->project());
  if (!lane) return;
  host->setProject(TimelineOps::applyTransitionToAllCuts(kind, defaultDuration(kind), host->project(), *lane));
  host->setStatusMessage(L10n::trf("Applied %@ to all cuts", std::nullopt, {displayName(kind)}, statusComment));
}

void TimelineTransitionController::clearAllTransitions() {
  if (!host) return;
  const auto lane = TrackOps::baseVideoTrackIndex(host->project());
  if (!lane) return;
  host->setProject(TimelineOps::clearAllTransitions(host->project(), *lane));
  host->setStatusMessage(L10n::tr("Cleared all transitions", {}, statusComment));
}

// `facet` tells whether a transition kind has the setting at all. In a mixed selection only the
// matching clips are edited; the others return the project as it is, and if none match nothing is
// stored.
void TimelineTransitionController::mutateSelectedOmitOnNilFacet(bool (*facet)(TransitionKind), const Edit& edit) {
  mutateInspectorSelectedTransitions(selectedCuts(), [&](const VideoProject& p, const UUID& id, int track) {
    const auto* clip = ProjectLookup::clip(p, id);
    if (!clip || !facet(clip->transitionKind)) return p;
    return edit(p, id, track);
  });
}

void TimelineTransitionController::setSelectedTransitionSoftness(double softness) {
  mutateSelectedOmitOnNilFacet(usesSoftness, [&](const VideoProject& p, const UUID& id, int track) {
    return TimelineOps::setTransitionSoftness(id, softness, p, track);
  });
}

void TimelineTransitionController::setSelectedLumaCutDirection(LumaCutDirection direction) {
  mutateSelectedOmitOnNilFacet(usesLumaDirection, [&](const VideoProject& p, const UUID& id, int track) {
    return TimelineOps::setLumaCutDirection(id, direction, p, track);
  });
}

void TimelineTransitionController::setSelectedTransitionMask(const ClipMask& mask) {
  mutateSelectedOmitOnNilFacet(usesMaskGeometry, [&](const VideoProject& p, const UUID& id, int track) {
    return TimelineOps::setTransitionMask(id, mask, p, track);
  });
}

// Gives a mask only if the clip has a transition, that transition is a shape wipe and the clip
// carries a local grade. Any one missing gives nothing.
std::optional<ClipMask> TimelineTransitionController::adoptableLocalGradeMask(const UUID& clipID,
                                                                               const VideoProject& project) {
  const auto* clip = ProjectLookup::clip(project, clipID);
  if (!clip || !clip->transitionToNext || clip->transitionKind != TransitionKind::shapeWipe) return std::nullopt;
  const auto& localGrade = clip->compositor.color.localGrade;
  if (!localGrade) return std::nullopt;
  return localGrade->mask;
}

// Each clip takes the mask of its own local grade, so several selected cuts can end up with
// different masks.
void TimelineTransitionController::adoptLocalGradeMaskOntoSelectedTransitions() {
  mutateInspectorSelectedTransitions(selectedCuts(), [](const VideoProject& p, const UUID& id, int track) {
    const auto mask = adoptableLocalGradeMask(id, p);
    if (!mask) return p;
    return TimelineOps::setTransitionMask(id, mask, p, track);
  });
}

// Asks the same helper as the adopting command, for the one selected clip.
bool TimelineTransitionController::canAdoptLocalGradeMaskOntoSelectedTransitions() const {
  if (!host) return false;
  const auto selected = host->selectedClipID();
  return selected && adoptableLocalGradeMask(*selected, host->project()).has_value();
}

void TimelineTransitionController::setZoomPunchAnchor(const UUID& clipID, double x, double y) {
  if (!host) return;
  const VideoProject& project = host->project();
  const auto track = ProjectLookup::trackIndex(project, clipID);
  const auto* clip = ProjectLookup::clip(project, clipID);
  // All the checks come before the write, so an unknown clip or a kind without a punch anchor
  // leaves the project alone.
  if (!track || !clip || !usesPunchAnchor(clip->transitionKind)) return;
  // An x of 1.4 becomes 1.0 and a NaN becomes 0.5; each axis is treated on its own.
  const ZoomPunchAnchor anchor{anchorCoordinate(x), anchorCoordinate(y)};
  host->setProject(TimelineOps::setZoomPunchAnchor(clipID, anchor, project, *track));
}

// That a maximum exists is enough, however short it is; outgoingCutHasRoomForOneFrame also looks
// at its size.
bool TimelineTransitionController::hasCompatibleCut(const UUID& clipID, int trackIndex, const VideoProject& project) {
  return TimelineOps::maximumTransitionDuration(clipID, trackIndex, project).has_value();
}

bool TimelineTransitionController::outgoingCutHasRoomForOneFrame(const UUID& clipID, int trackIndex,
                                                                 const VideoProject& project) {
  const auto maximum = TimelineOps::maximumTransitionDuration(clipID, trackIndex, project);
  // At 30 fps a maximum of 1/60 s passes hasCompatibleCut but fails here, while exactly 1/30 s
  // passes both.
  return maximum && platform::CMTimeCompare(*maximum, project.frameDuration()) >= 0;
}

// One fitting clip is enough. An empty list gives false, and ids not in the project are passed
// over.
bool TimelineTransitionController::selectionHasCompatibleOutgoingCut(const std::vector<UUID>& ids) const {
  if (!host) return false;
  const VideoProject& project = host->project();
  return std::any_of(ids.begin(), ids.end(), [&](const UUID& id) {
    const auto track = ProjectLookup::trackIndex(project, id);
    return track && hasCompatibleCut(id, *track, project);
  });
}

bool TimelineTransitionController::selectionHasOutgoingCutWithFrameRoom(const std::vector<UUID>& ids) const {
  if (!host) return false;
  const VideoProject& project = host->project();
  return std::any_of(ids.begin(), ids.end(), [&](const UUID& id) {
    const auto track = ProjectLookup::trackIndex(project, id);
    return track && outgoingCutHasRoomForOneFrame(id, *track, project);
  });
}

// Looks only at the stored transition, so no lane is needed and the room at the cut does not
// matter.
bool TimelineTransitionController::selectionHasClearableTransition(const std::vector<UUID>& ids) const {
  if (!host) return false;
  const VideoProject& project = host->project();
  return std::any_of(ids.begin(), ids.end(), [&](const UUID& id) {
    const auto* clip = ProjectLookup::clip(project, id);
    return clip && clip->transitionToNext.has_value();
  });
}

bool TimelineTransitionController::hasAnyCompatibleCutOnFirstVideoLane() const {
  if (!host) return false;
  const VideoProject& project = host->project();
  const auto lane = TrackOps::baseVideoTrackIndex(project);
  if (!lane) return false;
  const auto& clips = project.tracks[static_cast<std::size_t>(*lane)].clips;
  // The last clip has no cut after it. Adding to `i` rather than subtracting from the unsigned
  // size keeps an empty lane from wrapping round to a huge bound.
  for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
    if (hasCompatibleCut(clips[i].id, *lane, project)) return true;
  }
  return false;
}

}  // namespace tamrin
