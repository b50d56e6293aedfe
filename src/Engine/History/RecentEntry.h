#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/System/UUID.h"

namespace tamrin {

// A point in time as the recents file stores it: seconds as a double, so a saved and reloaded
// date compares equal.
using RecentDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

// One project in the recent-projects list. The document's path is its identity in the list; the
// bookmark lets a moved or renamed document still be found.
struct RecentEntry {
  platform::UUID id;
  std::string name;
  std::optional<std::vector<std::uint8_t>> bookmark;
  std::string lastKnownPath;
  RecentDate lastOpened;

  bool operator==(const RecentEntry&) const = default;

  // A new entry (new id) for a document; without a name, the file's display name.
  static RecentEntry make(const std::filesystem::path& document,
                          const std::optional<std::string>& name, RecentDate lastOpened);
  // The path a document is listed under: absolute, symbolic links resolved.
  static std::filesystem::path listedPath(const std::filesystem::path& document);
  // Where the document is now: through the bookmark when that finds an existing file, else the
  // last known path when a file exists there.
  std::optional<std::filesystem::path> resolve() const;

  // The file form: "id", "name", "bookmark" (Base64, only when present), "lastKnownPath",
  // "lastOpened" (seconds since 2001-01-01 UTC).
  nlohmann::json toJSON() const;
  // Never fails: a member that is missing or of the wrong type takes its default, and an element
  // that is not an object becomes an entry of defaults.
  static RecentEntry fromJSON(const nlohmann::json& element);
};

}  // namespace tamrin
