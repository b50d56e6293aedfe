#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrin {

// The start screen's layout constants, in points.
namespace StartScreenLayout {
inline constexpr int tightSpacing = 8;
inline constexpr int relatedSpacing = 16;
inline constexpr int sectionSpacing = 24;
inline constexpr int contentInset = 16;
inline constexpr int sheetWidth = 640;
inline constexpr int sheetHeight = 520;
inline constexpr int productIconSide = 48;
// The recent-projects grid: columns at least this wide, this far apart (rows too).
inline constexpr int minimumColumnWidth = 180;
inline constexpr int gridSpacing = 16;
// A card's poster area.
inline constexpr int posterHeight = 101;
inline constexpr int posterCornerRadius = 8;
inline constexpr double missingOpacity = 0.45;
// Posters are asked for at most this many pixels on their longer side.
inline constexpr double posterMaxPixel = 320;
}  // namespace StartScreenLayout

// The product's name and purpose line, in the current language or that of an identifier.
namespace StartScreenIdentity {
std::string productName(std::optional<std::string_view> localeID = std::nullopt);
std::string purpose(std::optional<std::string_view> localeID = std::nullopt);
}  // namespace StartScreenIdentity

}  // namespace tamrin
