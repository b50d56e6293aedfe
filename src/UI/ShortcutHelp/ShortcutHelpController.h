#pragma once

#include "Platform/Observation/Published.h"

namespace tamrin {

// Whether the keyboard-shortcut sheet is shown: one flag for the whole process, set by the Help
// menu and cleared by the sheet's dismissal. Main thread.
class ShortcutHelpController {
 public:
  static ShortcutHelpController& shared() {
    static ShortcutHelpController controller;
    return controller;
  }

  platform::Published<bool> isOpen{false};

 private:
  ShortcutHelpController() = default;
};

}  // namespace tamrin
