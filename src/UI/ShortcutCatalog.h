#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

// One line of the shortcut list: the keys as written (modifier symbols ⌃ ⌥ ⇧ ⌘ before the key,
// several keys joined by " / "), the translated action, and the canonical bindings of the keys
// in the order of `keys` ("cmd+shift+s": modifiers in the order cmd, shift, option, control,
// then the key, all lower case).
struct ShortcutEntry {
  ShortcutEntry(std::string keys, std::string action, std::vector<std::string> bindings);

  std::string keys;
  std::string action;
  std::vector<std::string> bindings;
  // keys, U+001F, action.
  std::string id;

  bool operator==(const ShortcutEntry&) const = default;
};

struct ShortcutGroup {
  std::string title;
  std::vector<ShortcutEntry> entries;
  bool operator==(const ShortcutGroup&) const = default;
};

// The program's one written list of its keyboard shortcuts. It installs nothing: each shortcut
// belongs to the menu or view that owns the command; the list only describes them. Texts are
// looked up anew on every call (the current language, or the language folder `localeID` names).
namespace ShortcutCatalog {

std::vector<ShortcutGroup> groups(std::optional<std::string_view> localeID = std::nullopt);

// Every binding of every entry.
std::set<std::string> declaredBindings();

// "Split at Playhead (Ctrl+B)" for "cmd+b": the action of the one entry holding the binding
// (compared exactly) with its keys in display form; none when no entry or several hold it.
std::optional<std::string> helpText(std::string_view binding,
                                    std::optional<std::string_view> localeID = std::nullopt);

// The one display form of written keys on this platform: each modifier symbol becomes its key
// name and a "+" (⌘ → Ctrl+, ⌥ → Alt+, ⌃ → Meta+, ⇧ → Shift+), in the order the desktop's own
// menus show them (Meta, Ctrl, Alt, Shift); everything else is kept. "⇧⌘S" → "Ctrl+Shift+S".
// The key names are translated texts ("Strg+B" in German).
std::string displayKeys(std::string_view keys, std::optional<std::string_view> localeID = std::nullopt);

// A canonical binding as the portable key-sequence text of the toolkit ("cmd+shift+s" →
// "Ctrl+Shift+S", "delete" → "Del", "space" → "Space"); none for a text that is no binding.
std::optional<std::string> portableKeySequence(std::string_view binding);

}  // namespace ShortcutCatalog

}  // namespace tamrin
