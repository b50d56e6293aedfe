#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/System/FileDescriptor.h"

// Reading and writing files that outside input names. Opening never blocks (a FIFO or device
// left where a file was expected is refused, not waited on), reads are capped, and writes are
// staged beside the target and published by rename, so a reader sees the old bytes or the new
// ones and never a torn file. Every failure is a FileError.

namespace platform {

enum class SymlinkPolicy { follow, refuse };

// A descriptor for reading a regular file, blocking mode, close-on-exec.
FileDescriptor openRegularFileForReading(const std::filesystem::path& path,
                                         SymlinkPolicy symlinks = SymlinkPolicy::follow);

// The rest of `fd` from its current offset; FileError(tooLarge) once more than `maxBytes` would
// be read (the cap holds even when the file grows while it is read).
std::vector<std::uint8_t> readAll(int fd, std::size_t maxBytes, const std::filesystem::path& pathForErrors);

// The whole file, refused when larger than `maxBytes`.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path, std::size_t maxBytes,
                                   SymlinkPolicy symlinks = SymlinkPolicy::follow);
std::string readFileText(const std::filesystem::path& path, std::size_t maxBytes,
                         SymlinkPolicy symlinks = SymlinkPolicy::follow);

// Writes `bytes` to a "tmp-<UUID>" sibling, flushes it to disk, renames it over `path` and
// flushes the folder. A replaced file keeps its permission bits; a new one gets `mode` (less the
// umask). On failure the staging file is removed and `path` is untouched. A symbolic link at
// `path` is replaced, not followed. A folder flush that fails after the rename throws
// FileError::Kind::publishedUnflushed: `path` already holds the new bytes.
// The folder flush of the atomic write, replaceable so tests can make it fail; returns the
// previous one.
using DirectorySync = int (*)(int fd);
DirectorySync setDirectorySyncForTesting(DirectorySync sync);

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         mode_t mode = 0644);
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         mode_t mode = 0644);

// Creates `path` and any missing parents with `mode`; existing folders are left as they are.
// FileError(notRegularFile) when something other than a folder is in the way.
void createDirectories(const std::filesystem::path& path, mode_t mode = 0700);

// Creates `path` (parents 0700) or accepts it when it exists as a real folder (not a symbolic
// link) owned by this user; then makes it 0700. FileError(unsafeFolder) otherwise.
void ensurePrivateDirectory(const std::filesystem::path& path);

}  // namespace platform
