/*
 * Decides whether a LUT file may be opened by comparing its path, component by component, with a
 * list of root folders. allowedRoot builds that list anew for a query from two fixed folders, the
 * resource folder if there is one, and the granted folders, and returns the first root that holds
 * the file. Grants sit in one process-wide vector, read and changed under grantedMutex.
 */
#include "Engine/Color/LUTAccessPolicy.h"

#include <algorithm>
#include <mutex>

#include "Localization/L10n.h"
#include "Platform/System/Folders.h"

namespace tamrin {

namespace LUTAccessPolicy {

namespace fs = std::filesystem;

namespace {

std::mutex grantedMutex;
std::vector<fs::path>& granted() {
  static std::vector<fs::path> folders;
  return folders;
}

bool isPlainAbsolute(const fs::path& path) {
  if (!path.is_absolute()) return false;
  return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == "." || part == ".."; });
}

// Component-wise: "/a/bc" does not lie inside "/a/b".
bool isInside(const fs::path& file, const fs::path& given) {
  // The folder may hold "." or ".." and is normalised here; the file is compared as it stands,
  // since allowedRoot has already refused such components.
  const fs::path folder = given.lexically_normal();
  if (folder.empty() || !isPlainAbsolute(folder)) return false;
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *d) return false;
  }
  // The file must lie below the folder: "/a/b" against "/a/b" runs out on both sides and is
  // refused.
  return f != file.end();
}

}  // namespace

fs::path inputLUTStoreFolder() { return platform::applicationSupportDirectory() / "InputLUTs"; }

fs::path lookFolder() { return platform::applicationSupportDirectory() / "LUTs"; }

void grantFolder(const fs::path& folder) {
  if (!isPlainAbsolute(folder.lexically_normal())) return;
  std::lock_guard lock(grantedMutex);
  if (std::find(granted().begin(), granted().end(), folder) == granted().end()) granted().push_back(folder);
}

std::optional<fs::path> allowedRoot(const fs::path& file) {
  if (!isPlainAbsolute(file)) return std::nullopt;
  std::vector<fs::path> roots{inputLUTStoreFolder(), lookFolder()};
  if (const auto& resources = L10n::resourceBundle().resourcesDirectory()) roots.push_back(*resources);
  {
    // Copying the grants keeps the lock short; the comparisons below then work on a private list.
    std::lock_guard lock(grantedMutex);
    roots.insert(roots.end(), granted().begin(), granted().end());
  }
  for (const auto& root : roots) {
    if (isInside(file, root)) return root.lexically_normal();
  }
  return std::nullopt;
}

bool allows(const fs::path& file) { return allowedRoot(file).has_value(); }

}  // namespace LUTAccessPolicy

}  // namespace tamrin
