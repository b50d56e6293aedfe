#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velka {

// How much a tool may do. Ordered by declaration: read < write < destructive.
enum class ToolTier { read, write, destructive };

inline constexpr std::array<ToolTier, 3> kAllToolTiers = {ToolTier::read, ToolTier::write, ToolTier::destructive};

std::string rawValue(ToolTier tier);
// Exact, case-sensitive match of "read", "write" or "destructive".
std::optional<ToolTier> toolTierFromRawValue(std::string_view raw);

}  // namespace velka
