#pragma once

#include <variant>

#include "Engine/TitlePins/TitlePinFreshness.h"

namespace tamrin {

// Why a fresh pin cannot be rendered in the current timeline.
enum class TitlePinIneligibility {
  clipMissing,
  clipDisabled,
  trackHidden,
  trackIsOverlay,
  spatialEffect,
  invalidRetime,
  noPlacement,
};

// What a pin does against the current timeline: it renders, its data needs a new analysis, or it
// cannot render here.
struct TitlePinRenderState {
  struct Renderable {
    bool operator==(const Renderable&) const = default;
  };
  std::variant<Renderable, TitlePinFreshness::Staleness, TitlePinIneligibility> value;

  static TitlePinRenderState renderable() { return {Renderable{}}; }
  static TitlePinRenderState needsAnalysis(TitlePinFreshness::Staleness s) { return {s}; }
  static TitlePinRenderState ineligible(TitlePinIneligibility reason) { return {reason}; }

  bool isRenderable() const { return std::holds_alternative<Renderable>(value); }
  const TitlePinFreshness::Staleness* staleness() const { return std::get_if<TitlePinFreshness::Staleness>(&value); }
  const TitlePinIneligibility* ineligibility() const { return std::get_if<TitlePinIneligibility>(&value); }

  bool operator==(const TitlePinRenderState&) const = default;
};

}  // namespace tamrin
