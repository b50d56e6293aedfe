#include "Editor/StabilizationController.h"

#include <algorithm>
#include <cmath>

namespace tamrin {

bool StabilizationController::canStabilize() const {
  return host && !isStabilizing.value() && host->selectedClipTrackKind() == VideoTrack::Kind::video;
}

void StabilizationController::analyzeStabilization(StabilizationAnalyzing&) {}

void StabilizationController::cancelStabilization() {
  ++stabilizationGeneration;
  if (isStabilizing.value()) publish(isStabilizing, false);
}

void StabilizationController::setStabilizationStrength(double strength) {
  if (!host) return;
  const double clamped = std::isfinite(strength) ? std::clamp(strength, 0.0, 1.0) : 0.0;
  const auto clip = host->selectedClip();
  if (!clip || !clip->stabilization()) return;
  host->mutateSelected([clamped](VideoClip& c) {
    if (c.stabilization()) c.stabilization()->strength = clamped;
  });
}

void StabilizationController::setStabilizationEnabled(bool enabled) {
  if (!host) return;
  const auto clip = host->selectedClip();
  if (!clip || !clip->stabilization()) return;
  host->mutateSelected([enabled](VideoClip& c) {
    if (c.stabilization()) c.stabilization()->enabled = enabled;
  });
}

void StabilizationController::setStabilizationTripod(bool tripod) {
  publish(stabilizationTripod, tripod);
}

void StabilizationController::removeStabilization() {
  ++stabilizationGeneration;
  if (!host) return;
  host->mutateSelected([](VideoClip& c) { c.stabilization().reset(); });
}

}  // namespace tamrin
