#pragma once

#include <filesystem>
#include <string>

#include "Platform/System/FileError.h"

namespace tamrin {

// The system's reason for a failed file operation in the person's language ("No space left on
// device"), from our tables rather than the C library's, so it does not hang on which locales the
// machine has installed. A code the tables lack reads as the C library's English words.
std::string systemErrorText(int code);

// platform::FileError's text in the person's language; installed as its describer.
std::string fileErrorText(platform::FileError::Kind kind, const std::filesystem::path& path, int systemError);

}  // namespace tamrin
