#pragma once

#include <optional>

#include "Engine/Document/VideoProject.h"
#include "Engine/Timeline/TrackOps.h"
#include "Platform/System/UUID.h"

namespace tamrin {

struct DetachAudioResult {
  VideoProject project;
  std::optional<platform::UUID> audioClipID;
};

namespace AudioTrackOps {

std::optional<int> audioTrackIndex(const VideoProject& project);
// The first audio track, appended when there is none.
TrackAppendResult ensureAudioTrack(const VideoProject& project);
// Moves a video clip's sound to a linked clip on the first audio track with room (or a new one)
// and mutes the picture's own sound. All or nothing: the input and no id when refused.
DetachAudioResult detachAudio(const platform::UUID& clipID, const VideoProject& project);

}  // namespace AudioTrackOps

}  // namespace tamrin
