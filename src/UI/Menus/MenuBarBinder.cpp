/*
 * Turns menu descriptions into Qt menus and keeps them current. A change announcement queues one
 * refresh, however many follow; opening a menu or pressing a key carries out a waiting refresh at
 * once. A refresh rebuilds the rows and compares their shape with the last one: the same shape
 * updates the actions in place, a different one clears and refills the menu. What an action runs
 * is kept in `actions_`, which must be in step with the live `QAction`s.
 */
#include "UI/Menus/MenuBarBinder.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

#include "Playback/ObservableObject.h"
#include "UI/ShortcutCatalog.h"

namespace tamrin {
namespace {

// What decides whether a menu can be updated in place: kinds, bindings and nesting.
std::string shapeOf(const std::vector<MenuEntry>& entries) {
  // Titles, enablement and check marks are left out because `update` can set them. "Undo" turning
  // disabled keeps the shape, while one more recent project adds a row and changes it.
  std::string shape;
  for (const auto& entry : entries) {
    shape += static_cast<char>('0' + static_cast<int>(entry.kind));
    for (const auto& binding : entry.bindings) shape += binding + ",";
    if (entry.kind == MenuEntry::Kind::submenu) shape += "(" + shapeOf(entry.children) + ")";
    shape += ";";
  }
  return shape;
}

}  // namespace

MenuBarBinder::MenuBarBinder(QMenuBar* bar, QObject* parent) : QObject(parent), bar_(bar) {
  // A filter on the application sees the events of all its main-thread objects, so keys pressed in
  // any window are noticed. The application object must exist by now.
  QCoreApplication::instance()->installEventFilter(this);
}

MenuBarBinder::~MenuBarBinder() {
  *alive_ = false;
  // Dropped first, so no announcement can queue a refresh during destruction. The application may
  // already be gone, hence the null check below.
  subscriptions_.clear();
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

QMenu* MenuBarBinder::addMenu(MenuDescription description) {
  QMenu* menu = bar_->addMenu(plainMenuText(description.title));
  connect(menu, &QMenu::aboutToShow, this, [this] {
    if (refreshPending_) refreshNow();
  });
  // The rows must be built before `description` is moved into the list.
  const auto entries = description.build();
  populate(menu, entries);
  menus_.push_back({std::move(description), menu, shapeOf(entries)});
  return menu;
}

void MenuBarBinder::observe(ObjectWillChange& changes) {
  subscriptions_.push_back(changes.subscribe([this] { postRefresh(); }));
}

void MenuBarBinder::postRefresh() {
  // Ten announcements in a row cost one refresh.
  if (refreshPending_) return;
  refreshPending_ = true;
  std::weak_ptr<bool> alive = alive_;
  QMetaObject::invokeMethod(
      this,
      [this, alive] {
        // Opening a menu or pressing a key may have refreshed already; the flag is then clear and
        // this call does nothing.
        if (alive.lock() && refreshPending_) refreshNow();
      },
      Qt::QueuedConnection);
}

void MenuBarBinder::refreshNow() {
  // Cleared before building, so a change announced during the build queues another refresh.
  refreshPending_ = false;
  ++refreshCount_;
  for (auto& bound : menus_) {
    const auto entries = bound.description.build();
    std::string shape = shapeOf(entries);
    if (shape == bound.shape) {
      update(bound.menu, entries);
    } else {
      // Must come before `clear`, which deletes the actions that `forget` still has to walk
      // through.
      forget(bound.menu);
      bound.menu->clear();
      populate(bound.menu, entries);
      bound.shape = std::move(shape);
    }
  }
}

bool MenuBarBinder::eventFilter(QObject* watched, QEvent* event) {
  // Qt sends this event before it matches shortcuts, so the key meets current enablement and
  // bindings. The event itself is passed on.
  if (event->type() == QEvent::ShortcutOverride && refreshPending_) refreshNow();
  return QObject::eventFilter(watched, event);
}

QList<QKeySequence> MenuBarBinder::keySequences(const std::string& binding) {
  QList<QKeySequence> keys;
  if (binding == "delete") return {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)};
  // A binding the catalog does not know adds no key, and the row can still be clicked.
  if (const auto text = ShortcutCatalog::portableKeySequence(binding)) {
    keys.push_back(QKeySequence::fromString(QString::fromStdString(*text), QKeySequence::PortableText));
  }
  // Most layouts type "=" and "+" on one key; either zooms in.
  if (binding == "cmd+=") keys.push_back(QKeySequence(Qt::CTRL | Qt::Key_Plus));
  return keys;
}

QString MenuBarBinder::plainMenuText(const std::string& title) {
  QString text = QString::fromStdString(title);
  // Qt reads a single "&" as a mnemonic mark: "Cut & Copy" becomes "Cut && Copy", which shows one
  // "&".
  text.replace(QLatin1Char('&'), QLatin1String("&&"));
  return text;
}

void MenuBarBinder::configure(QAction* action, const MenuEntry& entry) {
  const QString text = plainMenuText(entry.title);
  if (action->text() != text) action->setText(text);
  if (action->isEnabled() != entry.enabled) action->setEnabled(entry.enabled);
  if (entry.kind == MenuEntry::Kind::choice && action->isChecked() != entry.checked) action->setChecked(entry.checked);
  // Replaced even when the title is unchanged, since the new closure may hold other values, such
  // as another recent document.
  actions_[action] = entry.action;
}

void MenuBarBinder::populate(QMenu* menu, const std::vector<MenuEntry>& entries) {
  // One exclusive group per menu, made at the first choice row, so checking one row unchecks the
  // others. Submenus get their own through the recursion.
  QActionGroup* group = nullptr;
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case MenuEntry::Kind::separator:
        menu->addSeparator();
        break;
      case MenuEntry::Kind::submenu: {
        QMenu* sub = menu->addMenu(plainMenuText(entry.title));
        populate(sub, entry.children);
        break;
      }
      case MenuEntry::Kind::command:
      case MenuEntry::Kind::choice: {
        QAction* action = menu->addAction(QString());
        QList<QKeySequence> keys;
        for (const auto& binding : entry.bindings) keys += keySequences(binding);
        if (!keys.isEmpty()) action->setShortcuts(keys);
        if (entry.keysInEveryWindow) action->setShortcutContext(Qt::ApplicationShortcut);
        if (entry.kind == MenuEntry::Kind::choice) {
          if (!group) group = new QActionGroup(menu);
          action->setCheckable(true);
          group->addAction(action);
        }
        configure(action, entry);
        connect(action, &QAction::triggered, this, [this, action] {
          // Looked up when triggered, so an update in place changes what runs without a new
          // connection.
          const auto it = actions_.find(action);
          if (it == actions_.end() || !it->second) return;
          // A copy: the action may rebuild this very menu.
          const auto run = it->second;
          run();
        });
        break;
      }
    }
  }
}

void MenuBarBinder::update(QMenu* menu, const std::vector<MenuEntry>& entries) {
  const auto actions = menu->actions();
  qsizetype index = 0;
  for (const auto& entry : entries) {
    // Rows and actions are paired by position, which relies on equal shapes; separators take a
    // position too.
    if (index >= actions.size()) return;
    QAction* action = actions[index++];
    if (entry.kind == MenuEntry::Kind::separator) continue;
    if (entry.kind == MenuEntry::Kind::submenu) {
      const QString text = plainMenuText(entry.title);
      if (action->text() != text) action->setText(text);
      if (action->menu()) update(action->menu(), entry.children);
      continue;
    }
    configure(action, entry);
  }
}

void MenuBarBinder::forget(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    if (QMenu* sub = action->menu()) {
      // Nested rows are forgotten first, while their submenu still exists.
      forget(sub);
      // `clear` drops the submenu's entry but not the submenu it made: it goes with its rows.
      sub->deleteLater();
    }
    actions_.erase(action);
  }
}

}  // namespace tamrin
