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
  const fs::path folder = given.lexically_normal();
  if (folder.empty() || !isPlainAbsolute(folder)) return false;
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *d) return false;
  }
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

bool allows(const fs::path& file) {
  if (!isPlainAbsolute(file)) return false;
  const auto& resources = L10n::resourceBundle().resourcesDirectory();
  if (resources && isInside(file, *resources)) return true;
  if (isInside(file, inputLUTStoreFolder()) || isInside(file, lookFolder())) return true;
  std::lock_guard lock(grantedMutex);
  return std::any_of(granted().begin(), granted().end(), [&](const fs::path& f) { return isInside(file, f); });
}

}  // namespace LUTAccessPolicy

}  // namespace tamrin
