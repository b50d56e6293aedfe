#include "App/UpdateChannel.h"

#include "VelkaUpdate/VelkaUpdateChannel.h"

namespace tamrin::UpdateChannel {

// One rule for the application and the updater.
std::optional<std::string> resolve(const std::optional<std::string>& value) {
  return velka::VelkaUpdateChannel::updaterChannel(value);
}

std::optional<std::string> resolve(const platform::InfoPlist& info) {
  return resolve(info.stringForKey(infoPlistKey));
}

std::optional<std::string> current() { return resolve(platform::InfoPlist::main()); }

}  // namespace tamrin::UpdateChannel
