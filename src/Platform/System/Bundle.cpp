/*
 * Finds the folder that holds the program's resources and builds checked paths into it. The main
 * bundle is worked out from the executable's folder, or from an environment override, and then
 * kept for the life of the process; open() makes a bundle over a given folder. Lookups start from
 * the optional resources folder, so a bundle without one finds nothing. The disk checks use the
 * error_code overloads, so a failed check reads as "not there" instead of throwing.
 */
#include "Platform/System/Bundle.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kResourcesOverride = "TAMRIN_RESOURCES_DIR";

bool isDirectory(const fs::path& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// One path component that stays inside its folder.
bool isPlainComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Judges each part by its text: "images/icons" passes, while "a/../b" is refused although it would
// end inside the folder. Empty parts, as a trailing slash gives, and "." change nothing and are
// skipped.
bool isContainedRelative(std::string_view subdirectory) {
  const fs::path relative(subdirectory);
  if (relative.is_absolute()) return false;
  for (const auto& part : relative) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    if (text == ".." || text.find('\0') != std::string::npos) return false;
  }
  return true;
}

std::optional<fs::path> mainResources(const fs::path& executableFolder) {
  // A non-empty override is final: when it names no folder the result is nullopt and the usual
  // places are not tried. An empty value counts as unset.
  if (const char* override = std::getenv(kResourcesOverride); override && *override) {
    if (isDirectory(override)) return fs::path(override);
    return std::nullopt;
  }
  // Beside the executable (the application and the build tree), one level up (test programs in
  // build/tests), and the usual installed layout.
  for (const fs::path& candidate : {executableFolder / "Resources", executableFolder.parent_path() / "Resources",
                                    executableFolder.parent_path() / "share" / "tamrin"}) {
    if (isDirectory(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

fs::path executableDirectory() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  // The working folder stands in when the link cannot be read; if that fails too, the path is
  // empty.
  if (error) return fs::current_path(error);
  return self.parent_path();
}

Bundle::Bundle(fs::path bundlePath, std::optional<fs::path> resources)
    : bundlePath_(std::move(bundlePath)), resources_(std::move(resources)) {}

const Bundle& Bundle::main() {
  static const Bundle bundle = [] {
    fs::path folder = executableDirectory();
    // Must come before the return, which moves folder away.
    auto resources = mainResources(folder);
    return Bundle(std::move(folder), std::move(resources));
  }();
  return bundle;
}

std::optional<Bundle> Bundle::open(const fs::path& folder) {
  if (!isDirectory(folder)) return std::nullopt;
  // A sub-bundle keeps its resources at its top level.
  return Bundle(folder, folder);
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view subdirectory) const {
  if (!resources_) return std::nullopt;
  std::string fileName(name);
  if (!type.empty()) {
    fileName += '.';
    fileName += type;
  }
  // Both forms are needed: an empty name with type "json" gives ".json", which passes on its own,
  // and name "a" with type "b/c" is caught only as "a.b/c".
  if (!isPlainComponent(name) || !isPlainComponent(fileName) || !isContainedRelative(subdirectory)) {
    return std::nullopt;
  }
  fs::path path = *resources_;
  if (!subdirectory.empty()) path /= fs::path(subdirectory);
  path /= fileName;
  std::error_code ignored;
  if (!fs::exists(path, ignored)) return std::nullopt;
  return path;
}

std::vector<std::string> Bundle::localizations() const {
  std::vector<std::string> names;
  if (!resources_) return names;
  std::error_code error;
  // increment(error) ends the loop on a read error where ++ would throw; the names gathered so far
  // are still returned.
  for (fs::directory_iterator it(*resources_, error), end; !error && it != end; it.increment(error)) {
    const fs::path& entry = it->path();
    if (entry.extension() == ".lproj" && isDirectory(entry)) names.push_back(entry.stem().string());
  }
  // Directory iteration has no fixed order, so sorting keeps the result stable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform
