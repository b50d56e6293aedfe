#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tamrin {

// Vertical band of a title or caption, and horizontal alignment of a title's lines. Stored as
// their raw strings; a string that names no case is no value (each reader picks its fallback).
enum class TitlePosition { upperThird, center, lowerThird };
enum class TitleAlignment { leading, center, trailing };

const std::array<TitlePosition, 3>& allTitlePositions();
std::string_view rawValue(TitlePosition position);
std::optional<TitlePosition> titlePositionFromRaw(std::string_view raw);
std::string displayName(TitlePosition position);

const std::array<TitleAlignment, 3>& allTitleAlignments();
std::string_view rawValue(TitleAlignment alignment);
std::optional<TitleAlignment> titleAlignmentFromRaw(std::string_view raw);
std::string displayName(TitleAlignment alignment);

}  // namespace tamrin
