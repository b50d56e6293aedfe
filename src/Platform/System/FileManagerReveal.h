#pragma once

#include <filesystem>

namespace platform {

// Asks the desktop's file manager to show `file` selected: one call of
// org.freedesktop.FileManager1.ShowItems on the session bus, never a program run by us. False
// when the path is not absolute, there is no session bus or no file manager answers. Blocks
// for the call (at most a few seconds); keep it off the main thread.
bool revealInFileManager(const std::filesystem::path& file);

}  // namespace platform
