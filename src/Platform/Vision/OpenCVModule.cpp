/*
 * Finds the vision module on disk, loads it and hands out its table of entry points once the
 * version and the pointers have been checked. The search runs on the first call, and its outcome,
 * table or error text, serves the later ones.
 */
#include "Platform/Vision/OpenCVModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

#include "Platform/System/Bundle.h"

namespace platform::opencv {

namespace {

struct Opened {
  const Functions* functions = nullptr;
  std::string error;
};

Opened open() {
  namespace fs = std::filesystem;
  const fs::path folder = executableDirectory();
  const std::vector<fs::path> candidates{folder / kModuleFileName, folder.parent_path() / kModuleFileName,
                                         folder.parent_path() / "lib" / "tamrin" / kModuleFileName};
  std::string tried;
  for (const auto& path : candidates) {
    std::error_code ignored;
    // An absent candidate passes the search on to the next; a file that exists but fails to load
    // or to match ends it with an error.
    if (!fs::is_regular_file(path, ignored)) continue;
    // Kept open for the process: trackers and frames made by it may live until exit.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = dlerror();
      return {nullptr, error ? error : "cannot open " + path.string()};
    }
    using EntryPoint = const Functions* (*)();
    const auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, kEntryPointName));
    const Functions* found = entry ? entry() : nullptr;
    if (!found || found->version != kModuleVersion || !found->makeTracker || !found->greyFromRGBA ||
        !found->greyFromPixels || !found->correlate)
      return {nullptr, path.string() + " is not this build's vision module"};
    return {found, {}};
  }
  return {nullptr, std::string("the vision module ") + kModuleFileName + " is not installed beside " + folder.string()};
}

}  // namespace

const Functions* functions(std::string& error) {
  // Initialised once even when threads race here. A failure is kept too, so a module installed
  // afterwards is found only by a new process.
  static const Opened opened = open();
  if (!opened.functions) error = opened.error;
  return opened.functions;
}

}  // namespace platform::opencv
