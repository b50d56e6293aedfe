/*
 * Builds a lane header as a list of plain records holding text, symbol, colour and a press
 * closure. The heading comes first, then either the toggles of an occupied lane or the remove
 * button of an empty one, and the add button last. Labels and colours are read from the state
 * while building, so a list shows that moment and must be rebuilt after a toggle. The closures
 * keep a reference to the state, which therefore has to outlive the items.
 */
#include "UI/Timeline/TimelineLaneControls.h"

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/Timeline/TimelinePalette.h"

namespace tamrin {

namespace {

using Item = TimelineLaneControls::Item;
using Role = TimelineLaneControls::Role;
namespace A11y = EditorControlA11y;

ChromeColor toggleColor(bool on) { return on ? TimelinePalette::accent : TimelinePalette::white(0.45); }

Item laneButton(Role role, A11y::Action action, const A11y::LaneIdentity& lane, std::string symbol, ChromeColor color,
                std::function<void()> press) {
  return {role, A11y::laneLabel(action, lane), std::move(symbol), color, std::move(press)};
}

// The current mute state picks the label, symbol and colour, while the press toggles whatever the
// state holds by then.
Item muteButton(ViziState& state, int track, const A11y::LaneIdentity& lane, bool video) {
  const bool muted = state.trackIsMuted(track);
  const auto action = video ? A11y::videoLaneMuteAction(muted) : A11y::audioLaneMuteAction(muted);
  return laneButton(Role::mute, action, lane, muted ? "speaker.slash.fill" : "speaker.wave.2.fill", toggleColor(muted),
                    [&state, track] { state.toggleTrackMute(track); });
}

Item removeButton(ViziState& state, int track, const A11y::LaneIdentity& lane, A11y::Action action) {
  return laneButton(Role::remove, action, lane, "xmark.circle", TimelinePalette::white(0.35),
                    [&state, track] { state.removeTrack(track); });
}

// Adding is not tied to an existing lane, so the label is translated directly from the key and no
// lane identity goes into it.
Item addButton(std::string_view key, std::function<void()> press) {
  return {Role::add, L10n::tr(key, {}, "Editor control accessibility label"), "plus.circle", TimelinePalette::white(0.4),
          std::move(press)};
}

}  // namespace

std::vector<Item> TimelineLaneControls::videoLaneControls(ViziState& state, std::optional<int> trackIndex, bool isBase,
                                                          const A11y::LaneIdentity& laneIdentity, bool isEmpty,
                                                          bool showAdd) {
  std::vector<Item> items;
  // The heading has an empty press function, and calling an empty std::function throws, so a
  // caller must check the role or the function first.
  items.push_back({Role::heading, A11y::laneIdentityLabel(laneIdentity), {},
                   isBase ? TimelinePalette::white(0.4) : TimelinePalette::withOpacity(TimelinePalette::orange, 0.75),
                   {}});
  // Without a track index there is nothing to toggle or remove, so such a lane gets only its
  // heading and possibly the add button.
  if (trackIndex && !isEmpty) {
    // Copied out of the optional so that the closures capture a plain int by value and do not
    // depend on this call's parameter.
    const int track = *trackIndex;
    items.push_back(muteButton(state, track, laneIdentity, true));
    const bool hidden = state.trackIsHidden(track);
    items.push_back(laneButton(Role::hide, A11y::videoLaneVisibilityAction(hidden), laneIdentity,
                               hidden ? "eye.slash.fill" : "eye.fill", toggleColor(hidden),
                               [&state, track] { state.toggleTrackHidden(track); }));
  }
  // The base lane is not removable even when empty.
  if (trackIndex && isEmpty && !isBase) {
    items.push_back(removeButton(state, *trackIndex, laneIdentity, A11y::Action::removeEmptyVideoLane));
  }
  if (showAdd) items.push_back(addButton("Add Video Lane", [&state] { state.addVideoTrack(); }));
  return items;
}

std::vector<Item> TimelineLaneControls::audioLaneControls(ViziState& state, int lane, std::optional<int> trackIndex,
                                                          bool isEmpty, bool showAdd) {
  const A11y::LaneIdentity identity = A11y::AudioLane{lane};
  std::vector<Item> items;
  items.push_back({Role::heading, A11y::laneIdentityLabel(identity), {}, TimelinePalette::white(0.4), {}});
  if (trackIndex && !isEmpty) {
    const int track = *trackIndex;
    items.push_back(muteButton(state, track, identity, false));
    const bool soloed = state.trackIsSoloed(track);
    items.push_back(laneButton(Role::solo, A11y::audioLaneSoloAction(soloed), identity, "headphones",
                               toggleColor(soloed), [&state, track] { state.toggleTrackSolo(track); }));
  }
  // Audio has no base lane to protect, so being empty and having a track is enough.
  if (trackIndex && isEmpty) items.push_back(removeButton(state, *trackIndex, identity, A11y::Action::removeEmptyAudioLane));
  if (showAdd) items.push_back(addButton("Add Audio Lane", [&state] { state.addAudioTrack(); }));
  return items;
}

}  // namespace tamrin
