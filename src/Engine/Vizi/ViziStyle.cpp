/*
 * Defines the built-in vizi styles and picks the transition for a position in the cut. The styles
 * share the fill mode and the vertical canvas, and differ in pace, transitions and grade.
 */
#include "Engine/Vizi/ViziStyle.h"

namespace tamrin {

using TK = TransitionKind;

namespace {

GlobalAdjustments gradeWith(double contrast, double saturation, double vibrance = 0) {
  GlobalAdjustments grade;
  grade.contrast = contrast;
  grade.saturation = saturation;
  grade.vibrance = vibrance;
  return grade;
}

// Whole ticks of 1/600 s: 0.5 s becomes 300/600.
platform::CMTime seconds(double s) { return platform::CMTimeMakeWithSeconds(s, 600); }

}  // namespace

TransitionKind ViziStyle::transitionKind(std::size_t position) const {
  // This check also keeps the remainder below from dividing by zero.
  if (transitionKinds.empty()) return TK::dissolve;
  // With three kinds, positions 0 to 4 use the kinds 0, 1, 2, 0, 1.
  return transitionKinds[position % transitionKinds.size()];
}

namespace ViziStyleLibrary {

using Fit = ClipTransform::FitMode;

ViziStyle fastPunchy() {
  return {"Fast & Punchy", 2, {TK::whipPanLeft, TK::pushLeft, TK::zoomIn}, seconds(0.15), gradeWith(0.12, 0.1),
          Fit::fill, AspectPreset::vertical9x16};
}

ViziStyle smoothFlow() {
  return {"Smooth Flow", 4, {TK::dissolve}, seconds(0.5), GlobalAdjustments(), Fit::fill, AspectPreset::vertical9x16};
}

ViziStyle hype() {
  return {"Hype", 1, {TK::zoomIn, TK::whipPanRight, TK::pushUp}, seconds(0.12), gradeWith(0.18, 0.15, 0.1),
          Fit::fill, AspectPreset::vertical9x16};
}

ViziStyle cinematic() {
  return {"Cinematic", 8, {TK::dissolve, TK::dipToBlack}, seconds(0.7), gradeWith(0.08, -0.1), Fit::fill,
          AspectPreset::vertical9x16};
}

std::vector<ViziStyle> builtIn() { return {fastPunchy(), smoothFlow(), hype(), cinematic()}; }

}  // namespace ViziStyleLibrary

}  // namespace tamrin
