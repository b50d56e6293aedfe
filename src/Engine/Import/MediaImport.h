#pragma once

// The rule book every road into the project consults before a file becomes a clip: which
// containers are converted up front (the table lives with the import remux), whether an opened
// file's video decodes here, and the sentence a refused file reads, the same everywhere.

#include <filesystem>
#include <optional>
#include <string>

#include "Engine/Remux/UnsupportedContainers.h"

namespace platform {
class Asset;
}

namespace tamrin::MediaImport {

enum class VideoDecodeSupport {
  decodable,     // the first video track decodes here
  noVideoTrack,  // opened, audio only
  undecodable,   // the first video track does not decode here
  inconclusive,  // loading the tracks failed
};

// From the first video track only. Loads the asset (blocking: call off the main actor).
VideoDecodeSupport videoDecodeSupport(platform::Asset& asset);

// None for decodable and audio-only files; the decode guidance for undecodable video; the
// load-failure message when the inspection failed.
std::optional<std::string> importRejectionMessage(VideoDecodeSupport support, const std::filesystem::path& url);
// The container guidance for an "mkv" or "webm" file (any letter case); none otherwise.
std::optional<std::string> unsupportedMessage(const std::filesystem::path& url);
std::string undecodableVideoMessage(const std::filesystem::path& url);
// The container guidance when there is one, else "Couldn't read <name>".
std::string loadFailureMessage(const std::filesystem::path& url);

}  // namespace tamrin::MediaImport
