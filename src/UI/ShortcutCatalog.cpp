/*
 * Holds the table of keyboard shortcuts and derives from it the translated list, the set of
 * bindings and the help texts. Each row carries two spellings of its keys: symbols for display,
 * such as ⇧⌘S, and plain bindings for lookup, such as cmd+shift+s. displayKeys turns the first
 * into words, portableKeySequence turns the second into a key sequence, and neither consults the
 * table. The two spellings are written by hand, so a changed shortcut must be changed in both.
 */
#include "UI/ShortcutCatalog.h"

#include <array>
#include <cctype>
#include <map>

#include "Localization/L10n.h"

namespace tamrin {

ShortcutEntry::ShortcutEntry(std::string keysText, std::string actionText, std::vector<std::string> bindingList)
    : keys(std::move(keysText)), action(std::move(actionText)), bindings(std::move(bindingList)) {
  // Uses the members, since the parameters have already been moved from. The separator is a
  // control character that the table's texts do not contain, so two different pairs cannot run
  // together into one id. groups passes translated texts, so an id can differ between languages.
  id = keys + '\x1f' + action;
}

namespace ShortcutCatalog {

namespace {

constexpr std::string_view kKeyNotation = "Shortcut key notation";
constexpr std::string_view kFileMenu = "File menu";
constexpr std::string_view kEditMenu = "Edit menu";
constexpr std::string_view kClipMenu = "Clip menu";
constexpr std::string_view kMarkMenu = "Mark menu";
constexpr std::string_view kViewMenu = "View menu";
constexpr std::string_view kShortcutAction = "Shortcut action";

// One line of the list. It may cover several keys, with one binding for each: "J / K / L" has j, k
// and l. The comment is the context handed to the translation along with the action.
struct Row {
  std::string_view keys;
  bool keysTranslated;
  std::string_view action;
  std::string_view comment;
  std::vector<std::string_view> bindings;
};

struct Group {
  std::string_view title;
  std::vector<Row> rows;
};

// Built on the first call and kept until the program ends, so the row pointer in helpText stays
// valid, as do the views, which point at string literals.
const std::vector<Group>& table() {
  static const std::vector<Group> groups{
      {"Transport",
       {
           {"Space", true, "Play / Pause", kClipMenu, {"space"}},
           {"J / K / L", false, "Shuttle reverse, pause, or forward", kShortcutAction, {"j", "k", "l"}},
           {"← / →", false, "Step one frame back or forward", kShortcutAction, {"left", "right"}},
       }},
      {"Project",
       {
           {"⌘N", false, "New Project", kFileMenu, {"cmd+n"}},
           {"⌘O", false, "Open Project…", kFileMenu, {"cmd+o"}},
           {"⌘S", false, "Save Project", kFileMenu, {"cmd+s"}},
           {"⇧⌘S", false, "Save Project As…", kFileMenu, {"cmd+shift+s"}},
           {"⌘I", false, "Import Clips…", kFileMenu, {"cmd+i"}},
           {"⌘E", false, "Export Movie…", kFileMenu, {"cmd+e"}},
           {"⇧⌘E", false, "Export Frame…", kFileMenu, {"cmd+shift+e"}},
           {"⇧⌘M", false, "Add Music…", kFileMenu, {"cmd+shift+m"}},
       }},
      {"Edit",
       {
           {"⌘Z", false, "Undo", kEditMenu, {"cmd+z"}},
           {"⇧⌘Z", false, "Redo", kEditMenu, {"cmd+shift+z"}},
           {"⌘X", false, "Cut", kEditMenu, {"cmd+x"}},
           {"⌘C", false, "Copy", kEditMenu, {"cmd+c"}},
           {"⌘V", false, "Paste", kEditMenu, {"cmd+v"}},
           {"⌘A", false, "Select All Clips", kEditMenu, {"cmd+a"}},
           {"Delete key", true, "Ripple Delete", kClipMenu, {"delete"}},
       }},
      {"Cutting",
       {
           {"⌘B", false, "Split at Playhead", kClipMenu, {"cmd+b"}},
           {"⌥⌘B", false, "Split All Lanes at Playhead", kClipMenu, {"cmd+option+b"}},
           {"⇧⌘B", false, "Toggle the blade tool", kShortcutAction, {"cmd+shift+b"}},
           {"⇧⌘N", false, "Toggle snapping", kShortcutAction, {"cmd+shift+n"}},
           {"⌘R", false, "Toggle ripple trims", kShortcutAction, {"cmd+r"}},
           {"I / O", false, "Mark in or out", kShortcutAction, {"i", "o"}},
           {"⌥I", false, "Clear In and Out", kMarkMenu, {"option+i"}},
       }},
      {"Clips",
       {
           {"⌘] / ⌘[", false, "Select the next or previous clip", kShortcutAction, {"cmd+]", "cmd+["}},
           {"⌥⌘C / ⌥⌘V", false, "Copy or paste a clip", kShortcutAction, {"cmd+option+c", "cmd+option+v"}},
           {"⌘D", false, "Duplicate Clip", kClipMenu, {"cmd+d"}},
           {"⌥⌘E", false, "Enable or disable a clip", kShortcutAction, {"cmd+option+e"}},
           {"⌘L", false, "Apply Look LUT…", kClipMenu, {"cmd+l"}},
           {"⌘T / ⇧⌘T", false, "Add or remove a transition", kShortcutAction, {"cmd+t", "cmd+shift+t"}},
           {"⌃⌘S", false, "Stabilize Clip", kClipMenu, {"cmd+control+s"}},
       }},
      {"Audio and Tracks",
       {
           {"⇧⌘D", false, "Detach Audio", kClipMenu, {"cmd+shift+d"}},
           {"⌥⌘M", false, "Mute Audio Track", kClipMenu, {"cmd+option+m"}},
           {"⌥⌘S", false, "Solo Audio Track", kClipMenu, {"cmd+option+s"}},
           {"⌥⌘P", false, "Make Picture-in-Picture", kClipMenu, {"cmd+option+p"}},
           {"⌥⌘N", false, "Add Video Track", kClipMenu, {"cmd+option+n"}},
           {"⌥⌘A", false, "Add Audio Track", kClipMenu, {"cmd+option+a"}},
       }},
      {"Keyframes and Markers",
       {
           {"⌥K / ⌥V / ⌥O", false, "Keyframe transform, volume, or opacity", kShortcutAction,
            {"option+k", "option+v", "option+o"}},
           {"⌥M", false, "Add Marker at Playhead", kClipMenu, {"option+m"}},
           {"⇧⌥M", false, "Remove Marker at Playhead", kClipMenu, {"shift+option+m"}},
           {"⌃⌥M", false, "Clear All Markers", kClipMenu, {"option+control+m"}},
           {"⌥. / ⌥,", false, "Next or previous marker", kShortcutAction, {"option+.", "option+,"}},
       }},
      {"Titles and Reels",
       {
           {"⌘Y", false, "Add Title", kClipMenu, {"cmd+y"}},
           {"⇧⌘Y", false, "Add Sticker…", kClipMenu, {"cmd+shift+y"}},
           {"⇧⌘C", false, "Generate Captions", kClipMenu, {"cmd+shift+c"}},
           {"⇧⌘G", false, "Generate Vizi", kClipMenu, {"cmd+shift+g"}},
           {"⌥⌘T", false, "Apply Template", kClipMenu, {"cmd+option+t"}},
           {"⌘K / ⌥⌘K", false, "Tap tempo, or detect it", kShortcutAction, {"cmd+k", "cmd+option+k"}},
           {"⇧⌘K", false, "Cut on Beats", kClipMenu, {"cmd+shift+k"}},
       }},
      {"View",
       {
           // The displayed minus is U+2212; its binding uses the ASCII hyphen-minus.
           {"⌘= / ⌘−", false, "Zoom the timeline in or out", kShortcutAction, {"cmd+=", "cmd+-"}},
           {"⌘0", false, "Zoom Timeline to Fit", kViewMenu, {"cmd+0"}},
           {"⌘/", false, "Show this list", kShortcutAction, {"cmd+/"}},
       }},
  };
  return groups;
}

std::string text(std::string_view key, std::optional<std::string_view> localeID, std::string_view comment) {
  return L10n::tr(L10n::DynamicKey(key), localeID, std::nullopt, comment);
}

// The modifier symbols, each with its key name and its place in the display order.
struct Modifier {
  // The order is the modifier's slot in the held array of displayKeys, so it must be unique and
  // below the size of kModifiers. The text is written in the array's own sequence, so both must be
  // kept in step.
  std::string_view symbol;
  std::string_view name;
  int order;
};
constexpr std::array<Modifier, 4> kModifiers{{
    {"⌃", "Meta", 0},
    {"⌘", "Ctrl", 1},
    {"⌥", "Alt", 2},
    {"⇧", "Shift", 3},
}};

}  // namespace

// Translates the whole table anew on each call and returns copies, so a list made for one locale
// is unaffected by a later call for another.
std::vector<ShortcutGroup> groups(std::optional<std::string_view> localeID) {
  std::vector<ShortcutGroup> result;
  result.reserve(table().size());
  for (const auto& group : table()) {
    ShortcutGroup out{text(group.title, localeID, "Shortcuts group"), {}};
    out.entries.reserve(group.rows.size());
    for (const auto& row : group.rows) {
      // Only keys spelled as words, such as "Space", are translated; symbols and letters are
      // copied as they stand.
      std::string keys = row.keysTranslated ? text(row.keys, localeID, kKeyNotation) : std::string(row.keys);
      out.entries.emplace_back(std::move(keys), text(row.action, localeID, row.comment),
                               std::vector<std::string>(row.bindings.begin(), row.bindings.end()));
    }
    result.push_back(std::move(out));
  }
  return result;
}

// A binding listed in several rows appears once here, while helpText gives no text for it.
std::set<std::string> declaredBindings() {
  std::set<std::string> bindings;
  for (const auto& group : table()) {
    for (const auto& row : group.rows) bindings.insert(row.bindings.begin(), row.bindings.end());
  }
  return bindings;
}

// Gives the action followed by all keys of its row, not just the one asked for: without
// translation, "cmd+[" yields "Select the next or previous clip (Ctrl+] / Ctrl+[)".
std::optional<std::string> helpText(std::string_view binding, std::optional<std::string_view> localeID) {
  const Row* found = nullptr;
  int matches = 0;
  for (const auto& group : table()) {
    for (const auto& row : group.rows) {
      for (const auto& candidate : row.bindings) {
        if (candidate == binding) {
          found = &row;
          ++matches;
          // Leaves only this row's bindings, so matches counts rows; the search goes on to find
          // out whether another row has the same binding.
          break;
        }
      }
    }
  }
  // Covers both an unknown binding and an ambiguous one; past this point found is set.
  if (matches != 1) return std::nullopt;
  const std::string keys = found->keysTranslated ? text(found->keys, localeID, kKeyNotation) : std::string(found->keys);
  return text(found->action, localeID, found->comment) + " (" + displayKeys(keys, localeID) + ")";
}

// Collects modifier symbols until another character comes, then writes their names in the fixed
// order before it. "⇧⌘Z" becomes "Ctrl+Shift+Z" when the names are untranslated, although Shift
// comes first in the input.
std::string displayKeys(std::string_view keys, std::optional<std::string_view> localeID) {
  std::string out;
  std::array<bool, kModifiers.size()> held{};
  bool anyHeld = false;
  auto flush = [&] {
    if (!anyHeld) return;
    for (const auto& modifier : kModifiers) {
      if (held[static_cast<std::size_t>(modifier.order)]) {
        out += text(modifier.name, localeID, "Shortcut modifier key");
        out += '+';
      }
    }
    // Starts the next key without modifiers: in "⌘T / ⇧⌘T" the Shift belongs to the second T only.
    held = {};
    anyHeld = false;
  };
  std::size_t i = 0;
  while (i < keys.size()) {
    bool matched = false;
    for (const auto& modifier : kModifiers) {
      if (keys.substr(i).starts_with(modifier.symbol)) {
        held[static_cast<std::size_t>(modifier.order)] = true;
        anyHeld = true;
        // A symbol takes several bytes in UTF-8, so the index moves past all of them.
        i += modifier.symbol.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    flush();
    // Copies one byte at a time; the bytes of a character such as ← follow one another unchanged,
    // as no modifier symbol can match in the middle of it.
    out += keys[i];
    ++i;
  }
  // Writes modifiers that end the text with no key after them: "⌘" alone gives "Ctrl+".
  flush();
  return out;
}

// Turns "option+control+m" into "Meta+Alt+M". Gives nothing for an empty binding, an unknown or
// repeated modifier, or a key outside the accepted set.
std::optional<std::string> portableKeySequence(std::string_view binding) {
  static const std::map<std::string_view, std::string_view> kModifierNames{
      {"cmd", "Ctrl"}, {"option", "Alt"}, {"shift", "Shift"}, {"control", "Meta"}};
  static const std::map<std::string_view, std::string_view> kKeyNames{
      {"space", "Space"}, {"left", "Left"}, {"right", "Right"}, {"delete", "Del"}};
  static const std::array<std::string_view, 4> kOrder{"Meta", "Ctrl", "Alt", "Shift"};
  if (binding.empty()) return std::nullopt;
  std::set<std::string_view> modifiers;
  std::string_view rest = binding;
  // The last token is the key; "+" itself is never a key of the catalogue.
  const auto lastPlus = rest.rfind('+');
  const std::string_view key = lastPlus == std::string_view::npos ? rest : rest.substr(lastPlus + 1);
  if (lastPlus != std::string_view::npos) {
    std::string_view head = rest.substr(0, lastPlus);
    while (!head.empty()) {
      const auto plus = head.find('+');
      // Without a further plus the count is npos, so the token is all that remains.
      const std::string_view token = head.substr(0, plus);
      const auto name = kModifierNames.find(token);
      // insert reports false for a modifier already present, so "cmd+cmd+s" is rejected just like
      // an unknown name.
      if (name == kModifierNames.end() || !modifiers.insert(name->second).second) return std::nullopt;
      head = plus == std::string_view::npos ? std::string_view{} : head.substr(plus + 1);
    }
  }
  std::string keyText;
  if (const auto named = kKeyNames.find(key); named != kKeyNames.end()) {
    keyText = named->second;
  } else if (key.size() == 1 && (std::islower(static_cast<unsigned char>(key[0])) ||
                                 std::isdigit(static_cast<unsigned char>(key[0])) ||
                                 std::string_view("][.,=-/").find(key[0]) != std::string_view::npos)) {
    // Only letters change here; digits and punctuation come back as they are. Bindings are
    // expected in lower case, so "cmd+S" never gets this far.
    keyText = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  } else {
    return std::nullopt;
  }
  std::string out;
  // Walks kOrder rather than the set, which would sort the names alphabetically and put Alt before
  // Ctrl.
  for (const auto& name : kOrder) {
    if (modifiers.count(name)) {
      out += name;
      out += '+';
    }
  }
  return out + keyText;
}

}  // namespace ShortcutCatalog

}  // namespace tamrin
