#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/LUTEntry.h"

namespace tamrin {

// The looks a user can lay on clips: the eleven built-in looks the program carries, and the
// `.cube` files of a folder the user picks; and the translation between a look file and the path
// a clip stores (a bare file name for a built-in look, an absolute path otherwise). Nothing
// throws: failures end in an empty list, nothing, or an entry marked not valid.
namespace LUTLibrary {

// One entry per catalogue look, in catalogue order, each parsed once per process.
std::vector<LUTEntry> builtIn();
// The valid built-in entry whose file or display name matches, ignoring letter case.
std::optional<LUTEntry> builtInEntry(const std::string& name);
std::optional<std::filesystem::path> bundledURL(const std::string& fileName);
// The folder's own `.cube` files (no hidden files, no subfolders), in file-browser order: letter
// case ignored, runs of digits compared by value. Files are read only where `LUTAccessPolicy`
// allows; others are listed as not valid.
std::vector<LUTEntry> scan(const std::filesystem::path& folder);
LUTEntry entry(const std::filesystem::path& file, const std::string& name);
std::string persistedPath(const LUTEntry& entry);
// A bare file name: the built-in resource of that name. Any other path: that file, when
// `LUTAccessPolicy` allows it. Otherwise nothing, and the look is not drawn.
std::optional<std::filesystem::path> resolvedURL(const std::string& lookPath);

// The order `scan` lists names in.
bool fileBrowserOrder(const std::string& a, const std::string& b);

}  // namespace LUTLibrary

}  // namespace tamrin
