/*
 * Gives the last name in a path, ignoring trailing slashes: "/a/b//" gives "b" and "///" gives
 * "/".
 */
#include "Platform/System/PathName.h"

namespace platform {

std::string lastPathComponent(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  if (end == 1 && path[0] == '/') return "/";
  // For an empty path end is 0, and end - 1 would wrap round.
  const std::size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  if (slash == std::string::npos) return path.substr(0, end);
  return path.substr(slash + 1, end - slash - 1);
}

}  // namespace platform
