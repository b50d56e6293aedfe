/*
 * Decides what a commit at the playhead would do to a speed ramp. resolve() maps the playhead into
 * the clip, rounds it to a frame and looks that time up among the ramp's points; a failure on the
 * way ends as outsideClip.
 */
#include "UI/Inspector/InspectorSpeedPointAction.h"

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "UI/Inspector/InspectorSpeedPointTime.h"

namespace tamrin {

std::optional<platform::CMTime> InspectorSpeedPointAction::pointTime() const {
  if (kind == Kind::outsideClip) return std::nullopt;
  return platform::CMTimeMake(time.value, time.timescale);
}

bool InspectorSpeedPointAction::operator==(const InspectorSpeedPointAction& other) const {
  if (kind != other.kind) return false;
  // The time carries no meaning outside the clip, so two such actions are equal whatever it holds.
  return kind == Kind::outsideClip || time == other.time;
}

InspectorSpeedPointAction InspectorSpeedPointAction::resolve(const std::optional<KeyframeTrack<double>>& track,
                                                             const std::optional<VideoClip>& clip,
                                                             const platform::CMTime& playhead,
                                                             const platform::CMTime& frameDuration,
                                                             const VideoProject& project) {
  if (!clip) return outsideClip();
  const auto relative = CompositionPlan::relativeTime(playhead, *clip, project);
  if (!relative) return outsideClip();
  const auto rounded = InspectorSpeedPointTime::frameRounded(*relative, clip->duration.cmTime(), frameDuration);
  if (!rounded) return outsideClip();
  const CodableCMTime t(rounded->value, rounded->timescale);
  if (!track) return add(t);
  // The search for an existing point comes before the capacity check: with 256 points, a hit is
  // still an update, and a miss is full.
  for (const auto& key : track->keyframes()) {
    if (key.time == t) return update(t);
  }
  return track->count() >= kMaximumPoints ? full(t) : add(t);
}

}  // namespace tamrin
