/*
 * Converts tiers to text and back, with parsing built on rawValue so that the two directions
 * cannot drift apart.
 */
#include "VelkaMCP/ToolTier.h"

namespace velka {

std::string rawValue(ToolTier tier) {
  switch (tier) {
    case ToolTier::read: return "read";
    case ToolTier::write: return "write";
    case ToolTier::destructive: return "destructive";
  }
  return "read";
}

std::optional<ToolTier> toolTierFromRawValue(std::string_view raw) {
  for (ToolTier tier : kAllToolTiers)
    if (rawValue(tier) == raw) return tier;
  return std::nullopt;
}

}  // namespace velka
