/*
 * Computes an overlay's opacity and affine transform purely from the animation kind, the time and
 * the duration. The moving kinds play inside an entry ramp whose length comes from `window`, so
 * `opacity` and `transform` stay in step by both asking it. Fade adds a matching ramp at the end,
 * while the progress fill ignores the ramp and runs over the whole duration.
 */
#include "Engine/Titles/TextAnimator.h"

#include "Engine/Document/KeyframeEasing.h"

namespace tamrin::TextAnimator {
namespace {

using platform::CGAffineTransform;

double clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

CGAffineTransform scaledAboutCentre(double s, const platform::CGSize& size) {
  return CGAffineTransform::makeTranslation(size.width / 2, size.height / 2)
      .scaledBy(s, s)
      .translatedBy(-size.width / 2, -size.height / 2);
}

// Scales about the origin, so the edge at x = 0 stays put while the fill grows. The width never
// reaches zero, which keeps the transform invertible.
CGAffineTransform progressTransform(double t, double duration) {
  if (!(duration > 0)) return CGAffineTransform::identity();
  if (!(t > 0)) return CGAffineTransform::makeScale(emptyProgressWidth, 1);
  if (t >= duration) return CGAffineTransform::identity();
  const double p = t / duration;
  if (p >= 1) return CGAffineTransform::identity();
  if (!(p > 0)) return CGAffineTransform::makeScale(emptyProgressWidth, 1);
  return CGAffineTransform::makeScale(p, 1);
}

// The rise ends at 0.5 + 0.62 = 1.12, where the settling starts, and 0.6 + 0.4 = 1 ends it at the
// ramp's end. Change these constants together or the scale jumps.
double bounceScale(double r) {
  if (r < bounceTurningPoint) {
    return bounceStartScale + bounceRiseSpan * apply(KeyframeEasing::easeOut, clamp01(r / bounceTurningPoint));
  }
  const double u = clamp01((r - bounceTurningPoint) / bounceSettleSpan);
  return bouncePeakScale + (1 - bouncePeakScale) * apply(KeyframeEasing::easeInOut, u);
}

}  // namespace

double window(double duration) { return duration / 3 < longestRamp ? duration / 3 : longestRamp; }

double progress(double t, double duration) {
  if (!(duration > 0)) return 1;
  if (!(t > 0)) return 0;
  if (t >= duration) return 1;
  return t / duration;
}

double opacity(TitleAnimation animation, double t, double duration) {
  if (animation == TitleAnimation::progressFill) {
    if (!(duration > 0)) return 1;
    return t > 0 ? 1 : 0;
  }
  const double w = window(duration);
  if (!(w > 0)) return 1;
  switch (animation) {
    case TitleAnimation::none: return 1;
    case TitleAnimation::fade:
      if (t < w) return clamp01(t / w);
      // With a duration of 0.6 the ramp is 0.2, so t = 0.5 gives 0.1 / 0.2 = 0.5. The ramps can't
      // overlap, as each takes at most a third.
      if (t > duration - w) return clamp01((duration - t) / w);
      return 1;
    default: return t < w ? clamp01(t / w) : 1;
  }
}

CGAffineTransform transform(TitleAnimation animation, double t, double duration, const platform::CGSize& size) {
  if (animation == TitleAnimation::progressFill) return progressTransform(t, duration);
  const double w = window(duration);
  // Before the start the offset is skipped, but `opacity` is 0 there for the kinds that move.
  if (!(w > 0) || t < 0 || t >= w) return CGAffineTransform::identity();
  const double e = apply(KeyframeEasing::easeOut, clamp01(t / w));
  switch (animation) {
    case TitleAnimation::popIn: return scaledAboutCentre(popStartScale + (1 - popStartScale) * e, size);
    // With y up, a negative offset starts the title below its place: 80 units for a height of
    // 1000, shrinking to 0.
    case TitleAnimation::slideUp: return CGAffineTransform::makeTranslation(0, -slideDistance * size.height * (1 - e));
    case TitleAnimation::slideDown: return CGAffineTransform::makeTranslation(0, slideDistance * size.height * (1 - e));
    case TitleAnimation::slideLeft: return CGAffineTransform::makeTranslation(slideDistance * size.width * (1 - e), 0);
    case TitleAnimation::slideRight:
      return CGAffineTransform::makeTranslation(-slideDistance * size.width * (1 - e), 0);
    case TitleAnimation::bounceIn: return scaledAboutCentre(bounceScale(t / w), size);
    default: return CGAffineTransform::identity();
  }
}

}  // namespace tamrin::TextAnimator
