/*
 * Turns a speed edit on a selection into a list of targets, each with a clip's new speed and
 * source length override, and leaves the project itself unchanged. A constant rate goes through
 * makeConstant, which widens the selection along link IDs. Ramp edits go through make, which works
 * on the anchor's link group and maps times given relative to the anchor onto each clip. Both
 * check that a new speed still builds a speed map and that at least one clip really changes. A
 * refusal is thrown, so a caller gets a whole plan or none.
 */
#include "Editor/InspectorSpeedEditPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Editor/ProjectLookup.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Document/SpeedMap.h"
#include "Engine/Document/SpeedMapError.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;
using Error = InspectorSpeedEditPlanError;
using Case = InspectorSpeedEditPlanError::Case;
using Key = Keyframe<double>;
using Track = KeyframeTrack<double>;

namespace {

// This never returns, so code after a failed check may rely on the condition, for instance that an
// optional holds a value.
[[noreturn]] void fail(Case c) { throw Error(c); }

bool allowedRate(double rate) { return std::isfinite(rate) && SpeedSpec::isAllowedRate(rate); }

// The valid flag alone is not enough, since infinite and indefinite times can carry it too; the
// finite test keeps those out.
bool usable(const CMTime& t) { return t.isValid() && t.timescale > 0 && std::isfinite(t.seconds()); }

// The pointers lead into the project, which must outlive them and stay unchanged while they are in
// use.
std::vector<const VideoClip*> allClips(const VideoProject& project) {
  std::vector<const VideoClip*> out;
  for (const auto& track : project.tracks) {
    for (const auto& clip : track.clips) out.push_back(&clip);
  }
  return out;
}

// The map a speed builds over the clip's duration, or none.
std::optional<SpeedMap> mapOf(const VideoClip& clip, const SpeedSpec& speed, const std::optional<CodableCMTime>& o) {
  // A refused speed becomes an empty result, so each caller can choose its own error or simply
  // carry on.
  try {
    return SpeedMap(clip.duration.cmTime(), speed, o ? std::optional<CMTime>(o->cmTime()) : std::nullopt);
  } catch (const SpeedMapError&) {
    return std::nullopt;
  }
}

// A clip whose stored speed is already invalid stops the whole edit here.
SpeedMap currentMap(const VideoClip& clip) {
  try {
    return clip.validatedSpeedMap();
  } catch (const SpeedMapError&) {
    fail(Case::invalidSpeedMap);
  }
}

SpeedSpec speedOf(double rate, std::optional<Track> keys) {
  SpeedSpec s;
  s.rate = rate;
  s.keyframes = std::move(keys);
  return s;
}

bool differs(const InspectorSpeedEditPlan::Target& t, const VideoClip& clip) {
  return !(t.speed == clip.speed) || !(t.sourceDurationOverride == clip.sourceDurationOverride);
}

// The start in the composition takes precedence; the stored start serves only when the clip has no
// composed span.
CMTime clipStart(const VideoClip& clip, const VideoProject& project) {
  if (auto span = CompositionPlan::composedSpan(clip.id, project)) return span->start;
  return clip.timelineStart.cmTime();
}

// Converts a time within the anchor to a time within the peer by way of the timeline. With the
// anchor at 10 s and the peer at 8 s, anchor time 3 s is 13 s on the timeline and 5 s in the peer;
// a peer only 4 s long refuses it.
CMTime mappedPeerTime(const CMTime& time, const VideoClip& anchor, const VideoClip& peer, const VideoProject& project) {
  if (!usable(time)) fail(Case::invalidTime);
  const CMTime anchorStart = clipStart(anchor, project);
  const CMTime peerStart = clipStart(peer, project);
  const CMTime absolute = anchorStart + time;
  const CMTime mapped = absolute - peerStart;
  if (!usable(absolute) || !usable(mapped)) fail(Case::invalidTime);
  // CMTime sums can round when the timescales differ. Going back must give the exact input,
  // because points are later found by exact comparison.
  if (platform::CMTimeCompare(absolute - anchorStart, time) != 0 ||
      platform::CMTimeCompare(mapped + peerStart, absolute) != 0) {
    fail(Case::invalidTime);
  }
  // Both ends are allowed, as enabling a ramp puts a point exactly at the end of the clip.
  if (mapped < platform::kCMTimeZero || mapped > peer.duration.cmTime()) fail(Case::mappedTimeOutsidePeer);
  return mapped;
}

// Returns the clips a ramp edit reaches: the anchor alone, or every clip sharing its link ID,
// selected or not. If A and B are linked and C is not, selecting A gives A and B, while selecting
// A and C is refused.
std::vector<const VideoClip*> eligibleClips(const VideoProject& project, const std::set<UUID>& selection,
                                            const UUID& anchorID) {
  if (!selection.contains(anchorID)) fail(Case::incompatibleSelection);
  const VideoClip* anchor = ProjectLookup::clip(project, anchorID);
  if (!anchor) fail(Case::incompatibleSelection);
  std::vector<const VideoClip*> group;
  // Two empty link IDs compare equal, so without this branch an unlinked anchor would gather every
  // unlinked clip in the project.
  if (!anchor->linkID) {
    group.push_back(anchor);
  } else {
    for (const auto* c : allClips(project)) {
      if (c->linkID == anchor->linkID) group.push_back(c);
    }
  }
  for (const auto& id : selection) {
    const bool member = std::any_of(group.begin(), group.end(), [&](const VideoClip* c) { return c->id == id; });
    if (!member) fail(Case::incompatibleSelection);
  }
  return group;
}

// Times match by value, not by timescale, so 1/2 and 300/600 are the same point. There is no
// tolerance.
std::optional<std::size_t> pointAt(const Track& track, const CMTime& t) {
  const auto& keys = track.keyframes();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (platform::CMTimeCompare(keys[i].time.cmTime(), t) == 0) return i;
  }
  return std::nullopt;
}

