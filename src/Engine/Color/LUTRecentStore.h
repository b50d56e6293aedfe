#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/LUTEntry.h"

namespace tamrin {

// One recently applied input LUT.
struct LUTRecentEntry {
  std::string path;
  std::string name;

  const std::string& id() const { return path; }
  bool operator==(const LUTRecentEntry&) const = default;
};

nlohmann::json toJson(const LUTRecentEntry& entry);
// Never fails: a non-object reads as an empty entry, a missing name as the path's file name.
LUTRecentEntry lutRecentEntryFromJson(const nlohmann::json& json);

// The recent input LUTs, newest first, at most eight, in "input-lut-recents.json" in the
// program's Application Support folder. Reading never fails (a damaged file is an empty list);
// writes replace the whole file atomically and their failures are silent. Main actor only.
namespace LUTRecentStore {

inline constexpr int defaultCap = 8;

std::filesystem::path storeURL();
// Entries whose path is empty or names nothing on disk are left out; at most eight.
std::vector<LUTRecentEntry> load(const std::optional<std::filesystem::path>& file = std::nullopt);
void save(const std::vector<LUTRecentEntry>& list, const std::optional<std::filesystem::path>& file = std::nullopt);
std::vector<LUTRecentEntry> upsert(const LUTRecentEntry& entry, std::vector<LUTRecentEntry> list, int cap);
std::vector<LUTRecentEntry> record(const LUTEntry& entry, const std::optional<std::filesystem::path>& file = std::nullopt);
LUTEntry lutEntry(const LUTRecentEntry& recent);
LUTRecentEntry recentEntry(const LUTEntry& entry);

}  // namespace LUTRecentStore

}  // namespace tamrin
