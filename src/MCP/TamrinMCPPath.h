#pragma once

#include <optional>
#include <string>
#include <variant>

namespace tamrin {

// Which argument of a destructive tool holds a path, and how the tool uses it.
namespace PathRoles {
// One existing file; when `bindReadFile`, its content is read here, through the project scope.
struct ReadFile {
  std::string key;
  bool bindReadFile = false;
  bool operator==(const ReadFile&) const = default;
};
// One file the tool writes.
struct WriteFile {
  std::string key;
  bool operator==(const WriteFile&) const = default;
};
// Several files the tool reads.
struct ReadFiles {
  std::string key;
  bool operator==(const ReadFiles&) const = default;
};
}  // namespace PathRoles

using PathRole = std::variant<PathRoles::ReadFile, PathRoles::WriteFile, PathRoles::ReadFiles>;

std::optional<PathRole> pathRoleOf(const std::string& tool);

}  // namespace tamrin
