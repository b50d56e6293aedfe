/*
 * Splits an alignment's pan between two frames as a transition runs, scaling its fractional dx and
 * dy by the outgoing extent.
 */
#include "Engine/Document/TransitionMotionMatch.h"

#include <algorithm>

namespace tamrin::TransitionMotionMatch {

double clampedFraction(double f) {
  // The negated comparison also catches NaN.
  if (!(f >= 0)) return 0;
  return std::min(f, 1.0);
}

platform::CGSize pixelPan(const ClipTransitionAlignment& a, const platform::CGRect& extent) {
  return {a.dx * extent.width(), a.dy * extent.height()};
}

platform::CGAffineTransform outgoingTransform(const ClipTransitionAlignment& a, double fraction,
                                              const platform::CGRect& extent) {
  const double f = clampedFraction(fraction);
  return platform::CGAffineTransformMakeTranslation(-f * a.dx * extent.width(),
                                                    -f * a.dy * extent.height());
}

platform::CGAffineTransform incomingTransform(const ClipTransitionAlignment& a, double fraction,
                                              const platform::CGRect& extent) {
  const double f = clampedFraction(fraction);
  // The two shifts always differ by the full pan: with dx 0.1, width 1000 and fraction 0.25,
  // outgoing moves -25 and incoming 75, 100 apart.
  return platform::CGAffineTransformMakeTranslation((1 - f) * a.dx * extent.width(),
                                                    (1 - f) * a.dy * extent.height());
}

}  // namespace tamrin::TransitionMotionMatch
