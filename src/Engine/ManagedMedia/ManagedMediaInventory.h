#pragma once

// The artefact-name rules of the managed media store: a flat folder of content-addressed files.
// A consolidated artefact is "<sha256 of its bytes>-c<version>.<ext>"; a remuxed one is
// "<remux key>-v<version>[-qualifier…].mov". Every part of the program tells artefacts from
// other entries by name alone, through these pure functions.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/MediaReference.h"
#include "Engine/Document/VideoProject.h"

namespace tamrin::ManagedMediaInventory {

// The 20 lower-case extensions consolidation accepts and a consolidated name may carry.
const std::set<std::string, std::less<>>& consolidatedArtifactExtensions();

// True for a last path component of either artefact form. Nothing is lower-cased: an upper-case
// digest or extension is not an artefact name.
bool isManagedArtifactName(std::string_view name);

// The 64-digit digest of a consolidated artefact name (the SHA-256 of the file's own bytes);
// none for remuxed artefacts and every other name.
std::optional<std::string> embeddedContentSHA(std::string_view artifactName);

// The SHA-256 of a regular file of at least one byte, as 64 lower-case hex digits; none when it
// cannot be read whole. Follows a final link, never blocks on a FIFO or device.
std::optional<std::string> contentSHA256Hex(const std::filesystem::path& url);

// Opens a file for reading without ever blocking: a FIFO or device is refused. -1 on failure
// (errno set), otherwise a close-on-exec descriptor of a regular file in blocking mode.
int openRegularForReading(const std::filesystem::path& path);

// --- Which artefacts a project refers to -------------------------------------------------------

// Thrown when a project document or one of its snapshots is not JSON (or is a bare value).
struct UnparseableProjectFile : std::runtime_error {
  UnparseableProjectFile() : std::runtime_error("unparseable project file") {}
};

// Every media reference of a project: each clip's source (tracks in order), the music bed's,
// then each sticker's; duplicates kept.
std::vector<MediaReference> mediaReferences(const VideoProject& project);

// The artefact names a reference points at: its path's last component, and its bookmark's.
std::set<std::string> artifactNames(const MediaReference& reference);
std::set<std::string> referencedArtifactNames(const VideoProject& project);

// Artefact names among the tokens of letters, digits, "-" and "." in raw bytes.
std::set<std::string> rawTokenScan(std::span<const std::uint8_t> bytes);
// Every string of a JSON value, keys included, in document order.
void collectStrings(const nlohmann::json& value, const std::function<void(const std::string&)>& visit);
// Names anywhere in one document: raw bytes, every string and Base64 of 64 characters or more.
std::set<std::string> referencedArtifactNames(std::span<const std::uint8_t> fileData);
// The document and every ".json" snapshot of its history folders. All or nothing: throws the
// first read or listing failure (platform::FileError, std::filesystem::filesystem_error) or
// UnparseableProjectFile. Files over `maxFileBytes` fail the read: by default files bigger than
// a project document may be.
inline constexpr std::size_t kMaxScannedFileBytes = VideoProject::maximumDocumentBytes;
std::set<std::string> referencedArtifactNames(const std::filesystem::path& projectFile,
                                              std::size_t maxFileBytes = kMaxScannedFileBytes);

}  // namespace tamrin::ManagedMediaInventory
