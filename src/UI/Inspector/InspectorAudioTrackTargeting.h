#pragma once

#include <optional>

#include "Engine/Document/VideoProject.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// Which audio track the clip audio section's track switches act on: the first audio track that
// holds the clip they were built for, and none once that clip is no longer the primary selection.
struct InspectorAudioTrackTargeting {
  // An index into project.tracks, which counts video and audio tracks alike.
  static std::optional<int> trackIndex(const VideoProject& project, const std::optional<platform::UUID>& selectedClipID,
                                       const platform::UUID& expectedClipID);
  InspectorAudioTrackTargeting() = delete;
};

}  // namespace tamrin