// Adds the remainder to the nominal length, so 1200 and 3 give 1203 ticks. An overflow or a total
// below one tick is refused.
std::optional<CodableCMTime> overrideFromTicks(std::int64_t base, std::int64_t remainder) {
  std::int64_t total = 0;
  if (__builtin_add_overflow(base, remainder, &total) || total < 1) fail(Case::invalidSpeedMap);
  return CodableCMTime(total, SpeedMap::retimeTimescale);
}

std::int64_t gridTicks(const CMTime& t) {
  const CMTime grid = platform::CMTimeConvertScale(t, SpeedMap::retimeTimescale, platform::CMTimeRoundingMethod::RoundHalfAwayFromZero);
  return grid.value;
}

// Builds the target for a clip that keeps or gains a ramp. The source length is the nominal length
// of the new points plus the remainder of the current map, so that remainder survives the edit.
InspectorSpeedEditPlan::Target rampTarget(const VideoClip& clip, const SpeedMap& current, Track keys) {
  // The rate under the ramp is kept where it is allowed, and replaced by 1.0 otherwise.
  const double base = allowedRate(clip.speed.rate) ? clip.speed.rate : 1.0;
  const std::int64_t remainder = current.isIdentity() ? 0 : current.remainderTicks();
  if (remainder < -SpeedMap::maximumRampRemainderTicks || remainder > SpeedMap::maximumRampRemainderTicks) {
    fail(Case::invalidSpeedMap);
  }
  if (keys.isEmpty() || !SpeedSpec::rampTrackIsValid(keys.keyframes())) fail(Case::invalidSpeedMap);
  const CMTime duration = clip.duration.cmTime();
  if (!usable(duration) || !(duration > platform::kCMTimeZero)) fail(Case::invalidSpeedMap);
  const auto nominal = SpeedMap::nominalRampSourceDuration(duration, keys.keyframes());
  if (!nominal) fail(Case::invalidSpeedMap);
  const auto override = overrideFromTicks(gridTicks(*nominal), remainder);
  // The points are moved away only here, after the nominal length has been computed from them.
  const SpeedSpec speed = speedOf(base, std::move(keys));
  if (!mapOf(clip, speed, override)) fail(Case::invalidSpeedMap);
  return {clip.id, speed, override};
}

