#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

// Picks the project document among files handed to the application (the command line, the
// desktop's "open with", the hand-over socket) without touching the editor state: the first
// location that names a real project file, or a notice when none does. Only reads file metadata;
// nothing a location names is opened or run here.
struct ExternalProjectOpen {
  ExternalProjectOpen() = delete;

  static constexpr std::string_view projectExtension = "tamrin";
  static constexpr std::string_view legacyProjectExtension = "tamrin.json";

  struct Decision {
    std::optional<std::filesystem::path> projectToOpen;  // links resolved
    std::optional<std::string> notice;                   // localised, for the person
    bool operator==(const Decision&) const = default;
  };

  // Never sets both fields; an empty list gives neither.
  static Decision decide(const std::vector<std::filesystem::path>& urls);
  // The first location that names a project file, resolved; later ones are not looked at.
  static std::optional<std::filesystem::path> firstProjectFile(const std::vector<std::filesystem::path>& urls);
  // The location with its links resolved, when that is a regular file whose name ends in
  // ".tamrin" or ".tamrin.json" (any letter case); a folder, a missing file or a relative path
  // gives none. The name after resolution decides.
  static std::optional<std::filesystem::path> resolvedProjectFile(const std::filesystem::path& url);
};

}  // namespace tamrin
