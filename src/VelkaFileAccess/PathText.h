#pragma once

#include <string>
#include <vector>

namespace velka::path_text {

// The "/"-separated names of a path, empty names dropped ("//" and a trailing "/" add nothing).
inline std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The folder of an absolute path; "/" is its own parent.
inline std::string parent(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

inline std::string append(const std::string& path, const std::string& name) {
  return path == "/" ? "/" + name : path + "/" + name;
}

}  // namespace velka::path_text
