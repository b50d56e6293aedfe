#include "App/UpdateChannel.h"

#include "Engine/Document/UnicodeText.h"

namespace tamrin::UpdateChannel {

namespace {
constexpr std::string_view kDefaultChannel = "beta";
constexpr std::string_view kStableName = "stable";
}  // namespace

std::optional<std::string> resolve(const std::optional<std::string>& value) {
  if (!value) return std::string(kDefaultChannel);
  std::string trimmed = trimmedWhitespace(*value);
  if (trimmed.empty()) return std::string(kDefaultChannel);
  if (trimmed == kStableName) return std::nullopt;
  return trimmed;
}

std::optional<std::string> resolve(const platform::InfoPlist& info) {
  return resolve(info.stringForKey(infoPlistKey));
}

std::optional<std::string> current() { return resolve(platform::InfoPlist::main()); }

}  // namespace tamrin::UpdateChannel
