/*
 * Creates a uniquely named folder through mkdtemp and clears it away again on destruction, and
 * finds the source and build trees from environment variables with relative fallbacks.
 */
#include "Support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tamrin::test {

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated buffer, which
  // afterwards holds the real path.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; give write access back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Runs before the iterator advances, so a folder is opened up before the walk descends into
    // it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

static std::filesystem::path fromEnv(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return value && *value ? std::filesystem::path(value) : std::filesystem::path(fallback);
}

std::filesystem::path sourceDir() { return fromEnv("TAMRIN_SOURCE_DIR", "."); }
std::filesystem::path buildDir() { return fromEnv("TAMRIN_BUILD_DIR", "build"); }

}  // namespace tamrin::test
