#pragma once

#include <functional>
#include <vector>

#include "UI/Menus/MenuEntry.h"

namespace tamrin {

class ViziState;

// The File and Edit menus of the editor window. The Edit menu's clipboard items and its Delete
// and Select All go to the focused text widget first; `Routing` is how the window does that.
class ApplicationMenuCommands {
 public:
  struct Routing {
    // Sends a standard edit action ("cut", "copy", "paste") to the focused widget.
    std::function<void(const char* action)> sendAction;
    std::function<void()> deleteOrForwardToTextField;
    std::function<void()> selectAllOrForwardToTextField;
    // Opens the Settings window; without one the Edit menu has no Settings item.
    std::function<void()> showSettings;
    // Closes every window and ends the application; without one the File menu has no Quit item.
    std::function<void()> quit;
  };

  ApplicationMenuCommands(ViziState& state, Routing routing) : state_(state), routing_(std::move(routing)) {}

  MenuDescription fileMenu();
  MenuDescription editMenu();
  std::vector<MenuEntry> fileEntries();
  std::vector<MenuEntry> editEntries();
  std::vector<MenuEntry> openRecentEntries();

 private:
  ViziState& state_;
  Routing routing_;
};

}  // namespace tamrin