// Takes the ramp away and returns the clip to its stored constant rate. With a rate of 2.0 it gets
// a new source length override; with 1.0 it gets none.
InspectorSpeedEditPlan::Target clearedTarget(const VideoClip& clip, const SpeedMap& current) {
  const double a = clip.speed.rate;
  const bool hasRamp = clip.speed.hasRamp();
  // An empty list stays as it was; a ramp's points go.
  std::optional<Track> keys = hasRamp ? std::nullopt : clip.speed.keyframes;
  // A rate that is not allowed cannot serve once the ramp over it is gone, so it becomes 1.0 too.
  const bool identity = a == 1.0 || (hasRamp && !allowedRate(a));
  if (identity) {
    InspectorSpeedEditPlan::Target t{clip.id, speedOf(1.0, keys), std::nullopt};
    if (!mapOf(clip, t.speed, std::nullopt)) fail(Case::invalidSpeedMap);
    return t;
  }
  std::int64_t remainder = current.isIdentity() ? 0 : current.remainderTicks();
  // A remainder beyond the limit for constant speeds is dropped here, whereas rampTarget refuses
  // one beyond its own limit.
  if (remainder < -SpeedMap::maximumRemainderTicks || remainder > SpeedMap::maximumRemainderTicks) remainder = 0;
  const auto nominal = SpeedMap::nominalSourceDuration(clip.duration.cmTime(), a);
  if (!nominal) fail(Case::invalidSpeedMap);
  InspectorSpeedEditPlan::Target t{clip.id, speedOf(a, keys), overrideFromTicks(gridTicks(*nominal), remainder)};
  if (!mapOf(clip, t.speed, t.sourceDurationOverride)) fail(Case::invalidSpeedMap);
  return t;
}

// The clip's new points under the intent.
std::optional<Track> editedPoints(const InspectorSpeedEditIntent& intent, const VideoClip& anchor, const VideoClip& clip,
                                  const VideoProject& project) {
  // Returns a reference into the project. The branches below copy it into their own track before
  // editing, which keeps the project untouched.
  const auto requireRamp = [&]() -> const Track& {
    if (!clip.speed.hasRamp()) fail(Case::rampRequired);
    return *clip.speed.keyframes;
  };
  const auto map = [&](const CMTime& t) { return mappedPeerTime(t, anchor, clip, project); };
  return std::visit(
      [&](const auto& edit) -> std::optional<Track> {
        using E = std::decay_t<decltype(edit)>;
        (void)edit;
        if constexpr (std::is_same_v<E, InspectorSpeedEditIntent::UpsertPoint>) {
          Track keys = requireRamp();
          const CMTime m = map(edit.anchorTime);
          const auto at = pointAt(keys, m);
          // The limit applies only to a new point; changing the rate of an existing one is fine on
          // a full ramp.
          if (!at && keys.count() >= SpeedSpec::maximumRampKeyframes) fail(Case::tooManyPoints);
          // An existing point keeps its easing, and a new one starts as linear.
          const auto easing = at ? keys.keyframes()[*at].easing : KeyframeEasing::linear;
          keys.upsert(Key(m, edit.rate, easing));
          return keys;
        } else if constexpr (std::is_same_v<E, InspectorSpeedEditIntent::SetPointRate> ||
                             std::is_same_v<E, InspectorSpeedEditIntent::SetPointEasing>) {
          Track keys = requireRamp();
          const CMTime m = map(edit.anchorTime);
          const auto at = pointAt(keys, m);
          if (!at) fail(Case::pointNotFound);
          Key key = keys.keyframes()[*at];
          if constexpr (std::is_same_v<E, InspectorSpeedEditIntent::SetPointRate>) {
            key.value = edit.rate;
          } else {
            key.easing = edit.easing;
          }
          keys.upsert(std::move(key));
          return keys;
        } else if constexpr (std::is_same_v<E, InspectorSpeedEditIntent::MovePoint>) {
          Track keys = requireRamp();
          const CMTime from = map(edit.fromAnchorTime);
          const CMTime to = map(edit.toAnchorTime);
          const auto at = pointAt(keys, from);
          if (!at) fail(Case::pointNotFound);
          // Moving a point onto its own time is not a collision, though the lookup would find the
          // point itself there.
          if (platform::CMTimeCompare(from, to) != 0 && pointAt(keys, to)) fail(Case::pointCollision);
          Key key = keys.keyframes()[*at];
          // The point is copied before this and put back under its new time after it; without the
          // removal the old point would stay as well.
          keys.remove(static_cast<std::ptrdiff_t>(*at));
          key.time = CodableCMTime(to);
          keys.upsert(std::move(key));
          return keys;
        } else if constexpr (std::is_same_v<E, InspectorSpeedEditIntent::RemovePoint>) {
          Track keys = requireRamp();
          const CMTime m = map(edit.anchorTime);
          const auto at = pointAt(keys, m);
          if (!at) fail(Case::pointNotFound);
          // A ramp keeps at least two points: one of three may go, one of two may not.
          if (keys.count() < 3) fail(Case::tooFewPoints);
          keys.remove(static_cast<std::ptrdiff_t>(*at));
          return keys;
        } else if constexpr (std::is_same_v<E, InspectorSpeedEditIntent::EnableRamp>) {
          if (clip.speed.hasRamp()) fail(Case::rampAlreadyEnabled);
          // The new ramp covers the anchor's full length as seen from this clip. A linked clip
          // starting 1 s after the anchor maps the start to -1 s, so the whole edit is refused.
          const CMTime s = map(platform::kCMTimeZero);
          const CMTime e = map(anchor.duration.cmTime());
          if (!(s < e)) fail(Case::invalidTime);
          // Both points carry the clip's present rate, so the ramp starts out flat.
          return Track({Key(s, clip.speed.rate, KeyframeEasing::linear), Key(e, clip.speed.rate, KeyframeEasing::linear)});
        } else {
          // Clearing needs no points, and make does not read them in that case. A new kind of
          // intent needs its own branch above, because make reads the points for everything but
          // clearing.
          return std::nullopt;
        }
      },
      intent.value);
}

