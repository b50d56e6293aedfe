#pragma once

#include <string>
#include <string_view>

namespace platform {

// The application's bundle identifier: the log subsystem and the prefix of queue labels. It
// matches "CFBundleIdentifier" in resources/Info.json.
inline constexpr std::string_view kBundleIdentifier = "com.velka.tamrin";

// A label named by the bundle identifier: bundleQueueLabel(".proxy.prune") is
// "com.velka.tamrin.proxy.prune".
inline std::string bundleQueueLabel(std::string_view suffix) {
  return std::string(kBundleIdentifier) + std::string(suffix);
}

// The application's own folder name under the per-user data, cache and runtime folders.
inline constexpr std::string_view kApplicationFolderName = "Tamrin";

}  // namespace platform
