#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// The closed list of transition looks, in their declaration order.
enum class TransitionKind {
  dissolve, dipToBlack, dipToWhite, flash, pushLeft, pushRight, pushUp, pushDown,
  wipeLeft, wipeRight, wipeUp, wipeDown, zoomIn, zoomOut, spin, whipPanLeft, whipPanRight,
  zoomPunch, lumaCut, irisPunch, shapeWipe,
};

inline constexpr std::size_t transitionKindCount = 21;
const std::array<TransitionKind, transitionKindCount>& allTransitionKinds();

std::string_view rawValue(TransitionKind kind);
std::optional<TransitionKind> transitionKindFromRaw(std::string_view raw);
std::string displayName(TransitionKind kind);
// Whole ticks of 1/600 s.
platform::CMTime defaultDuration(TransitionKind kind);

bool usesPunchAnchor(TransitionKind kind);
bool usesSoftness(TransitionKind kind);
bool usesLumaDirection(TransitionKind kind);
bool usesMaskGeometry(TransitionKind kind);
bool supportsMotionMatch(TransitionKind kind);

nlohmann::json toJson(TransitionKind kind);
// Never fails: anything but one of the raw values reads as dissolve.
TransitionKind transitionKindFromJson(const nlohmann::json& json);

}  // namespace tamrin
