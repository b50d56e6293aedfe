#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Engine/Document/KeyframeTrack.h"
#include "Platform/System/UUID.h"

namespace tamrin {

enum class ClipEffectKind { gaussianBlur, pixellate, shake, zoomPulse, glitch, grain };

inline constexpr std::array<ClipEffectKind, 6> allClipEffectKinds{
    ClipEffectKind::gaussianBlur, ClipEffectKind::pixellate, ClipEffectKind::shake,
    ClipEffectKind::zoomPulse,    ClipEffectKind::glitch,    ClipEffectKind::grain};

std::string_view rawValue(ClipEffectKind kind);
std::optional<ClipEffectKind> clipEffectKindFromRaw(std::string_view raw);
std::string displayName(ClipEffectKind kind);
double defaultAmount(ClipEffectKind kind);
// The kinds whose look changes with time even at a constant strength.
bool isTemporal(ClipEffectKind kind);

// One entry of a clip's effect list; its strength may be keyframed in clip-relative time.
struct ClipEffect {
  platform::UUID id;
  ClipEffectKind kind = ClipEffectKind::gaussianBlur;
  double amount = 0.4;  // meaningful 0…1, stored unclamped
  std::optional<KeyframeTrack<double>> amountKeyframes;

  // A new random identity; no amount means the kind's default.
  static ClipEffect make(ClipEffectKind kind, std::optional<double> amount = std::nullopt,
                         std::optional<KeyframeTrack<double>> amountKeyframes = std::nullopt);

  // The strength at a clip-relative instant, limited to 0…1.
  double amountAt(const platform::CMTime& relative) const;
  bool isTimeVarying() const { return amountKeyframes.has_value() || isTemporal(kind); }
  // A shake or zoom pulse that moves the picture (an amount above 0, or any amount keyframe
  // track) keeps a title from following a tracked object in it.
  bool blocksTitlePin() const {
    if (kind != ClipEffectKind::shake && kind != ClipEffectKind::zoomPulse) return false;
    return amountKeyframes.has_value() || amount > 0;
  }

  bool operator==(const ClipEffect&) const = default;
};

nlohmann::json toJson(const ClipEffect& effect);
// Throws only when `json` is not an object; every key falls back on its own.
ClipEffect clipEffectFromJson(const nlohmann::json& json);

}  // namespace tamrin
