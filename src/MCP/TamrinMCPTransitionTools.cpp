// The three transition tools make the inspector's transition edits through the editor's
// transition controller, then read the project again: the controller may clamp, skip or leave
// cuts alone, and the answer reports what really happened.
#include "Editor/ViziState.h"
#include "MCP/TamrinMCPAdapter.h"
#include <map>

namespace tamrin {

using platform::CMTime;
using platform::UUID;

namespace {

constexpr const char* nothingSelected = "No clip is selected \u2014 pass clipID or select one first.";
constexpr const char* videoOnly = "Transitions apply to video clips only.";
constexpr const char* unchanged = "The cuts were unchanged.";

// Counts equality as long enough, so a transition of exactly one frame passes and a zero length
// doesn't.
bool atLeastOneFrame(const CMTime& duration, const CMTime& frame) { return duration >= frame; }

}  // namespace

// The refusals go from general to specific, and the first that holds is the answer: no target at
// all, no video among the targets, then no cut the controller can use. These are soft results and
// leave the project as it was. A length that rounds to less than one frame throws before any of
// them.
TamrinMCPAdapter::Content TamrinMCPAdapter::setTransition(TransitionKind kind, std::optional<double> durationSec,
                                                          const std::optional<UUID>& clipID) {
  const std::string action = "set_transition";
  if (durationSec) requireAtLeastOneFrame(*durationSec);
  if (targetedClipIDs(clipID, InspectorBatchDomain::anyClip).empty()) return soft(action, nothingSelected);
  const auto targets = targetedClipIDs(clipID, InspectorBatchDomain::videoOnly);
  if (targets.empty()) return soft(action, videoOnly);
  auto& transitions = vizi_.timelineTransitions;
  if (!transitions.selectionHasCompatibleOutgoingCut(targets))
    return soft(action, "No selected cut has a butted successor \u2014 last clips and gaps stay hard cuts.");

  // Copies from before the edit let the count below tell a clip the controller changed from one it
  // left alone.
  std::map<UUID, VideoClip> before;
  for (const auto& id : targets)
    if (auto clip = vizi_.clip(id)) before.emplace(id, std::move(*clip));

  const CMTime frame = vizi_.frameDuration();
  std::optional<CMTime> expected;
  if (durationSec) {
    // The controller gets the length at timescale 600, while the length to compare with is rounded
    // to whole frames: with 30 frames a second, 0.51 s is 15.3 frames and becomes 15, or 0.5 s.
    transitions.setSelectedTransition(kind, platform::CMTimeMakeWithSeconds(*durationSec, 600), targets);
    expected = frameRoundedDuration(*durationSec);
  } else {
    transitions.applyInspectorTransitionToSelectedCuts(kind, targets);
  }

  std::vector<UUID> counted;
  for (const auto& id : targets) {
    const auto clip = vizi_.clip(id);
    if (!clip || !clip->transitionToNext || clip->transitionKind != kind) continue;
    const CMTime duration = clip->transitionToNext->cmTime();
    if (!atLeastOneFrame(duration, frame)) continue;
    // With 1 s requested, an unchanged clip at 0.5 s is left out, but one that went from 2 s to
    // 0.5 s counts. Without a requested length, carrying the kind is enough.
    const auto old = before.find(id);
    // A clip that changed at all got the controller's clamped length.
    if (!expected || duration == *expected || old == before.end() || !(old->second == *clip)) counted.push_back(id);
  }
  if (counted.empty()) return soft(action, unchanged);
  return done(action, std::string(rawValue(kind)) + " on " + clipsTouched(counted));
}

TamrinMCPAdapter::Content TamrinMCPAdapter::applyTransitionToAllCuts(TransitionKind kind) {
  const std::string action = "apply_transition_to_all_cuts";
  auto& transitions = vizi_.timelineTransitions;
  if (!transitions.hasAnyCompatibleCutOnFirstVideoLane()) return soft(action, "The first video lane has no butted cuts.");
  transitions.applyTransitionToAllCuts(kind);
  const CMTime frame = vizi_.frameDuration();
  for (const auto& track : vizi_.project().tracks) {
    // Other kinds of track may come first in the list, so they are passed over until the first
    // video track.
    if (track.kind != VideoTrack::Kind::video) continue;
    for (const auto& clip : track.clips)
      if (clip.transitionToNext && clip.transitionKind == kind && atLeastOneFrame(clip.transitionToNext->cmTime(), frame))
        return done(action, std::string(rawValue(kind)));
    // Later video tracks are not consulted, because the edit is judged by the first video lane
    // alone.
    break;
  }
  return soft(action, unchanged);
}

TamrinMCPAdapter::Content TamrinMCPAdapter::clearTransition(const std::optional<UUID>& clipID) {
  const std::string action = "clear_transition";
  if (targetedClipIDs(clipID, InspectorBatchDomain::anyClip).empty()) return soft(action, nothingSelected);
  const auto targets = targetedClipIDs(clipID, InspectorBatchDomain::videoOnly);
  if (targets.empty()) return soft(action, videoOnly);
  auto& transitions = vizi_.timelineTransitions;
  if (!transitions.selectionHasClearableTransition(targets)) return soft(action, "No selected cut has a transition.");
  // Must be collected before the clear, since the transition that picks these clips out is what
  // the clear takes away.
  std::vector<UUID> carrying;
  for (const auto& id : targets)
    if (const auto clip = vizi_.clip(id); clip && clip->transitionToNext) carrying.push_back(id);
  transitions.clearSelectedTransition(targets);
  return done(action, clipsTouched(carrying));
}

}  // namespace tamrin
