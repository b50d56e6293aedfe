#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "UI/Menus/ApplicationMenuCommands.h"
#include "UI/Menus/EditorClipMenuCommands.h"
#include "UI/Menus/EditorViewMenuCommands.h"
#include "UI/Menus/MenuBarBinder.h"

class QMenuBar;

namespace tamrin {

// The editor window's menu bar: File, Edit, Clip, View, Mark and Help, bound to the editor state
// and refreshed whenever it announces a change. Main thread; must not outlive the state.
class EditorMenuBar {
 public:
  EditorMenuBar(QMenuBar* bar, ViziState& state, ApplicationMenuCommands::Routing routing);

  MenuBarBinder& binder() { return binder_; }
  // Rows the Help menu ends with (after a separator), built on every refresh; none by default.
  void setHelpMenuTail(std::function<std::vector<MenuEntry>()> tail) { helpTail_ = std::move(tail); }

 private:
  MenuDescription helpMenuWithTail();

  ApplicationMenuCommands application_;
  EditorClipMenuCommands clip_;
  EditorViewMenuCommands view_;
  std::function<std::vector<MenuEntry>()> helpTail_;
  MenuBarBinder binder_;
};

}  // namespace tamrin