// One changed clip is enough for a plan. Targets equal to their clip stay in the list, so it can
// name clips the edit leaves as they are.
InspectorSpeedEditPlan planned(std::vector<InspectorSpeedEditPlan::Target> targets, const VideoProject& project) {
  bool changed = false;
  for (const auto& t : targets) {
    if (const VideoClip* c = ProjectLookup::clip(project, t.clipID); c && differs(t, *c)) changed = true;
  }
  if (!changed) fail(Case::noChange);
  return InspectorSpeedEditPlan{std::move(targets)};
}

}  // namespace

const char* InspectorSpeedEditPlanError::what() const noexcept {
  // The name is picked by the numeric value of the kind, so this list must stay in the order of
  // Case.
  static constexpr const char* names[] = {
      "noSelection",        "incompatibleSelection", "invalidTime", "mappedTimeOutsidePeer", "invalidRate",
      "rampMustBeCleared",  "rampAlreadyEnabled",    "rampRequired", "pointNotFound",        "pointCollision",
      "tooFewPoints",       "tooManyPoints",         "invalidSpeedMap", "noChange"};
  return names[static_cast<std::size_t>(kind_)];
}

std::set<UUID> InspectorSpeedEditPlan::targetIDs() const {
  std::set<UUID> ids;
  for (const auto& t : targets) ids.insert(t.clipID);
  return ids;
}

InspectorSpeedRampAvailability InspectorSpeedEditPlan::availability(const VideoProject& project,
                                                                    const std::set<UUID>& selection,
                                                                    const std::optional<UUID>& anchorID) {
  if (selection.empty() || !anchorID) return InspectorSpeedRampAvailability::noSelection;
  // An unlinked anchor's group is the anchor alone: a larger selection is answered without the
  // thrown error, as the panel asks on every refresh.
  if (const VideoClip* anchor = ProjectLookup::clip(project, *anchorID);
      anchor && !anchor->linkID && selection.size() > 1) {
    return InspectorSpeedRampAvailability::incompatibleSelection;
  }
  try {
    // Only whether this throws matters here; the group itself is not used. Once it passes, the
    // anchor is known to exist, which the lookup below depends on.
    eligibleClips(project, selection, *anchorID);
  } catch (const Error&) {
    return InspectorSpeedRampAvailability::incompatibleSelection;
  }
  return ProjectLookup::clip(project, *anchorID)->speed.hasRamp() ? InspectorSpeedRampAvailability::ramp
                                                        : InspectorSpeedRampAvailability::constant;
}

