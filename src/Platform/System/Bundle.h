#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A folder of resources, the way the application and its sub-bundles ("Tamrin_Tamrin.bundle",
// "de.lproj") are laid out on disk. The main bundle is the folder of the executable; its
// resources sit in "Resources" beside it (the build copies resources/ there), or wherever
// TAMRIN_RESOURCES_DIR points (tests, relocated installs). Bundles are immutable values.
class Bundle {
 public:
  // Resolved once per process; safe to call from any thread.
  static const Bundle& main();
  // A bundle over an existing folder; nullopt when the path is not a directory.
  static std::optional<Bundle> open(const std::filesystem::path& folder);

  const std::filesystem::path& bundlePath() const { return bundlePath_; }
  // The folder resources are looked up in; nullopt for a main bundle without resources.
  const std::optional<std::filesystem::path>& resourcesDirectory() const { return resources_; }

  // The path of "<name>.<type>" (or "<name>" for an empty type) inside the resources folder or
  // its subdirectory, when it exists. Names that would leave the folder ("..", "a/b") find nothing,
  // because callers pass identifiers that come from outside (agents, documents).
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                       std::string_view subdirectory = {}) const;

  // The names of the "<name>.lproj" folders, sorted.
  std::vector<std::string> localizations() const;

  bool operator==(const Bundle&) const = default;

 private:
  Bundle(std::filesystem::path bundlePath, std::optional<std::filesystem::path> resources);

  std::filesystem::path bundlePath_;
  std::optional<std::filesystem::path> resources_;
};

// The folder holding the running executable (from /proc/self/exe).
std::filesystem::path executableDirectory();

}  // namespace platform
