#pragma once

#include <string>

namespace platform {

// The last component of a "/"-separated path, as a file URL gives it: trailing slashes add
// nothing, the root is "/", a text without a slash is its own last component.
std::string lastPathComponent(const std::string& path);

}  // namespace platform
