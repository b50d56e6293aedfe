/*
 * Edits the transition a clip stores towards the next clip on its track: duration, kind and extra
 * settings. The public edits take the project by const reference and return a changed copy, or an
 * equal one when the track or clip is not found. Durations share one path, which rounds to whole
 * frames and limits them to the room the two clips have beside their neighbouring transitions.
 * Extra settings that equal the default or cannot be used are stored as absent, so setting one can
 * also clear it.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineEditing.h"
#include "Engine/Timeline/TimelineOps.h"

namespace tamrin::TimelineOps {

using platform::CMTime;
using platform::CMTimeCompare;
using platform::UUID;
using namespace TimelineEditing;

namespace {

// The times must be equal: the smallest gap or overlap means there is no cut to carry a
// transition.
bool butted(const VideoClip& earlier, const VideoClip& later) { return CMTimeCompare(start(later), end(earlier)) == 0; }

// The project with `edit` applied to the first clip with the id on the track; unchanged when
// there is none.
template <class Edit>
VideoProject editingClip(const UUID& clipID, const VideoProject& project, int trackIndex, Edit&& edit) {
  if (!hasTrack(project, trackIndex)) return project;
  const auto index = clipIndex(project.tracks[trackIndex], clipID);
  if (!index) return project;
  VideoProject result = project;
  // The index found in `project` still holds here, since the copy has the same clips in the same
  // order.
  edit(result.tracks[trackIndex].clips[*index]);
  return result;
}

// The project with the duration applied (or the transition removed for less than a frame);
// nothing when the cut has no room for one frame.
std::optional<VideoProject> applyingDuration(const UUID& clipID, const CMTime& duration, const VideoProject& project,
                                             int trackIndex) {
  if (!hasTrack(project, trackIndex) || !clipIndex(project.tracks[trackIndex], clipID)) return std::nullopt;
  const auto maximum = maximumTransitionDuration(clipID, trackIndex, project);
  // Without a butted next clip nothing is applied, not even the removal that a duration below one
  // frame asks for.
  if (!maximum) return std::nullopt;
  const CMTime frame = project.frameDuration();
  const CMTime d = TimeMath::roundToFrame(duration, frame);
  // Tested before the room is, so a transition can still be removed from a cut that has no room
  // for one frame.
  if (CMTimeCompare(d, frame) < 0) {
    return clearTransition(clipID, project, trackIndex);
  }
  if (CMTimeCompare(*maximum, frame) < 0) return std::nullopt;
  const CMTime applied = CMTimeCompare(d, *maximum) <= 0 ? d : *maximum;
  // Only the duration is replaced; the kind and the extra settings stay as they were.
  return editingClip(clipID, project, trackIndex,
                     [&](VideoClip& clip) { clip.transitionToNext = CodableCMTime(applied); });
}

// applyingDuration, then the kind when a transition remains.
std::optional<VideoProject> applyingTransition(const UUID& clipID, TransitionKind kind, const CMTime& duration,
                                               const VideoProject& project, int trackIndex) {
  auto applied = applyingDuration(clipID, duration, project, trackIndex);
  if (!applied) return std::nullopt;
  auto& clips = applied->tracks[trackIndex].clips;
  // A duration below one frame has removed the transition by now, and then the kind is left alone.
  if (const auto index = clipIndex(applied->tracks[trackIndex], clipID); index && clips[*index].transitionToNext) {
    clips[*index].transitionKind = kind;
  }
  return applied;
}

}  // namespace

// The shorter clip sets the limit, and neither clip may be used twice by the transitions on its
// two sides. For clips of 4 s and 3 s with 1 s coming in and 0.5 s going out, the limits are 3 s,
// 4 − 1 = 3 s and 3 − 0.5 = 2.5 s, so the answer is 2.5 s. It can be zero or negative when the
// neighbours use up a clip, so callers must compare it with a frame.
std::optional<CMTime> maximumTransitionDuration(const UUID& clipID, int trackIndex, const VideoProject& project) {
  if (!hasTrack(project, trackIndex)) return std::nullopt;
  const auto& clips = project.tracks[trackIndex].clips;
  const auto found = clipIndex(project.tracks[trackIndex], clipID);
  if (!found) return std::nullopt;
  const std::size_t i = *found;
  if (i + 1 >= clips.size() || !butted(clips[i], clips[i + 1])) return std::nullopt;
  const VideoClip& clip = clips[i];
  const VideoClip& next = clips[i + 1];
  CMTime incoming = platform::kCMTimeZero;
  // A duration stored on a clip that no longer touches this one takes no room here.
  if (i > 0 && butted(clips[i - 1], clip) && clips[i - 1].transitionToNext) {
    incoming = clips[i - 1].transitionToNext->cmTime();
  }
  CMTime outgoing = platform::kCMTimeZero;
  if (i + 2 < clips.size() && butted(next, clips[i + 2]) && next.transitionToNext) {
    outgoing = next.transitionToNext->cmTime();
  }
  CMTime room = platform::CMTimeMinimum(length(clip), length(next));
  room = platform::CMTimeMinimum(room, platform::CMTimeSubtract(length(clip), incoming));
  return platform::CMTimeMinimum(room, platform::CMTimeSubtract(length(next), outgoing));
}

VideoProject setTransition(const UUID& clipID, const CMTime& duration, const VideoProject& project, int trackIndex) {
  return applyingDuration(clipID, duration, project, trackIndex).value_or(project);
}

VideoProject setTransition(const UUID& clipID, TransitionKind kind, const CMTime& duration, const VideoProject& project,
                           int trackIndex) {
  return applyingTransition(clipID, kind, duration, project, trackIndex).value_or(project);
}

// The kind is written even when the clip has no transition at the moment.
VideoProject setTransitionKind(const UUID& clipID, TransitionKind kind, const VideoProject& project, int trackIndex) {
  return editingClip(clipID, project, trackIndex, [&](VideoClip& clip) { clip.transitionKind = kind; });
}

VideoProject clearTransition(const UUID& clipID, const VideoProject& project, int trackIndex) {
  // The kind survives the clearing; the duration and the extra settings do not.
  return editingClip(clipID, project, trackIndex, [](VideoClip& clip) {
    clip.transitionToNext.reset();
    clearTransitionPayload(clip);
  });
}

VideoProject applyTransitionToAllCuts(TransitionKind kind, const CMTime& duration, const VideoProject& project,
                                      int trackIndex) {
  if (!hasTrack(project, trackIndex)) return project;
  std::vector<UUID> ids;
  const auto& clips = project.tracks[trackIndex].clips;
  // The last clip has no cut after it. Writing `i + 1 <` also keeps an empty track from wrapping
  // the unsigned size.
  for (std::size_t i = 0; i + 1 < clips.size(); ++i) ids.push_back(clips[i].id);
  VideoProject current = project;
  // Cuts are handled in track order, and the room at one depends on what the previous one
  // received. On three butted 2 s clips without transitions, asking for 1.5 s gives 1.5 s at the
  // first cut and 2 − 1.5 = 0.5 s at the second. Cuts that refuse are skipped and the rest go on.
  for (const UUID& id : ids) {
    if (auto applied = applyingTransition(id, kind, duration, current, trackIndex)) current = std::move(*applied);
  }
  return current;
}

VideoProject clearAllTransitions(const VideoProject& project, int trackIndex) {
  if (!hasTrack(project, trackIndex)) return project;
  VideoProject result = project;
  // Includes the last clip, which may still hold a duration although nothing follows it.
  for (auto& clip : result.tracks[trackIndex].clips) {
    clip.transitionToNext.reset();
    clearTransitionPayload(clip);
  }
  return result;
}

VideoProject setTransitionSoftness(const UUID& clipID, std::optional<double> softness, const VideoProject& project,
                                   int trackIndex) {
  std::optional<double> stored;
  // The finite test comes first because clamping a NaN gives NaN back. A softness of 1.7 is stored
  // as 1, while NaN or infinity clears the stored value.
  if (softness && std::isfinite(*softness)) stored = std::clamp(*softness, 0.0, 1.0);
  return editingClip(clipID, project, trackIndex, [&](VideoClip& clip) { clip.transitionSoftness = stored; });
}

VideoProject setLumaCutDirection(const UUID& clipID, std::optional<LumaCutDirection> direction,
                                 const VideoProject& project, int trackIndex) {
  // lightsFirst is what an absent direction means; it is never stored.
  std::optional<LumaCutDirection> stored;
  if (direction == LumaCutDirection::shadowsFirst) stored = direction;
  return editingClip(clipID, project, trackIndex, [&](VideoClip& clip) { clip.lumaCutDirection = stored; });
}

VideoProject setTransitionMask(const UUID& clipID, const std::optional<ClipMask>& mask, const VideoProject& project,
                               int trackIndex) {
  std::optional<ClipMask> stored;
  // An invalid mask removes the one already stored instead of leaving it in place, as does the
  // default radial mask.
  if (mask && mask->isValid() && !(*mask == ClipMask::defaultMask(ClipMask::Kind::radial))) stored = mask;
  return editingClip(clipID, project, trackIndex, [&](VideoClip& clip) { clip.transitionMask = stored; });
}

VideoProject setZoomPunchAnchor(const UUID& clipID, const std::optional<ZoomPunchAnchor>& anchor,
                                const VideoProject& project, int trackIndex) {
  std::optional<ZoomPunchAnchor> stored;
  // The centre is stored as an absent anchor. The comparison is exact, so 0.5001 is kept as a real
  // anchor.
  if (anchor && !(anchor->x == 0.5 && anchor->y == 0.5)) stored = anchor;
  return editingClip(clipID, project, trackIndex, [&](VideoClip& clip) { clip.zoomPunchAnchor = stored; });
}

// The duration is not touched here, so callers that remove a transition reset `transitionToNext`
// themselves. A new optional transition setting needs a reset here too, or it would outlive the
// transition it belonged to.
void clearTransitionPayload(VideoClip& clip) {
  clip.transitionAlignment.reset();
  clip.zoomPunchAnchor.reset();
  clip.transitionSoftness.reset();
  clip.lumaCutDirection.reset();
  clip.transitionMask.reset();
}

}  // namespace tamrin::TimelineOps
