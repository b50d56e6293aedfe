/*
 * Reads and edits the keyframe tracks of the selected clip: its volume, its opacity and the amount
 * of an effect found by id. A lane names one of these, and laneTrack turns it into the track
 * inside a given clip, so the same add, remove, clear, move and easing code serves all three.
 * Edits check the selected clip first, then change it inside mutateSelected, where the lane is
 * looked up again in the clip handed over. Move and easing share editScalarKeyframe, which takes
 * the key out and puts it back changed.
 */
#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"

namespace tamrin {

using platform::CMTime;
using Lane = ViziState::ScalarKeyframeLane;
using Track = KeyframeTrack<double>;

namespace {

constexpr std::string_view scalarComment = "Scalar keyframe status";

// An absent track and one without keys count the same: neither is an envelope.
bool hasKeys(const std::optional<Track>& track) { return track && !track->isEmpty(); }

// At most 1, then at least 0; NaN meets the upper bound first and stays there.
double unitClamped(double v) {
  const double upper = v < 1 ? v : 1.0;
  return upper > 0 ? upper : 0.0;
}

// The lane's track in the clip, or none when the lane's effect is not on it.
std::optional<Track>* laneTrack(const Lane& lane, VideoClip& clip) {
  // Two kinds of nothing come back: a null pointer means the effect is not on the clip, a pointer
  // to an empty optional means the lane exists but has no track yet. The pointer leads into the
  // clip passed in, so it must not outlive that clip or a change to its effects.
  switch (lane.kind) {
    case Lane::Kind::volume: return &clip.volumeKeyframes();
    case Lane::Kind::opacity: return &clip.opacityKeyframes();
    case Lane::Kind::effectAmount:
      for (auto& effect : clip.effects()) {
        if (effect.id == lane.effectID) return &effect.amountKeyframes;
      }
      return nullptr;
  }
  return nullptr;
}

// The number the inspector shows for the lane: what a new key holds.
std::optional<double> capturedValue(const Lane& lane, const VideoClip& clip) {
  switch (lane.kind) {
    case Lane::Kind::volume: {
      const double v = clip.audioVolume();
      // Volume has a floor but no ceiling here: 1.5 is kept as 1.5, while an opacity of 1.5
      // becomes 1. Negative and NaN volumes become 0.
      return std::isnan(v) || v < 0 ? 0.0 : v;
    }
    case Lane::Kind::opacity: return unitClamped(clip.opacity());
    case Lane::Kind::effectAmount:
      for (const auto& effect : clip.effects()) {
        if (effect.id == lane.effectID) return unitClamped(effect.amount);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::string addedStatusMessage(const Lane& lane) {
  switch (lane.kind) {
    case Lane::Kind::effectAmount: return L10n::tr("Added amount keyframe", {}, "Effect keyframe status");
    case Lane::Kind::volume: return L10n::tr("Added volume keyframe", {}, "Volume keyframe status");
    case Lane::Kind::opacity: return L10n::tr("Added opacity keyframe", {}, "Opacity keyframe status");
  }
  return {};
}

}  // namespace

std::optional<Track> ViziState::selectedClipVolumeKeyframes() const {
  const auto c = selectedClip();
  return c ? c->volumeKeyframes() : std::nullopt;
}

bool ViziState::selectedClipHasVolumeEnvelope() const { return hasKeys(selectedClipVolumeKeyframes()); }

std::optional<Track> ViziState::selectedClipOpacityKeyframes() const {
  const auto c = selectedClip();
  return c ? c->opacityKeyframes() : std::nullopt;
}

bool ViziState::selectedClipHasOpacityEnvelope() const { return hasKeys(selectedClipOpacityKeyframes()); }

// Wider than the lanes: transform and speed keyframes count too, though no lane reaches them.
bool ViziState::selectedClipHasAnyKeyframes() const {
  const auto c = selectedClip();
  if (!c) return false;
  if (hasTransformKeyframes(*c)) return true;
  if (hasKeys(c->volumeKeyframes()) || hasKeys(c->opacityKeyframes()) || hasKeys(c->speed.keyframes)) return true;
  return std::any_of(c->effects().begin(), c->effects().end(),
                     [](const ClipEffect& e) { return hasKeys(e.amountKeyframes); });
}

void ViziState::addScalarKeyframeAtPlayhead(const Lane& lane) {
  auto c = selectedClip();
  if (!c) {
    setStatusMessage(L10n::tr("Select a clip first", {}, scalarComment));
    return;
  }
  // An effect lane whose effect is not on the clip ends here, with no edit and no status message.
  if (!laneTrack(lane, *c)) return;
  const auto rel = CompositionPlan::relativeTime(playback_->currentTime.value(), *c, project());
  if (!rel) {
    setStatusMessage(L10n::tr("Move the playhead over the selected clip", {}, scalarComment));
    return;
  }
  mutateSelected([&](VideoClip& clip) {
    const auto value = capturedValue(lane, clip);
    auto* track = laneTrack(lane, clip);
    if (!value || !track) return;
    // The track is made with its first key, and only once there is a value to put in it, so a
    // failed capture leaves no empty track behind.
    if (!*track) *track = Track();
    (*track)->upsert(Track::Key(CodableCMTime(*rel), *value, KeyframeEasing::linear));
  });
  setStatusMessage(addedStatusMessage(lane));
}

void ViziState::removeScalarKeyframe(const Lane& lane, std::ptrdiff_t index) {
  auto c = selectedClip();
  if (!c) return;
  auto* current = laneTrack(lane, *c);
  if (!current || !*current) return;
  mutateSelected([&](VideoClip& clip) {
    auto& track = *laneTrack(lane, clip);
    track->remove(index);
    // Removing the last key drops the track itself, returning the lane to the state it had before
    // its first key.
    if (track->isEmpty()) track.reset();
  });
}

void ViziState::clearScalarKeyframes(const Lane& lane) {
  auto c = selectedClip();
  if (!c || !laneTrack(lane, *c)) return;
  mutateSelected([&](VideoClip& clip) { laneTrack(lane, clip)->reset(); });
}

void ViziState::moveScalarKeyframe(const Lane& lane, std::ptrdiff_t index, double relSeconds) {
  editScalarKeyframe(lane, index, [&](Track::Key& key, const VideoClip& clip) {
    key.time = CodableCMTime(clipRelativeSeconds(relSeconds, clip.duration));
  });
}

void ViziState::setScalarKeyframeEasing(const Lane& lane, std::ptrdiff_t index, KeyframeEasing easing) {
  editScalarKeyframe(lane, index, [&](Track::Key& key, const VideoClip&) { key.easing = easing; });
}

// The key at the index taken out, edited and upserted back; nothing without the lane's effect,
// its track or that key.
void ViziState::editScalarKeyframe(const Lane& lane, std::ptrdiff_t index,
                                   const std::function<void(Keyframe<double>&, const VideoClip&)>& change) {
  auto c = selectedClip();
  if (!c) return;
  auto* current = laneTrack(lane, *c);
  // With three keys, indices 0 to 2 pass. The sign is tested before the cast, which would turn -1
  // into a huge unsigned number.
  if (!current || !*current || index < 0 || static_cast<std::size_t>(index) >= (*current)->count()) return;
  mutateSelected([&](VideoClip& clip) {
    auto& track = **laneTrack(lane, clip);
    // A copy, since the removal that follows takes the element out of the track. Removing before
    // upserting matters for a move: a key going from 1 s to 2 s would otherwise also stay at 1 s.
    auto key = track.keyframes()[static_cast<std::size_t>(index)];
    track.remove(index);
    change(key, clip);
    track.upsert(std::move(key));
  });
}

}  // namespace tamrin
