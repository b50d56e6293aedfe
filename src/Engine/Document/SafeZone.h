#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Geometry/CGRect.h"

namespace tamrin {

// The safe-zone presets of the preview guide: the share of the output frame that a platform's
// own buttons, captions and progress bars cover, and the free rectangle left inside.
enum class SafeZone { reels, tiktok, stories };

struct SafeZoneInsets {
  // Fractions of the frame: top and bottom of its height, leading and trailing of its width.
  double top = 0;
  double bottom = 0;
  double leading = 0;
  double trailing = 0;
  bool operator==(const SafeZoneInsets&) const = default;
};

namespace SafeZones {

inline constexpr std::array<SafeZone, 3> allCases{SafeZone::reels, SafeZone::tiktok, SafeZone::stories};

// Exactly "reels", "tiktok" and "stories" (case-sensitive).
std::optional<SafeZone> fromRawValue(std::string_view raw);
std::string_view rawValue(SafeZone zone);
inline std::string_view id(SafeZone zone) { return rawValue(zone); }
SafeZoneInsets insets(SafeZone zone);
// The free area in unit coordinates, origin top-left; a side that would be negative is 0.
platform::CGRect safeRect(SafeZone zone);
// Localised in the current language ("Instagram Reels", "TikTok", "Stories").
std::string displayName(SafeZone zone);

}  // namespace SafeZones

}  // namespace tamrin
