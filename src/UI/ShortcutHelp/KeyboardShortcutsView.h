#pragma once

#include <QDialog>

#include "Platform/Observation/Subscription.h"

namespace tamrin {

class ShortcutHelpController;

// The keyboard-shortcut sheet: the whole shortcut catalogue as cards, two to a row, rebuilt from
// the catalogue each time it is shown (so it follows the current language). It edits nothing;
// "Done", Escape and closing the window clear the controller's `isOpen`.
class KeyboardShortcutsView final : public QDialog {
 public:
  explicit KeyboardShortcutsView(ShortcutHelpController& shortcuts, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void rebuild();

  ShortcutHelpController& shortcuts_;
  QWidget* grid_ = nullptr;
};

}  // namespace tamrin
