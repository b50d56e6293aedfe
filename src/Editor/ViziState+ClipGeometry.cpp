/*
 * Reads and edits the geometry of the selected clips, whether it stands still, runs from a start
 * to an end transform, or follows keyframes. For reading, editedGeometry gives the value that
 * edits act on and renderedGeometry the effective one at the playhead. Edits go through
 * mutateInspectorGeometry, which can write a keyframe at the playhead, or
 * mutateInspectorStaticGeometry, which hands over the whole clip. Keyframe times count from the
 * start of the composed span, so playhead times are converted and clamped before they reach a
 * track.
 */
#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"

namespace tamrin {

using platform::CMTime;
using platform::CMTimeRange;

namespace {

// Differences in scale or offset up to this size count as no motion, so rounding is not mistaken
// for a zoom or a pan.
constexpr double motionTolerance = 1e-6;
constexpr double panScale = 1.35;
constexpr double panOffset = 0.12;
constexpr double zoomFactor = 1.25;
constexpr double zoomFloor = 1.0;

// A start scale that is not a number counts as 1.
double zoomBase(double scale) { return std::isnan(scale) ? zoomFloor : std::max(scale, zoomFloor); }

// An empty span gives 0 instead of dividing by zero. The result is not clamped, so instants
// outside the span fall below 0 or above 1. For a span starting at 4 s and lasting 8 s, the
// instant 6 s gives 0.25.
double spanFraction(const CMTime& at, const CMTimeRange& span) {
  const double d = span.duration.seconds();
  return d > 0 ? (at - span.start).seconds() / d : 0.0;
}

}  // namespace

// Works the preset out from the two transforms. Scale is tested first: panLeft stores 1.35 at both
// ends, passes both scale tests, and is recognised by its offset falling from 0.12 to -0.12. A
// move that changes both scale and offset therefore reads as a zoom.
KenBurnsPreset ViziState::selectedClipMotion() const {
  const auto c = selectedClip();
  if (!c || !c->transformEnd()) return KenBurnsPreset::none;
  const ClipTransform& s = c->transform();
  const ClipTransform& e = *c->transformEnd();
  if (e.scale > s.scale + motionTolerance) return KenBurnsPreset::zoomIn;
  if (e.scale < s.scale - motionTolerance) return KenBurnsPreset::zoomOut;
  if (e.offsetX < s.offsetX - motionTolerance) return KenBurnsPreset::panLeft;
  if (e.offsetX > s.offsetX + motionTolerance) return KenBurnsPreset::panRight;
  return KenBurnsPreset::none;
}

ClipTransform ViziState::currentEditTransform() const {
  const auto c = selectedClip();
  return c ? editedGeometry(*c) : ClipTransform::identity();
}

CMTimeRange ViziState::composedSpan(const VideoClip& clip) const { return CompositionPlan::placedSpan(clip, project()); }

// The result is a time in the composition; subtracting the span's start, as editedGeometry does,
// gives the time a track expects.
CMTime ViziState::editInstant(const VideoClip& clip, const CMTime& at) const {
  const CMTimeRange span = composedSpan(clip);
  return span.start + CompositionPlan::clampedRelativeTime(at, span, clip.duration.cmTime());
}

// Without keyframes this is the start transform even when an end exists, since
// setInspectorClipGeometry sets the start and shifts the end along with it. The motion in between
// shows up in renderedGeometry.
ClipTransform ViziState::editedGeometry(const VideoClip& clip) const {
  if (!hasTransformKeyframes(clip)) return clip.transform();
  const CMTimeRange span = composedSpan(clip);
  const CMTime rel = editInstant(clip, playback_->currentTime.value()) - span.start;
  return clip.transformKeyframes()->sample(rel).value_or(clip.transform());
}

ClipTransform ViziState::renderedGeometry(const VideoClip& clip) const {
  return ClipTransform::effective(clip.transform(), clip.transformEnd(), clip.transformKeyframes(), composedSpan(clip),
                                  playback_->currentTime.value());
}

// Returns a new track and leaves the clip as it is. The added key takes the value the clip already
// has at that time: with scale going from 1 to 1.25 over 4 s, a key at 1 s gets 1.0625.
KeyframeTrack<ClipTransform> ViziState::trackAddingKeyframe(const VideoClip& clip, const CMTime& relative,
                                                            const CMTimeRange& span) {
  using Key = Keyframe<ClipTransform>;
  KeyframeTrack<ClipTransform> track;
  ClipTransform value = clip.transform();
  if (hasTransformKeyframes(clip)) {
    track = *clip.transformKeyframes();
    value = track.sample(relative).value_or(clip.transform());
  } else if (clip.transformEnd()) {
    value = ClipTransform::lerp(clip.transform(), *clip.transformEnd(), spanFraction(span.start + relative, span));
    if (!clip.transformKeyframes()) {
      // The seeded keys carry the start-to-end move over into the track; without them it would
      // hold a single still value.
      track = KeyframeTrack<ClipTransform>({Key(platform::kCMTimeZero, clip.transform(), KeyframeEasing::linear),
                                            Key(clip.duration, *clip.transformEnd(), KeyframeEasing::linear)});
    }
  } else if (!clip.transformKeyframes()) {
    track = KeyframeTrack<ClipTransform>({Key(platform::kCMTimeZero, clip.transform(), KeyframeEasing::linear)});
  }
  track.upsert(Key(CodableCMTime(relative), value, KeyframeEasing::linear));
  return track;
}

// Exactly one callback runs. With keyframes, body edits the value sampled at the instant, so
// fields it leaves alone keep their interpolated values. Without them, whenStatic gets the whole
// clip and can move the end transform too.
void ViziState::writeEditedGeometry(VideoClip& clip, const CMTime& at, const std::function<void(ClipTransform&)>& body,
                                    const std::function<void(VideoClip&)>& whenStatic) const {
  if (!hasTransformKeyframes(clip)) {
    whenStatic(clip);
    return;
  }
  auto& track = *clip.transformKeyframes();
  const CodableCMTime rel(CompositionPlan::clampedRelativeTime(at, composedSpan(clip), clip.duration.cmTime()));
  ClipTransform value = track.sample(rel.cmTime()).value_or(clip.transform());
  body(value);
  KeyframeEasing easing = KeyframeEasing::linear;
  for (const auto& key : track.keyframes()) {
    if (key.time == rel) easing = key.easing;
  }
  track.upsert(Keyframe<ClipTransform>(rel, value, easing));
}

// Only the primary clip can have a keyframe written at the playhead. Other selected clips take the
// still edit, and those with keyframes are passed over so their animation is not disturbed.
void ViziState::mutateInspectorGeometry(const std::function<void(ClipTransform&)>& body,
                                        const std::function<void(VideoClip&)>& legacy) {
  const auto primary = selectedClipID();
  if (!primary) return;
  const CMTime playhead = playback_->currentTime.value();
  mutateInspectorSelectedClips(InspectorBatchDomain::videoOnly, std::nullopt, [&](VideoClip& c) {
    if (c.id == *primary) {
      writeEditedGeometry(c, playhead, body, legacy);
    } else if (!hasTransformKeyframes(c)) {
      legacy(c);
    }
  });
}

// The primary clip is edited even when it has keyframes, while other keyframed clips are skipped.
void ViziState::mutateInspectorStaticGeometry(const std::function<void(VideoClip&)>& body) {
  const auto primary = selectedClipID();
  if (!primary) return;
  mutateInspectorSelectedClips(InspectorBatchDomain::videoOnly, std::nullopt, [&](VideoClip& c) {
    if (c.id == *primary || !hasTransformKeyframes(c)) body(c);
  });
}

void ViziState::setInspectorClipMotion(KenBurnsPreset preset) {
  mutateInspectorStaticGeometry([preset](VideoClip& c) {
    if (preset == KenBurnsPreset::none) {
      // Motion lives in the end transform, so removing that is enough; the start keeps the scale
      // and offset it has.
      c.transformEnd().reset();
      return;
    }
    ClipTransform& start = c.transform();
    // A fit mode of none does not go with motion: setInspectorClipFitMode drops the end transform
    // for it.
    if (start.fitMode == ClipTransform::FitMode::none) start.fitMode = ClipTransform::FitMode::fill;
    // Taken before the switch overwrites start.scale. A scale of 0.8 is raised to 1, so zooming in
    // runs from 1 to 1.25 and zooming out from 1.25 to 1.
    const double base = zoomBase(start.scale);
    double endScale = start.scale;
    double endOffsetX = start.offsetX;
    switch (preset) {
      case KenBurnsPreset::zoomIn:
        start.scale = base;
        endScale = zoomFactor * base;
        endOffsetX = start.offsetX;
        break;
      case KenBurnsPreset::zoomOut:
        start.scale = zoomFactor * base;
        endScale = base;
        endOffsetX = start.offsetX;
        break;
      case KenBurnsPreset::panLeft:
      case KenBurnsPreset::panRight: {
        const double sign = preset == KenBurnsPreset::panLeft ? 1.0 : -1.0;
        // Pans replace the clip's scale and horizontal offset instead of building on them.
        start.scale = panScale;
        start.offsetX = sign * panOffset;
        endScale = panScale;
        endOffsetX = -sign * panOffset;
        break;
      }
      case KenBurnsPreset::none: break;
    }
    // Copied after the start is final, so both ends agree on every field but scale and horizontal
    // offset.
    ClipTransform end = start;
    end.scale = endScale;
    end.offsetX = endOffsetX;
    c.transformEnd() = end;
  });
}

void ViziState::setInspectorClipFitMode(ClipTransform::FitMode mode) {
  mutateInspectorStaticGeometry([mode](VideoClip& c) {
    c.transform().fitMode = mode;
    if (mode == ClipTransform::FitMode::none) {
      c.transformEnd().reset();
    } else if (c.transformEnd()) {
      c.transformEnd()->fitMode = mode;
    }
  });
}

void ViziState::setInspectorClipGeometry(ClipTransform::ReframeField field, double value) {
  // The document cannot hold a non-finite number.
  if (!std::isfinite(value)) return;
  mutateInspectorGeometry([&](ClipTransform& t) { ClipTransform::field(t, field) = value; },
                          [&](VideoClip& c) {
                            double& start = ClipTransform::field(c.transform(), field);
                            const double old = start;
                            start = value;
                            if (c.transformEnd()) {
                              double& end = ClipTransform::field(*c.transformEnd(), field);
                              // The end shifts by as much as the start, which keeps the extent of
                              // the motion: a scale going from 1 to 1.25, set to 1.5, then goes
                              // from 1.5 to 1.75.
                              end = end + (value - old);
                            }
                          });
}

// Infinite values end at the matching bound here, so they are not refused as they are for the
// other fields.
void ViziState::setInspectorClipScale(double scale) {
  // Number-preferring bounds: NaN loses to both, so it ends at the upper one.
  const double clamped = std::isnan(scale) ? ClipTransform::scaleRangeMax
                                           : std::clamp(scale, ClipTransform::scaleRangeMin, ClipTransform::scaleRangeMax);
  setInspectorClipGeometry(ClipTransform::ReframeField::scale, clamped);
}

// The first reset cuts the edit off from the one before it, the second from the one after it, so
// both are needed.
void ViziState::publishAsOwnUndoStep(const std::function<void()>& body) {
  lastUndoPushTime_ = 0;
  body();
  lastUndoPushTime_ = 0;
}

}  // namespace tamrin
