#pragma once

#include <filesystem>

// The per-user folders, after the XDG base directory rules. Tests point them at a temporary
// folder through XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR. Relative values in those
// variables are ignored, as the XDG rules say.

namespace platform {

// $HOME, or the password database's home folder when HOME is unset.
std::filesystem::path homeDirectory();

// $XDG_DATA_HOME/Tamrin (default ~/.local/share/Tamrin). Also serves as Application Support
// followed by the bundle identifier, so the media store, remux folder and tool-server endpoint
// share one root. Not created here.
std::filesystem::path applicationSupportDirectory();

// $XDG_CACHE_HOME/Tamrin (default ~/.cache/Tamrin). Not created here.
std::filesystem::path cachesDirectory();

// A folder only this user can enter, for our own temporary files: $XDG_RUNTIME_DIR/tamrin when
// the runtime folder is usable, else $XDG_CACHE_HOME/Tamrin/tmp. Created 0700 when missing and
// checked to be ours every call; FileError(unsafeFolder) when it is not.
std::filesystem::path privateTemporaryDirectory();

}  // namespace platform
