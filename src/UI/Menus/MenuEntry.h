#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tamrin {

// One row of a menu as the commands describe it when the menu is built: its title for the state
// of that moment, its keys as canonical bindings ("cmd+shift+b"), whether it can be chosen, and
// the action, which reads the live state when it runs. Qt-free, so the commands are testable
// without a window; `MenuBarBinder` turns rows into actions.
struct MenuEntry {
  enum class Kind {
    command,
    separator,
    submenu,  // `children`; a picker is a submenu of `choice` rows
    choice,   // a checkable row of a picker
  };

  Kind kind = Kind::command;
  std::string title;
  std::vector<std::string> bindings;
  bool enabled = true;
  bool checked = false;
  // Its keys act in every window of the application, not only in the menu bar's own (a sheet of
  // its own, such as the start screen, is a window apart here).
  bool keysInEveryWindow = false;
  std::function<void()> action;
  std::vector<MenuEntry> children;

  static MenuEntry command(std::string title, std::vector<std::string> bindings, std::function<void()> action,
                           bool enabled = true) {
    MenuEntry entry;
    entry.title = std::move(title);
    entry.bindings = std::move(bindings);
    entry.action = std::move(action);
    // A command that is not in this build cannot be chosen.
    entry.enabled = enabled && static_cast<bool>(entry.action);
    return entry;
  }
  static MenuEntry separator() {
    MenuEntry entry;
    entry.kind = Kind::separator;
    return entry;
  }
  static MenuEntry submenu(std::string title, std::vector<MenuEntry> children) {
    MenuEntry entry;
    entry.kind = Kind::submenu;
    entry.title = std::move(title);
    entry.children = std::move(children);
    return entry;
  }
  static MenuEntry choice(std::string title, bool checked, std::function<void()> action) {
    MenuEntry entry = command(std::move(title), {}, std::move(action));
    entry.kind = Kind::choice;
    entry.checked = checked;
    return entry;
  }
};

// A top-level menu of the menu bar: its title and its rows, built anew on every refresh.
struct MenuDescription {
  std::string title;
  std::function<std::vector<MenuEntry>()> build;
};

}  // namespace tamrin
