#pragma once

#include <QObject>

class QWidget;

namespace tamrin {

// Keys and edit actions reach a focused text widget before the editor's commands: a person
// typing in a field expects Space, J, K, L, the arrows, Del, I and O to type, and Cut, Copy,
// Paste, Delete and Select All to act on the text.
namespace TextFocusRouting {

// A line edit, a text edit, a plain-text edit or a spin box (or the line edit inside one).
bool isTextWidget(const QWidget* widget);

// Sends a standard edit action ("cut", "copy", "paste", "selectAll", "deleteBackward") to the
// widget, or to the nearest of its ancestors that has it as a slot. False when none takes it.
bool sendAction(QWidget* focus, const char* action);

// An application-wide filter: while a text widget has the focus, a key press without Ctrl, Alt or
// Meta is the widget's, not a menu shortcut's.
class BareKeysToTextWidgets final : public QObject {
 public:
  explicit BareKeysToTextWidgets(QObject* parent = nullptr);
  ~BareKeysToTextWidgets() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace TextFocusRouting

}  // namespace tamrin
