#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {
class InfoPlist;
}

// The update channel the application's property list names, normalised: the one rule the
// application and the updater share.

namespace velka::VelkaUpdateChannel {

inline constexpr std::string_view infoPlistKey = "VELKAUpdateChannel";
inline constexpr std::string_view fallbackChannel = "beta";

// Absent, blank or not text → "beta"; exactly "stable" after trimming → none (the default
// feed); anything else → the trimmed value, letter case kept.
std::optional<std::string> updaterChannel(const std::optional<std::string>& bundledValue);
std::optional<std::string> updaterChannel(const platform::InfoPlist& info);

}  // namespace velka::VelkaUpdateChannel