// Unlike make, this accepts a selection spread over several link groups and unlinked clips, and
// reaches everything linked to any of them.
InspectorSpeedEditPlan InspectorSpeedEditPlan::makeConstant(const VideoProject& project,
                                                            const std::set<UUID>& selection,
                                                            const std::optional<UUID>& anchorID, double rate) {
  if (!allowedRate(rate)) fail(Case::invalidRate);
  if (selection.empty() || !anchorID || !selection.contains(*anchorID)) fail(Case::noSelection);
  std::set<UUID> links;
  for (const auto& id : selection) {
    const VideoClip* c = ProjectLookup::clip(project, id);
    if (!c) fail(Case::noSelection);
    if (c->linkID) links.insert(*c->linkID);
  }
  std::vector<const VideoClip*> reached;
  for (const auto* c : allClips(project)) {
    if (selection.contains(c->id) || (c->linkID && links.contains(*c->linkID))) reached.push_back(c);
  }
  // A single ramp among the reached clips refuses the whole edit, even on a linked clip that was
  // not selected.
  for (const auto* c : reached) {
    if (c->speed.hasRamp()) fail(Case::rampMustBeCleared);
  }
  const VideoClip* anchor = ProjectLookup::clip(project, *anchorID);
  if (!anchor) fail(Case::noSelection);
  const auto constantMap = [&](const VideoClip& c) { return mapOf(c, speedOf(rate, std::nullopt), std::nullopt); };
  // A rate change too small to alter the anchor's source length refuses the whole edit, whatever
  // it would do to the other clips. A return to 1.0 is exempt, as is an anchor at normal speed.
  if (rate != 1.0 && rate != anchor->speed.rate && !anchor->speed.isIdentity()) {
    const auto now = anchor->speedMap();
    const auto next = constantMap(*anchor);
    if (now && next && platform::CMTimeCompare(now->sourceDuration(), next->sourceDuration()) == 0) {
      fail(Case::noChange);
    }
  }
  std::vector<Target> targets;
  for (const auto* c : reached) {
    const SpeedMap current = currentMap(*c);
    // The target starts as the clip's current state and stays so when the rate is equal or the
    // change is too small.
    Target t{c->id, c->speed, c->sourceDurationOverride};
    if (rate != c->speed.rate) {
      if (rate == 1.0) {
        t = {c->id, speedOf(1.0, std::nullopt), std::nullopt};
      } else {
        const auto next = constantMap(*c);
        if (!next) fail(Case::invalidSpeedMap);
        const bool tooSmall = !c->speed.isIdentity() &&
                              platform::CMTimeCompare(next->sourceDuration(), current.sourceDuration()) == 0;
        // The length the map arrived at is stored as the override, and the map is then built once
        // more with it as a check.
        if (!tooSmall) t = {c->id, speedOf(rate, std::nullopt), CodableCMTime(next->sourceDuration())};
      }
      if (!mapOf(*c, t.speed, t.sourceDurationOverride)) fail(Case::invalidSpeedMap);
    }
    targets.push_back(std::move(t));
  }
  return planned(std::move(targets), project);
}

InspectorSpeedEditPlan InspectorSpeedEditPlan::make(const VideoProject& project, const std::set<UUID>& selection,
                                                    const std::optional<UUID>& anchorID,
                                                    const InspectorSpeedEditIntent& intent) {
  if (selection.empty() || !anchorID) fail(Case::noSelection);
  const auto group = eligibleClips(project, selection, *anchorID);
  const auto anchorAt = std::find_if(group.begin(), group.end(), [&](const VideoClip* c) { return c->id == *anchorID; });
  if (anchorAt == group.end()) fail(Case::incompatibleSelection);
  const VideoClip& anchor = **anchorAt;
  // The rate is checked once, before any clip is worked on. The other intents set no rate.
  std::visit(
      [](const auto& edit) {
        using E = std::decay_t<decltype(edit)>;
        (void)edit;
        if constexpr (std::is_same_v<E, InspectorSpeedEditIntent::UpsertPoint> ||
                      std::is_same_v<E, InspectorSpeedEditIntent::SetPointRate>) {
          if (!allowedRate(edit.rate)) fail(Case::invalidRate);
        }
      },
      intent.value);
  const bool clearing = std::holds_alternative<InspectorSpeedEditIntent::ClearRamp>(intent.value);
  std::vector<Target> targets;
  for (const auto* c : group) {
    // An error on any clip leaves by exception, and the targets gathered so far are dropped with
    // it.
    const SpeedMap current = currentMap(*c);
    auto points = editedPoints(intent, anchor, *c, project);
    targets.push_back(clearing ? clearedTarget(*c, current) : rampTarget(*c, current, std::move(*points)));
  }
  return planned(std::move(targets), project);
}

}  // namespace tamrin
