/*
 * Answers questions about the safe-zone presets from one constant table, which holds each zone's
 * stored string, display key and insets. The free rectangle is computed from the insets on
 * request, not stored.
 */
#include "Engine/Document/SafeZone.h"

#include <algorithm>

#include "Localization/L10n.h"

namespace tamrin::SafeZones {

namespace {

struct Preset {
  SafeZone zone;
  std::string_view raw;
  std::string_view displayKey;
  SafeZoneInsets insets;
};

constexpr std::array<Preset, 3> kPresets{{
    {SafeZone::reels, "reels", "Instagram Reels", {0.07, 0.20, 0.03, 0.12}},
    {SafeZone::tiktok, "tiktok", "TikTok", {0.05, 0.20, 0.03, 0.14}},
    {SafeZone::stories, "stories", "Stories", {0.10, 0.12, 0.05, 0.05}},
}};

// The search result is dereferenced unchecked, so every SafeZone case must have a row; the order
// of rows does not matter here.
const Preset& preset(SafeZone zone) {
  return *std::find_if(kPresets.begin(), kPresets.end(), [zone](const Preset& p) { return p.zone == zone; });
}

}  // namespace

std::optional<SafeZone> fromRawValue(std::string_view raw) {
  for (const auto& p : kPresets) {
    if (p.raw == raw) return p.zone;
  }
  return std::nullopt;
}

std::string_view rawValue(SafeZone zone) { return preset(zone).raw; }

SafeZoneInsets insets(SafeZone zone) { return preset(zone).insets; }

platform::CGRect safeRect(SafeZone zone) {
  const SafeZoneInsets i = insets(zone);
  // For reels the width is 1 - 0.03 - 0.12 = 0.85 and the height 1 - 0.07 - 0.20 = 0.73.
  const double width = std::max((1.0 - i.leading) - i.trailing, 0.0);
  const double height = std::max((1.0 - i.top) - i.bottom, 0.0);
  return platform::CGRectMake(i.leading, i.top, width, height);
}

std::string displayName(SafeZone zone) { return L10n::tr(preset(zone).displayKey, {}, "Safe-zone preset"); }

}  // namespace tamrin::SafeZones
