#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

#include "Editor/EditorTypes.h"
#include "Engine/History/RecentEntry.h"
#include "Platform/Observation/Subscription.h"
#include "UI/ShortcutHelp/KeyboardShortcutsView.h"

#include <QMessageBox>
class QPushButton;
class QScrollArea;

namespace tamrin {


class RecentRow;
class ShortcutHelpController;
class ViziState;

// The start screen: the product's identity, New / Open… / Close, and a grid of the recent
// projects, each probing in the background whether its file is still there. Opening a recent
// project that is gone keeps the sheet open with the failure in its own alert; every other path
// closes it through `onClose`. It presents the keyboard-shortcut reference itself while shown.
// GUI thread only.
class ProjectLibraryView : public QDialog {
  Q_OBJECT

 public:
  ProjectLibraryView(ViziState& state, std::function<void()> onClose, QWidget* parent = nullptr,
                     ShortcutHelpController* shortcutHelp = nullptr);
  ~ProjectLibraryView() override;

  int probeGeneration() const { return probeGeneration_; }
  const std::optional<PresentedError>& openError() const { return openError_; }
  QMessageBox* openErrorAlert() const { return alert_; }
  // The rows made so far (those that came into view), in grid order.
  std::vector<RecentRow*> rows() const;
  QWidget* emptyState() const { return empty_; }
  QPushButton& newButton() const { return *new_; }
  QPushButton& openButton() const { return *open_; }
  QPushButton& closeButton() const { return *close_; }
  KeyboardShortcutsView* shortcutSheet() const { return shortcutSheet_; }
  int columnCount() const;

  void activate(const RecentEntry& entry);
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void syncShortcutSheet();
  // Rows are made only for cells in view, and `rowsAhead` grid rows below it.
  void realizeVisibleCells(int rowsAhead = 1);
  // The grid's cells at their places: equal columns, each grid row as tall as its tallest row.
  void placeCells();
  std::vector<int> gridRowTops() const;

  ViziState& state_;
  std::function<void()> onClose_;
  ShortcutHelpController& shortcutHelp_;
  std::optional<PresentedError> openError_;
  int probeGeneration_ = 0;
  QPushButton* new_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* close_ = nullptr;
  QWidget* empty_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* gridHost_ = nullptr;
  std::vector<platform::UUID> order_;
  struct Cell {
    RecentEntry entry;
    RecentRow* row = nullptr;  // once made
  };
  std::map<platform::UUID, Cell> cells_;
  QPointer<QMessageBox> alert_;
  QPointer<KeyboardShortcutsView> shortcutSheet_;
  std::vector<platform::Subscription> subscriptions_;
};

}  // namespace tamrin
