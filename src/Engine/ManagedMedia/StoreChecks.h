#pragma once

// Checks and the log channel the collector's and the register's files share.

#include <filesystem>

#include "Platform/System/Log.h"

namespace tamrin::storefiles {

// Whether something is at the path (a final link followed), and whether it is a folder; an
// error answers false.
bool exists(const std::filesystem::path& path);
bool isFolder(const std::filesystem::path& path);

// "ManagedMediaGC" under the bundle identifier.
const platform::Log& collectorLog();

}  // namespace tamrin::storefiles
