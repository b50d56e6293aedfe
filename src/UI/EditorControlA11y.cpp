/*
 * Turns editor states into actions, actions into English keys and keys into localized text. The
 * order of the enum holds it together: an action's integer value is its index in the key table,
 * and a position found in the table converts back to the action. Lane headings are built
 * separately, and `laneLabel` joins one to an action's label.
 */
#include "UI/EditorControlA11y.h"

#include <algorithm>

#include "Localization/L10n.h"

namespace tamrin::EditorControlA11y {

namespace {

// Entries stand in the order of `Action`'s enumerators: `pause` has the value 2 and so reads entry
// 2, "Pause". Inserting or moving an entry on one side only gives wrong labels from there on. The
// strings are lookup keys too, so rewording one changes which translation is asked for.
constexpr std::array<std::string_view, 24> kRawValues{
    "Step Back One Frame",
    "Play",
    "Pause",
    "Step Forward One Frame",
    "Zoom Timeline Out",
    "Zoom Timeline to Fit",
    "Zoom Timeline In",
    "Show Safe Zones",
    "Hide Safe Zones",
    "Add Title",
    "Add Sticker",
    "Deselect",
    "Mute this video lane's audio",
    "Unmute this video lane's audio",
    "Hide this video lane's picture",
    "Show this video lane's picture",
    "Remove this empty video lane",
    "Add Video Lane",
    "Mute this audio lane",
    "Unmute this audio lane",
    "Solo this audio lane",
    "Turn off solo for this audio lane",
    "Remove this empty audio lane",
    "Add Audio Lane",
};

std::string text(std::string_view key, std::optional<std::string_view> localeID, std::string_view comment) {
  // An explicit language reads that folder with an empty comment; the current language reads the
  // default table with the text's role as comment.
  return L10n::tr(L10n::DynamicKey(key), localeID, std::nullopt, localeID ? std::string_view{} : comment);
}

}  // namespace

// Casting 0 to 23 yields the enumerators only while they have no explicit values. A new action
// needs the size raised here, in the header and in the key table.
const std::array<Action, 24> allActions = [] {
  std::array<Action, 24> actions{};
  for (std::size_t i = 0; i < actions.size(); ++i) actions[i] = static_cast<Action>(i);
  return actions;
}();

// `at` throws std::out_of_range for a value beyond the table instead of reading past its end.
std::string_view rawValue(Action action) { return kRawValues.at(static_cast<std::size_t>(action)); }

std::optional<Action> actionFromRawValue(std::string_view raw) {
  // The match is exact, case included: "Play" is found, "play" gives no action.
  const auto it = std::find(kRawValues.begin(), kRawValues.end(), raw);
  if (it == kRawValues.end()) return std::nullopt;
  return static_cast<Action>(it - kRawValues.begin());
}

Action playbackAction(bool isPlaying) { return isPlaying ? Action::pause : Action::play; }
Action safeZonesAction(bool areVisible) { return areVisible ? Action::hideSafeZones : Action::showSafeZones; }
Action videoLaneMuteAction(bool isMuted) { return isMuted ? Action::unmuteVideoLaneAudio : Action::muteVideoLaneAudio; }
Action videoLaneVisibilityAction(bool isHidden) { return isHidden ? Action::showVideoLane : Action::hideVideoLane; }
Action audioLaneMuteAction(bool isMuted) { return isMuted ? Action::unmuteAudioLane : Action::muteAudioLane; }
Action audioLaneSoloAction(bool isSoloed) { return isSoloed ? Action::turnOffAudioLaneSolo : Action::soloAudioLane; }

std::string label(Action action, std::optional<std::string_view> localeID) {
  return text(rawValue(action), localeID, "Editor control accessibility label");
}

std::string playbackLabel(bool isPlaying, std::optional<std::string_view> localeID) {
  return label(playbackAction(isPlaying), localeID);
}

std::string safeZonesLabel(bool areVisible, std::optional<std::string_view> localeID) {
  return label(safeZonesAction(areVisible), localeID);
}

std::string laneIdentityLabel(const LaneIdentity& lane, std::optional<std::string_view> localeID) {
  if (const auto* video = std::get_if<VideoLane>(&lane)) {
    // The flag decides here, not the number: a base lane numbered 3 reads "VIDEO", and another
    // lane numbered 1 reads "VIDEO 1".
    if (video->isBase) return text("VIDEO", localeID, "Base video lane heading");
    return L10n::trf("VIDEO %lld", localeID, {video->number}, "Video lane heading");
  }
  // The variant has two alternatives, so what is not video is audio; with a third one added, this
  // call could throw.
  const auto& audio = std::get<AudioLane>(lane);
  if (audio.number <= 1) return text("AUDIO", localeID, "Base audio lane heading");
  return L10n::trf("AUDIO %lld", localeID, {audio.number}, "Audio lane heading");
}

std::string laneLabel(Action action, const LaneIdentity& lane, std::optional<std::string_view> localeID) {
  return L10n::trf("%@ — %@", localeID, {label(action, localeID), laneIdentityLabel(lane, localeID)},
                   "Timeline lane accessibility action and visible lane identity");
}

LaneIdentity videoLaneIdentity(std::optional<std::int64_t> trackIndex, const std::vector<std::int64_t>& videoTrackIndices,
                               std::optional<std::int64_t> baseTrackIndex) {
  if (!trackIndex) return VideoLane{1, true};
  const auto it = std::find(videoTrackIndices.begin(), videoTrackIndices.end(), *trackIndex);
  // With the indices {4, 7, 9}, track 7 is found at offset 1 and becomes lane 2. If an index
  // occurs twice, its first place counts.
  const std::int64_t number = it == videoTrackIndices.end() ? 1 : (it - videoTrackIndices.begin()) + 1;
  // The base test does not consult the list: a track absent from it can still be the base lane,
  // and without a base index no track is.
  return VideoLane{number, baseTrackIndex.has_value() && *baseTrackIndex == *trackIndex};
}

}  // namespace tamrin::EditorControlA11y
