#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Geometry/CGSize.h"
#include "UI/DesignSystem/Theme.h"

namespace tamrin {

// What the editor's backdrop paints: the panel with the frozen, blurred preview still, or the
// plain panel. Glass chrome gets the still; every opaque chrome the plain panel.
struct EditorBackdropPolicy {
  enum Kind { frozenFrame, solidPanel };
  Kind kind = solidPanel;

  static EditorBackdropPolicy resolve(ChromeSurfacePolicy chromePolicy);
  // The backdrop resolves the chrome as if glass were available: the still shows unless reduce
  // transparency or increased contrast is on.
  static EditorBackdropPolicy forSettings(const ChromeAccessibility& settings);
  std::string_view caseName() const;
  bool operator==(const EditorBackdropPolicy&) const = default;
};

namespace EditorBackdropGeometry {
inline constexpr double fieldBlurRadius = 36;
// The still is drawn `blurRadius` larger on every side, so the blur's soft edge is cut away.
// An empty size gives 0 × 0; a radius that is not finite and positive adds nothing.
platform::CGSize blurredSourceSize(platform::CGSize size, double blurRadius = fieldBlurRadius);
}  // namespace EditorBackdropGeometry

namespace EditorAmbientCapture {
// The still is frozen while the preview plays.
constexpr bool allowsStillRefresh(bool isPlaying) { return !isPlaying; }
// The key of a still refresh: a new one runs whenever it changes (policy, playing, the player
// gaining or losing its item, the poster file), never for seeks or edits while paused.
std::string refreshToken(EditorBackdropPolicy policy, bool isPlaying, bool playerHasItem,
                         const std::optional<std::string>& posterPath);

// What a refresh does, in the order of its steps.
enum class RefreshStep { clear, keep, capture };
RefreshStep refreshStep(EditorBackdropPolicy policy, bool isPlaying, bool playerHasItem, bool hasPoster);
}  // namespace EditorAmbientCapture

}  // namespace tamrin
