#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tamrin {

// Small per-user JSON files in the program's own folder (recent projects, recent input LUTs).
// Written pretty-printed with sorted keys and replaced atomically; read and write failures are
// silent: a missing or damaged file reads as nothing, a failed write leaves the old file.
struct AppSupportJSONStore {
  AppSupportJSONStore() = delete;

  // Files above this size are not read; these files hold a few kilobytes.
  static constexpr std::size_t kMaximumFileSize = 16u << 20;

  // The file's location; creates the folder when it is missing.
  static std::filesystem::path url(const std::string& filename);
  static std::optional<nlohmann::json> load(const std::filesystem::path& file);
  static void save(const nlohmann::json& value, const std::filesystem::path& file);
};

}  // namespace tamrin
