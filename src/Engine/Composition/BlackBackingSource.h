#pragma once

#include <filesystem>
#include <optional>

namespace tamrin {

// The one-frame black movie that gives a composition without placed video a video track. It is
// written once into our private temporary folder and reused by every later build.
namespace BlackBackingSource {

inline constexpr const char* fileName = "tamrin-black-backing.mov";

// Our private folder under the system temporary folder (made 0700, owned by us).
std::filesystem::path defaultFolder();

// The backing movie in `folder`, written when it is missing, and rewritten when what is there is
// not our regular file with one 16 × 16 one-frame H.264 track. Nothing when no movie can be made.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& folder = defaultFolder());

// True when `file` is, without following a link, a regular file of ours holding one 16 × 16
// H.264 video track with one frame.
bool isBackingMovie(const std::filesystem::path& file);

}  // namespace BlackBackingSource

}  // namespace tamrin
