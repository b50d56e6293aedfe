#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/MCP/MCPValue.h"
#include "Platform/System/Folders.h"

namespace tamrin::mcptools {

// A path as the tools take it after preparation: a leading "~" expanded, nothing else resolved.
inline std::filesystem::path expandedFileURL(std::string path) {
  if (path == "~" || path.rfind("~/", 0) == 0) path = platform::homeDirectory().string() + path.substr(1);
  return std::filesystem::path(path);
}

// A string member with at least one character.
inline std::optional<std::string> nonEmptyString(const platform::MCPValue& arguments, const std::string& key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// The "overwrite" flag: only the JSON value true allows replacing.
inline bool overwriteFlag(const platform::MCPValue& arguments) {
  if (!arguments.is_object()) return false;
  const auto it = arguments.find("overwrite");
  return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace tamrin::mcptools
