#pragma once

#include "Engine/Document/ClipTransitionAlignment.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// Carries a trusted alignment across a transition: at every fraction the incoming frame stands at
// the outgoing frame's position plus the pan, so the two pictures stay registered while the pair
// moves from the outgoing position (fraction 0) to the incoming one (fraction 1).
namespace TransitionMotionMatch {

// NaN and negatives are 0; above 1 is 1.
double clampedFraction(double fraction);
platform::CGSize pixelPan(const ClipTransitionAlignment& alignment, const platform::CGRect& outgoingExtent);
platform::CGAffineTransform outgoingTransform(const ClipTransitionAlignment& alignment, double fraction,
                                              const platform::CGRect& outgoingExtent);
platform::CGAffineTransform incomingTransform(const ClipTransitionAlignment& alignment, double fraction,
                                              const platform::CGRect& outgoingExtent);

}  // namespace TransitionMotionMatch

}  // namespace tamrin
