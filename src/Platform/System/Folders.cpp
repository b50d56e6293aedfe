/*
 * Works out the per-user folders from the environment on each call, with nothing cached. A
 * variable counts only when it holds an absolute path; otherwise the default is placed below the
 * home folder. privateTemporaryDirectory() goes further and has the chosen folder checked before
 * returning it.
 */
#include "Platform/System/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "Platform/System/BundleIdentifier.h"
#include "Platform/System/SafeFile.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  // Tidied as text, without looking at the disk: "/a/../b" becomes "/b" even if "/a" is a link.
  return path.lexically_normal();
}

fs::path xdgFolder(const char* variable, const char* defaultBelowHome) {
  if (auto path = absoluteFromEnvironment(variable)) return *path;
  return homeDirectory() / defaultBelowHome;
}

// The runtime folder counts only when it is a real folder of ours closed to others, as the
// session manager makes it.
bool isUsableRuntimeFolder(const fs::path& path) {
  // lstat judges a symbolic link as itself, so a link is refused. Mode 0700 passes; 0750 does not,
  // as 0750 & 077 leaves 050.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

}  // namespace

fs::path homeDirectory() {
  if (auto home = absoluteFromEnvironment("HOME")) return *home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // A user without an entry gives return value 0 and a null result, so both are tested. pw_dir
  // points into buffer and is copied before buffer goes.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && *result->pw_dir) {
    return fs::path(result->pw_dir);
  }
  return fs::path("/");
}

fs::path applicationSupportDirectory() {
  return xdgFolder("XDG_DATA_HOME", ".local/share") / kApplicationFolderName;
}

fs::path cachesDirectory() { return xdgFolder("XDG_CACHE_HOME", ".cache") / kApplicationFolderName; }

fs::path privateTemporaryDirectory() {
  fs::path folder;
  if (auto runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR"); runtime && isUsableRuntimeFolder(*runtime)) {
    folder = *runtime / "tamrin";
  } else {
    folder = cachesDirectory() / "tmp";
  }
  ensurePrivateDirectory(folder);
  return folder;
}

}  // namespace platform
