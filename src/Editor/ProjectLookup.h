#pragma once

#include <optional>

#include "Engine/Document/VideoProject.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// Where a clip is: tracks in project order, each track's clips in stored order, first match.
namespace ProjectLookup {

struct ClipLocation {
  int trackIndex = 0;
  std::size_t clipIndex = 0;
};

std::optional<ClipLocation> locate(const VideoProject& project, const platform::UUID& clipID);
std::optional<int> trackIndex(const VideoProject& project, const platform::UUID& clipID);
const VideoClip* clip(const VideoProject& project, const platform::UUID& clipID);
// The id of the first stored clip of the track; nothing for an empty track or an index out of range.
std::optional<platform::UUID> firstClipID(const VideoProject& project, std::optional<int> trackIndex);

}  // namespace ProjectLookup

}  // namespace tamrin
