/*
 * Maps a bundled channel value to the channel in use: " stable " gives none, while "Stable" is
 * kept as a channel name. The property-list overload only fetches the value and applies the same
 * rule.
 */
#include "VelkaUpdate/VelkaUpdateChannel.h"

#include "Platform/System/InfoPlist.h"
#include "VelkaUpdate/VelkaText.h"

namespace velka::VelkaUpdateChannel {

std::optional<std::string> updaterChannel(const std::optional<std::string>& bundledValue) {
  if (!bundledValue) return std::string(fallbackChannel);
  std::string trimmed = text::trimmingWhitespaceAndNewlines(*bundledValue);
  if (trimmed.empty()) return std::string(fallbackChannel);
  if (trimmed == "stable") return std::nullopt;
  return trimmed;
}

std::optional<std::string> updaterChannel(const platform::InfoPlist& info) {
  return updaterChannel(info.stringForKey(infoPlistKey));
}

}  // namespace velka::VelkaUpdateChannel
