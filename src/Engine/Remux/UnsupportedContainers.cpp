/*
 * Keeps one table of containers and builds the set of extensions from it on first use, so an entry
 * added to the table appears in both.
 */
#include "Engine/Remux/UnsupportedContainers.h"

#include <filesystem>

namespace tamrin::MediaImport {

const std::map<std::string, std::string>& unsupportedContainers() {
  static const std::map<std::string, std::string> table = {
      {"mkv", "Matroska (.mkv)"},
      {"webm", "WebM (.webm)"},
  };
  return table;
}

const std::set<std::string>& canonicalizableExtensions() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> out;
    for (const auto& [extension, name] : unsupportedContainers()) out.insert(extension);
    return out;
  }();
  return keys;
}

std::string lowercasedPathExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Drops the dot. A path without an extension stays empty, and so does a bare ".mkv", which the
  // standard library takes as a file name.
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

}  // namespace tamrin::MediaImport
