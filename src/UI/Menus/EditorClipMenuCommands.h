#pragma once

#include <vector>

#include "UI/Menus/MenuEntry.h"

namespace tamrin {

class ViziState;

// The "Clip" menu: transport, cutting and the timeline modes, selection, clipboard and style,
// transitions, audio and tracks, keyframes, markers, titles, analysis, reels and beats, in
// thirteen groups. It keeps no state: every build reads the editor state for titles and
// enablement, and every action calls the editor state or one of its controllers. Main actor.
class EditorClipMenuCommands {
 public:
  explicit EditorClipMenuCommands(ViziState& state) : state_(state) {}

  MenuDescription menu();
  std::vector<MenuEntry> entries();

 private:
  ViziState& state_;
};

}  // namespace tamrin
