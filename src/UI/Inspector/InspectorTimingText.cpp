/*
 * Fills the localized span format with the start, the derived end and the length.
 */
#include "UI/Inspector/InspectorTimingText.h"

#include "Localization/L10n.h"

namespace tamrin {

std::string timingText(double start, double duration, std::optional<std::string_view> localeID) {
  return L10n::trf("%.1fs → %.1fs  (%.1fs)", localeID, {start, start + duration, duration}, "Overlay timeline span");
}

}  // namespace tamrin
