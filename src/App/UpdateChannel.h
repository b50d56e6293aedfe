#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/System/InfoPlist.h"

namespace tamrin {

// The update channel named by the application's property list. A channel of none means the
// updater's default feed without a channel.
namespace UpdateChannel {

inline constexpr std::string_view infoPlistKey = "VELKAUpdateChannel";

// Missing, empty or blank → "beta"; "stable" (exactly, after trimming) → none; anything else →
// the trimmed text itself, case kept.
std::optional<std::string> resolve(const std::optional<std::string>& value);

// The rule applied to the dictionary's value; a value that is not text counts as missing.
std::optional<std::string> resolve(const platform::InfoPlist& info);

// The main bundle's channel, read on every call.
std::optional<std::string> current();

}  // namespace UpdateChannel

}  // namespace tamrin
