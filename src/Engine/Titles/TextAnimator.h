#pragma once

#include "Engine/Document/TitleAnimation.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// How a title's or sticker's animation changes its opacity and placement at one instant (t in
// seconds since the overlay's start, possibly outside it). Transforms are in render space, y up.
// Pure, allocation-free: the compositor calls it for every overlay of every frame.
namespace TextAnimator {

inline constexpr double longestRamp = 0.3;
inline constexpr double slideDistance = 0.08;
inline constexpr double popStartScale = 0.7;
inline constexpr double bounceStartScale = 0.5;
inline constexpr double bouncePeakScale = 1.12;
inline constexpr double bounceRiseSpan = 0.62;
inline constexpr double bounceTurningPoint = 0.6;
inline constexpr double bounceSettleSpan = 0.4;
inline constexpr double emptyProgressWidth = 0.0001;

// min(duration / 3, 0.3).
double window(double duration);
double progress(double t, double duration);
double opacity(TitleAnimation animation, double t, double duration);
platform::CGAffineTransform transform(TitleAnimation animation, double t, double duration,
                                      const platform::CGSize& renderSize);

}  // namespace TextAnimator
}  // namespace tamrin
