#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamrin {

// Spoken labels of the editor's icon-only controls and the headings of the timeline's lanes. A
// two-state button is labelled with what pressing it does. Pure; callable from any thread.
namespace EditorControlA11y {

enum class Action {
  stepBackOneFrame,
  play,
  pause,
  stepForwardOneFrame,
  zoomTimelineOut,
  zoomTimelineToFit,
  zoomTimelineIn,
  showSafeZones,
  hideSafeZones,
  addTitle,
  addSticker,
  deselect,
  muteVideoLaneAudio,
  unmuteVideoLaneAudio,
  hideVideoLane,
  showVideoLane,
  removeEmptyVideoLane,
  addVideoLane,
  muteAudioLane,
  unmuteAudioLane,
  soloAudioLane,
  turnOffAudioLaneSolo,
  removeEmptyAudioLane,
  addAudioLane,
};

extern const std::array<Action, 24> allActions;

// The English label, which is also the text's key.
std::string_view rawValue(Action action);
std::optional<Action> actionFromRawValue(std::string_view raw);

// A lane of the timeline; numbers are 1-based.
struct VideoLane {
  std::int64_t number = 1;
  bool isBase = false;
  bool operator==(const VideoLane&) const = default;
};
struct AudioLane {
  std::int64_t number = 1;
  bool operator==(const AudioLane&) const = default;
};
using LaneIdentity = std::variant<VideoLane, AudioLane>;

Action playbackAction(bool isPlaying);
Action safeZonesAction(bool areVisible);
Action videoLaneMuteAction(bool isMuted);
Action videoLaneVisibilityAction(bool isHidden);
Action audioLaneMuteAction(bool isMuted);
Action audioLaneSoloAction(bool isSoloed);

// In the current language without an identifier, else in the language folder it names (the
// current language when the bundle has none for it).
std::string label(Action action, std::optional<std::string_view> localeID = std::nullopt);
std::string playbackLabel(bool isPlaying, std::optional<std::string_view> localeID = std::nullopt);
std::string safeZonesLabel(bool areVisible, std::optional<std::string_view> localeID = std::nullopt);
// "VIDEO" for the base video lane, "VIDEO 2" for others; "AUDIO" for audio lane 1 (or less),
// "AUDIO 2" onwards.
std::string laneIdentityLabel(const LaneIdentity& lane, std::optional<std::string_view> localeID = std::nullopt);
// "Mute this audio lane — AUDIO 2".
std::string laneLabel(Action action, const LaneIdentity& lane, std::optional<std::string_view> localeID = std::nullopt);

// The lane of a video track: its 1-based place among `videoTrackIndices` (1 when absent), base
// when it is `baseTrackIndex`; no track index is the base lane 1.
LaneIdentity videoLaneIdentity(std::optional<std::int64_t> trackIndex, const std::vector<std::int64_t>& videoTrackIndices,
                               std::optional<std::int64_t> baseTrackIndex);

}  // namespace EditorControlA11y

}  // namespace tamrin
