#pragma once

#include <QMainWindow>

#include <memory>

#include "Platform/Observation/Subscription.h"

class QStackedWidget;

namespace tamrin {

class KeyboardShortcutsView;
class ViziState;

// The editor's one main window ("Velka Video", 1500 × 950 by default, inside a smaller screen).
// It holds the menu bar, a single slot for the editor content, and supplies the editor state's
// file panels as `QFileDialog`s; the keyboard-shortcut sheet opens over it while the shared flag
// is set. Main thread; it must not outlive the editor state.
class TamrinMainWindow final : public QMainWindow {
 public:
  static constexpr int defaultWidth = 1500;
  static constexpr int defaultHeight = 950;

  explicit TamrinMainWindow(ViziState& state, QWidget* parent = nullptr);
  ~TamrinMainWindow() override;

  // Where a window framed by `frame` opens on a screen whose free area is `available`: where it
  // is when the area holds it whole (an empty area holds anything), else as much of it as fits,
  // centred in the area.
  static QRect keptInside(const QRect& frame, const QRect& available);

  // Places the editor content, replacing what the slot held (the window keeps ownership).
  void setEditorContent(QWidget* content);
  QWidget* editorContent() const;

  // The shortcut sheet (the window's own, or the one its content presents) once made, else null.
  KeyboardShortcutsView* shortcutSheet() const;
  // Editor content whose property of this name is true presents the shortcut sheet itself (it
  // keeps it from covering its own sheets); the window then leaves it alone.
  static constexpr const char* contentPresentsShortcutSheet = "tamrinPresentsShortcutSheet";
  // Panels run through Qt's own dialogs, so tests and every desktop see the same one.
  static constexpr bool nativePanels = false;
  // The question asked before untitled work is closed with the window or replaced.
  static constexpr const char* saveChangesAlertName = "saveChangesAlert";

 protected:
  // Closing the window (Quit closes every window) with untitled work asks first: Save opens the
  // save panel, Don't Save writes nothing, Cancel keeps the editor open.
  void closeEvent(QCloseEvent* event) override;
  // The first showing keeps the window, its frame too where the platform knows it, on its screen.
  void showEvent(QShowEvent* event) override;

 private:
  // The question before untitled work goes (closing, New, Open, a recent or handed-over
  // document): Save opens the save panel, Don't Save writes nothing; true to go on.
  bool askAboutUntitledWork();

  void presentShortcutSheet();

  ViziState& state_;
  QStackedWidget* slot_ = nullptr;
  KeyboardShortcutsView* sheet_ = nullptr;
  platform::Subscription shortcutHelp_;
  bool placed_ = false;
};

}  // namespace tamrin
