/*
 * Checks that the expected clip is still the selected one, then searches the audio tracks for it.
 * The index counts every track: with one video track in front, the first audio track gives 1.
 */
#include "UI/Inspector/InspectorAudioTrackTargeting.h"

namespace tamrin {

std::optional<int> InspectorAudioTrackTargeting::trackIndex(const VideoProject& project,
                                                            const std::optional<platform::UUID>& selectedClipID,
                                                            const platform::UUID& expectedClipID) {
  if (!selectedClipID || *selectedClipID != expectedClipID) return std::nullopt;
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    const auto& track = project.tracks[i];
    if (track.kind != VideoTrack::Kind::audio) continue;
    for (const auto& clip : track.clips) {
      if (clip.id == expectedClipID) return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

}  // namespace tamrin
