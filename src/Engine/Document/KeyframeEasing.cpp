/*
 * Holds the names and the math of the easing curves. Text from a document is matched against the
 * names rawValue gives, so reading and writing share one spelling. apply and integral clamp t the
 * same way and must change together, since each integral branch is the antiderivative of the
 * matching apply branch.
 */
#include "Engine/Document/KeyframeEasing.h"

#include "Engine/Document/DocumentText.h"

namespace tamrin {

std::string_view rawValue(KeyframeEasing easing) {
  switch (easing) {
    case KeyframeEasing::linear: return "linear";
    case KeyframeEasing::easeIn: return "easeIn";
    case KeyframeEasing::easeOut: return "easeOut";
    case KeyframeEasing::easeInOut: return "easeInOut";
  }
  // Reached only by a value outside the enum, which every switch here treats as linear.
  return "linear";
}

std::optional<KeyframeEasing> keyframeEasingFromRaw(std::string_view raw) {
  for (KeyframeEasing e : allKeyframeEasings) {
    if (rawValue(e) == raw) return e;
  }
  return std::nullopt;
}

std::string displayName(KeyframeEasing easing) {
  constexpr const char* comment = "Keyframe easing";
  switch (easing) {
    case KeyframeEasing::linear: return documentText("Linear", comment);
    case KeyframeEasing::easeIn: return documentText("Ease In", comment);
    case KeyframeEasing::easeOut: return documentText("Ease Out", comment);
    case KeyframeEasing::easeInOut: return documentText("Ease In-Out", comment);
  }
  return documentText("Linear", comment);
}

double apply(KeyframeEasing easing, double t) {
  t = clampedFraction(t);
  switch (easing) {
    case KeyframeEasing::linear: return t;
    case KeyframeEasing::easeIn: return t * t;
    case KeyframeEasing::easeOut: return t * (2.0 - t);
    case KeyframeEasing::easeInOut: {
      if (t < 0.5) return t * (2.0 * t);
      // Mirrors the first half: t = 0.75 gives u = 0.5 and 1 - 0.125 = 0.875, while t = 0.25 gives
      // 0.125.
      const double u = 2.0 - 2.0 * t;
      return u * u * -0.5 + 1.0;
    }
  }
  return t;
}

double integral(KeyframeEasing easing, double t) {
  t = clampedFraction(t);
  switch (easing) {
    case KeyframeEasing::linear: return t * t * 0.5;
    case KeyframeEasing::easeIn: return t * (t * t) / 3.0;
    case KeyframeEasing::easeOut: return t * t + t * (t * t) / -3.0;
    case KeyframeEasing::easeInOut: {
      const double c = t * (2.0 * t);
      const double d = t * c / 3.0;
      if (t < 0.5) return d;
      // The constant 1/6 joins the halves: at t = 0.5 both formulas give 1/12, and t = 1 gives
      // 0.5.
      return c - d - t + 0.16666666666666666;
    }
  }
  return t * t * 0.5;
}

}  // namespace tamrin
