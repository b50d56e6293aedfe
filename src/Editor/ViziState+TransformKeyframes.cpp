/*
 * Edits the transform keyframes of the selected clip and moves the playhead to a time inside it.
 * The editing commands check a copy from selectedClip() first, then hand mutateSelected a lambda
 * that changes the clip; seeking changes no clip. Key times count from the clip's start, so the
 * playhead is converted on the way in and the span's start is added on the way out. A keyframe
 * track and an end transform are two forms of motion: adding a key or promoting the end transform
 * leaves only the track.
 */
#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"

namespace tamrin {

using platform::CMTime;

namespace {

constexpr std::string_view keyframeComment = "Keyframe status";

using Track = KeyframeTrack<ClipTransform>;

// The sign is tested before the cast, because a negative index would turn into a huge unsigned
// one. A clip without a track has no valid index.
bool inTrack(const std::optional<Track>& track, std::ptrdiff_t index) {
  return track && index >= 0 && static_cast<std::size_t>(index) < track->count();
}

}  // namespace

CMTime ViziState::clipRelativeSeconds(double seconds, const CodableCMTime& duration) {
  const double d = duration.cmTime().seconds();
  // NaN fails this comparison and so becomes the duration. For a 4 s clip, 5.2 gives 4 and -1
  // gives 0.
  double s = seconds < d ? seconds : d;
  if (s < 0) s = 0;
  return platform::CMTimeMakeWithSeconds(s, 600);
}

void ViziState::addTransformKeyframeAtPlayhead() {
  const auto c = selectedClip();
  if (!c) {
    setStatusMessage(L10n::tr("Select a clip first", {}, keyframeComment));
    return;
  }
  const auto span = composedSpan(*c);
  const auto rel = CompositionPlan::relativeTime(playback_->currentTime.value(), *c, project());
  if (!rel) {
    setStatusMessage(L10n::tr("Move the playhead over the selected clip", {}, keyframeComment));
    return;
  }
  mutateSelected([&](VideoClip& clip) {
    // Runs before trackAddingKeyframe reads the clip, so the first key of an untouched clip is
    // made from the fill mode.
    if (!clip.transformKeyframes() && clip.transform().isIdentity()) {
      clip.transform().fitMode = ClipTransform::FitMode::fill;
      if (clip.transformEnd()) clip.transformEnd()->fitMode = ClipTransform::FitMode::fill;
    }
    clip.transformKeyframes() = trackAddingKeyframe(clip, *rel, span);
    // Dropped only after the track is built, since trackAddingKeyframe is given the clip with its
    // end transform still in place.
    clip.transformEnd().reset();
  });
  setStatusMessage(L10n::tr("Added keyframe at playhead", {}, keyframeComment));
}

void ViziState::promoteKenBurnsToKeyframes() {
  const auto c = selectedClip();
  if (!c || c->transformKeyframes()) return;
  mutateSelected([](VideoClip& clip) {
    // Without an end transform both keys hold the same value, and the clip stays still.
    const ClipTransform end = clip.transformEnd().value_or(clip.transform());
    clip.transformKeyframes() = Track({Track::Key(platform::kCMTimeZero, clip.transform(), KeyframeEasing::linear),
                                       Track::Key(clip.duration, end, KeyframeEasing::linear)});
    clip.transformEnd().reset();
  });
}

void ViziState::removeTransformKeyframe(std::ptrdiff_t index) {
  const auto c = selectedClip();
  if (!c || !c->transformKeyframes()) return;
  mutateSelected([index](VideoClip& clip) {
    auto& track = clip.transformKeyframes();
    track->remove(index);
    // An empty track is not kept, so having a track means having at least one key here.
    if (track->isEmpty()) track.reset();
  });
}

void ViziState::setKeyframeEasing(std::ptrdiff_t index, KeyframeEasing easing) {
  const auto c = selectedClip();
  if (!c || !inTrack(c->transformKeyframes(), index)) return;
  mutateSelected([index, easing](VideoClip& clip) {
    auto key = clip.transformKeyframes()->keyframes()[static_cast<std::size_t>(index)];
    key.easing = easing;
    clip.transformKeyframes()->upsert(std::move(key));
  });
}

void ViziState::clearTransformKeyframes() {
  if (!selectedClip()) return;
  mutateSelected([](VideoClip& clip) { clip.transformKeyframes().reset(); });
}

void ViziState::moveTransformKeyframe(std::ptrdiff_t index, double relSeconds) {
  const auto c = selectedClip();
  if (!c || !inTrack(c->transformKeyframes(), index)) return;
  mutateSelected([&](VideoClip& clip) {
    auto& track = *clip.transformKeyframes();
    auto key = track.keyframes()[static_cast<std::size_t>(index)];
    // The index counts in the track as it was, so the old key goes before its copy returns at the
    // new time.
    track.remove(index);
    key.time = CodableCMTime(clipRelativeSeconds(relSeconds, clip.duration));
    track.upsert(std::move(key));
  });
}

void ViziState::seekToSelectedClipRel(double seconds) {
  const auto c = selectedClip();
  if (!c) return;
  playback_->seek(composedSpan(*c).start + clipRelativeSeconds(seconds, c->duration));
}

}  // namespace tamrin
