/*
 * Answers per-frame questions about a layer and decides when two layers count as the same picture.
 * Opacity and source time both start from one clip-relative offset, held at zero before the clip
 * starts. The motion and stabilization tests feed the equality operator, which looks at timing
 * only where it can change the picture.
 */
#include "Engine/Compositor/CompositionLayer.h"

#include <algorithm>

namespace tamrin {

namespace {

bool movesOverTime(const ClipEffect& effect) {
  switch (effect.kind) {
    case ClipEffectKind::shake:
    case ClipEffectKind::zoomPulse:
    case ClipEffectKind::glitch:
    case ClipEffectKind::grain: return true;
    case ClipEffectKind::gaussianBlur:
    case ClipEffectKind::pixellate: break;
  }
  // Blur and pixellation stay constant over the clip unless their amount is keyframed.
  return effect.amountKeyframes.has_value();
}

platform::CMTime clipOffset(const platform::CMTime& time, const platform::CMTimeRange& range) {
  return platform::CMTimeMaximum(platform::CMTimeSubtract(time, range.start), platform::kCMTimeZero);
}

}  // namespace

double CompositionLayer::effectiveOpacity(const platform::CMTime& time) const {
  if (!opacityKeyframes || opacityKeyframes->isEmpty()) return opacity;
  return opacityKeyframes->sample(clipOffset(time, clipTimeRange)).value_or(opacity);
}

platform::CMTime CompositionLayer::sourceTime(const platform::CMTime& time) const {
  platform::CMTime offset = clipOffset(time, clipTimeRange);
  // With a clip starting at 2 s, a source start of 5 s and no speed map, time 3 s reads source 6 s
  // and time 1 s reads 5 s.
  if (speedMap) offset = speedMap->sourceOffset(offset);
  return platform::CMTimeAdd(sourceStart, offset);
}

bool CompositionLayer::isStabilizationActive() const {
  return stabilization && stabilization->enabled && !stabilization->correction.isEmpty();
}

bool CompositionLayer::hasMotion() const {
  return transformEnd.has_value() || (transformKeyframes && !transformKeyframes->isEmpty()) ||
         (opacityKeyframes && !opacityKeyframes->isEmpty()) ||
         std::any_of(effects.begin(), effects.end(), movesOverTime) || isStabilizationActive();
}

bool CompositionLayer::operator==(const CompositionLayer& o) const {
  const bool stabilizing = isStabilizationActive() || o.isStabilizationActive();
  if (trackID != o.trackID || color != o.color || transform != o.transform || transformEnd != o.transformEnd ||
      transformKeyframes != o.transformKeyframes || effects != o.effects || opacity != o.opacity ||
      opacityKeyframes != o.opacityKeyframes || blendMode != o.blendMode || frameFill != o.frameFill ||
      sourceTransform != o.sourceTransform || stabilization != o.stabilization) {
    return false;
  }
  if (stabilizing && (platform::CMTimeCompare(sourceStart, o.sourceStart) != 0 || speedMap != o.speedMap)) return false;
  // Everything hasMotion() reads was compared above, so the other layer would give the same
  // answer; testing it earlier could make the result depend on operand order.
  if (!hasMotion()) return true;
  return platform::CMTimeCompare(clipTimeRange.start, o.clipTimeRange.start) == 0 &&
         platform::CMTimeCompare(clipTimeRange.duration, o.clipTimeRange.duration) == 0;
}

}  // namespace tamrin
