#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Observation/Subscription.h"
#include "UI/Menus/MenuEntry.h"

class QAction;
class QKeySequence;
class QMenu;
class QMenuBar;

namespace tamrin {

class ObjectWillChange;

// Binds menu descriptions to a menu bar's actions and keeps them current. A watched object
// announces a change before it writes it, so the refresh is posted: one per event-loop turn
// however many writes it saw. A pending refresh also runs before a menu opens and before a
// shortcut is dispatched, since Qt drops the shortcut of an action that is still disabled from an
// earlier state. Main thread.
class MenuBarBinder final : public QObject {
 public:
  explicit MenuBarBinder(QMenuBar* bar, QObject* parent = nullptr);
  ~MenuBarBinder() override;

  // Appends a top-level menu; its rows are built now and on every refresh.
  QMenu* addMenu(MenuDescription description);
  void observe(ObjectWillChange& changes);

  void refreshNow();
  bool refreshPending() const { return refreshPending_; }
  std::uint64_t refreshCount() const { return refreshCount_; }

  // The key sequences of a canonical binding: "delete" is Del and Backspace, zoom in also Ctrl++.
  static QList<QKeySequence> keySequences(const std::string& binding);
  // A title as plain text for a menu: '&' doubled, so it never becomes a mnemonic.
  static QString plainMenuText(const std::string& title);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Bound {
    MenuDescription description;
    QMenu* menu = nullptr;
    std::string shape;
  };
  void postRefresh();
  void populate(QMenu* menu, const std::vector<MenuEntry>& entries);
  void update(QMenu* menu, const std::vector<MenuEntry>& entries);
  void configure(QAction* action, const MenuEntry& entry);
  void forget(QMenu* menu);

  QMenuBar* bar_;
  std::vector<Bound> menus_;
  std::unordered_map<QAction*, std::function<void()>> actions_;
  std::vector<platform::Subscription> subscriptions_;
  bool refreshPending_ = false;
  std::uint64_t refreshCount_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tamrin
