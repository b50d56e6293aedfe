#pragma once

#include <memory>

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

 private:
  ApplicationMenuCommands application_;
  EditorClipMenuCommands clip_;
  EditorViewMenuCommands view_;
  MenuBarBinder binder_;
};

}  // namespace tamrin
