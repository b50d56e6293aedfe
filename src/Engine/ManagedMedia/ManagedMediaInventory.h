#pragma once

// The artefact-name rules of the managed media store: a flat folder of content-addressed files.
// A consolidated artefact is "<sha256 of its bytes>-c<version>.<ext>"; a remuxed one is
// "<remux key>-v<version>[-qualifier…].mov". Every part of the program tells artefacts from
// other entries by name alone, through these pure functions.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tamrin::ManagedMediaInventory {

// The 20 lower-case extensions consolidation accepts and a consolidated name may carry.
const std::set<std::string, std::less<>>& consolidatedArtifactExtensions();

// True for a last path component of either artefact form. Nothing is lower-cased: an upper-case
// digest or extension is not an artefact name.
bool isManagedArtifactName(std::string_view name);

// The 64-digit digest of a consolidated artefact name (the SHA-256 of the file's own bytes);
// none for remuxed artefacts and every other name.
std::optional<std::string> embeddedContentSHA(std::string_view artifactName);

}  // namespace tamrin::ManagedMediaInventory
