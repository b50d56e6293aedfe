#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Engine/Document/MediaReference.h"
#include "VelkaFileAccess/ScopedFileIdentity.h"

namespace tamrin {

class VideoProject;

// Whether two names denote one file, and whether writing to a destination would overwrite a
// file the project uses (its document, and every source of its clips, music bed and stickers).
// Every call reads the file system afresh; nothing fails: a `stat` that fails falls back to
// comparing canonical paths, or skips the file where only identities count.
//
// The canonical path is lower-cased, so on a case-sensitive file system (ext4) two names that
// differ only in letter case count as one file. That over-refuses an output whose name differs
// from a missing source's only by case; it never lets an output overwrite a source.
namespace SourceCollision {

// A file as `stat` names it (links followed): device and inode, both at their full 64 bits.
struct FileIdentity {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;

  FileIdentity() = default;
  FileIdentity(std::uint64_t device, std::uint64_t inode) : dev(device), ino(inode) {}
  explicit FileIdentity(const velka::ScopedFileIdentity& scoped) : dev(scoped.device), ino(scoped.inode) {}

  bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& identity) const noexcept {
    return std::hash<std::uint64_t>()(identity.dev) * 1000003u ^ std::hash<std::uint64_t>()(identity.ino);
  }
};

using FileIdentitySet = std::unordered_set<FileIdentity, FileIdentityHash>;

// The identity of the file at the path (a link and its target share one), none when `stat` fails.
std::optional<FileIdentity> identity(const std::filesystem::path& url);

// For comparison only: the absolute path with "." and ".." applied and the links of its existing
// part resolved, in Unicode composed form, lower-cased by the locale-independent mapping.
std::string canonicalPath(const std::filesystem::path& url);

// Same device and inode when both exist, otherwise equal canonical paths.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// False when the file is missing.
bool sameFile(const std::filesystem::path& url, const velka::ScopedFileIdentity& identity);

// Every clip source (all tracks, all clips), the music bed's source, every sticker's source;
// duplicates kept.
std::vector<MediaReference> protectedReferences(const VideoProject& project);
// The document, then per reference its resolved file (when it resolves) and its last known path
// (when not empty); duplicates kept.
std::vector<std::filesystem::path> protectedURLs(const VideoProject& project,
                                                 const std::optional<std::filesystem::path>& projectDocumentURL);
// Identities of the protected files that exist.
FileIdentitySet protectedIdentities(const VideoProject& project,
                                    const std::optional<std::filesystem::path>& projectDocumentURL);

// The destination is one of the protected files (by identity, or by canonical path where either
// side is missing).
bool collidesWithProtected(const VideoProject& project, const std::optional<std::filesystem::path>& projectDocumentURL,
                           const std::filesystem::path& destination);
// A protected file that exists has this identity; missing protected files are skipped.
bool collidesWithProtected(const VideoProject& project, const std::optional<std::filesystem::path>& projectDocumentURL,
                           const velka::ScopedFileIdentity& destination);

}  // namespace SourceCollision

}  // namespace tamrin
