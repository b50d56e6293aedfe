/*
 * Turns the accessibility settings, the player's condition and the poster into what the backdrop
 * has to do. The settings choose a policy, and the policy with the other facts gives both the
 * token that tells when to refresh and the step that refresh takes.
 */
#include "UI/EditorView/EditorBackdropPolicy.h"

#include <cmath>

namespace tamrin {

EditorBackdropPolicy EditorBackdropPolicy::resolve(ChromeSurfacePolicy chromePolicy) {
  return {chromePolicy == ChromeSurfacePolicy::liquidGlass ? frozenFrame : solidPanel};
}

EditorBackdropPolicy EditorBackdropPolicy::forSettings(const ChromeAccessibility& settings) {
  return resolve(ChromeSurfacePolicies::resolve(true, settings.reduceTransparency, settings.increasedContrast));
}

std::string_view EditorBackdropPolicy::caseName() const {
  return kind == frozenFrame ? "frozenFrame" : "solidPanel";
}

platform::CGSize EditorBackdropGeometry::blurredSourceSize(platform::CGSize size, double blurRadius) {
  // Written as negated comparisons so that NaN counts as empty too.
  if (!(size.width > 0) || !(size.height > 0)) return {0, 0};
  // At radius 36, 100 × 50 becomes 172 × 122.
  const double margin = std::isfinite(blurRadius) && blurRadius > 0 ? 2 * blurRadius : 0;
  return {size.width + margin, size.height + margin};
}

std::string EditorAmbientCapture::refreshToken(EditorBackdropPolicy policy, bool isPlaying, bool playerHasItem,
                                               const std::optional<std::string>& posterPath) {
  std::string token(policy.caseName());
  token += isPlaying ? "|true|" : "|false|";
  token += playerHasItem ? "item|" : "none|";
  // The path comes last, so a '|' inside it cannot be mistaken for a separator.
  if (posterPath) token += *posterPath;
  return token;
}

EditorAmbientCapture::RefreshStep EditorAmbientCapture::refreshStep(EditorBackdropPolicy policy, bool isPlaying,
                                                                     bool playerHasItem, bool hasPoster) {
  if (!playerHasItem && !hasPoster) return RefreshStep::clear;
  // Tested before playing, so a solid panel drops its still even during playback.
  if (policy.kind != EditorBackdropPolicy::frozenFrame) return RefreshStep::clear;
  if (!allowsStillRefresh(isPlaying)) return RefreshStep::keep;
  return RefreshStep::capture;
}

}  // namespace tamrin
