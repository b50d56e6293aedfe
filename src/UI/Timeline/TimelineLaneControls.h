#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UI/DesignSystem/Theme.h"
#include "UI/EditorControlA11y.h"

namespace tamrin {

class ViziState;

// The header row of a lane: its heading, then the mute and hide (video) or solo (audio) pair
// when the lane has clips, the remove button of an empty lane that may go, and the add button on
// the bottom lane of each kind. Rebuilt from the project every time; Qt-free.
struct TimelineLaneControls {
  enum class Role { heading, mute, hide, solo, remove, add };

  struct Item {
    Role role = Role::heading;
    // The heading's text, or a button's accessibility label and tooltip.
    std::string text;
    // The symbol of a button; empty for the heading.
    std::string symbol;
    ChromeColor color;
    std::function<void()> press;
  };

  static std::vector<Item> videoLaneControls(ViziState& state, std::optional<int> trackIndex, bool isBase,
                                             const EditorControlA11y::LaneIdentity& laneIdentity, bool isEmpty,
                                             bool showAdd);
  static std::vector<Item> audioLaneControls(ViziState& state, int lane, std::optional<int> trackIndex, bool isEmpty,
                                             bool showAdd);
};

}  // namespace tamrin
