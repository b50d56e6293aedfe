#pragma once

#include <vector>

#include "UI/Menus/MenuEntry.h"

namespace tamrin {

class ViziState;

// The editor's commands that are not about clips: timeline zoom, the safe-zone guides and the
// progress bar (added to the View menu), the export range ("Mark"), and the Help menu's keyboard
// shortcut sheet. Built anew on every refresh from the live editor state. Main actor.
class EditorViewMenuCommands {
 public:
  explicit EditorViewMenuCommands(ViziState& state) : state_(state) {}

  std::vector<MenuEntry> viewEntries();
  MenuDescription viewMenu();
  MenuDescription markMenu();
  MenuDescription helpMenu();

 private:
  ViziState& state_;
};

}  // namespace tamrin
