/*
 * Checks the shortcut catalog through its static functions: the shape of the group table, the
 * tooltip text of a binding, the German lookups, and the conversions to a display form and to a
 * toolkit key sequence. The set from declaredBindings() is fed back into helpText() and
 * portableKeySequence(), so a binding added to the catalog has to work in both. The totals are
 * pinned, so a new entry or binding means changing the expected counts too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "UI/ShortcutCatalog.h"

using namespace tamrin;

namespace {

TEST(ShortcutCatalog, HoldsNineGroupsOf53EntriesAnd65DistinctBindings) {
  const auto groups = ShortcutCatalog::groups();
  ASSERT_EQ(groups.size(), 9u);
  std::size_t entries = 0;
  std::size_t bindings = 0;
  for (const auto& group : groups) {
    // The set starts empty for each group: an id may not repeat inside a group, while a repeat in
    // another group would pass.
    std::set<std::string> ids;
    for (const auto& entry : group.entries) {
      EXPECT_TRUE(ids.insert(entry.id).second) << entry.id;
      // The unit separator keeps the two halves apart, so entries in one group may share their
      // keys or their action, but not both.
      EXPECT_EQ(entry.id, entry.keys + '\x1f' + entry.action);
      bindings += entry.bindings.size();
    }
    entries += group.entries.size();
  }
  EXPECT_EQ(entries, 53u);
  EXPECT_EQ(bindings, 65u);
  const auto declared = ShortcutCatalog::declaredBindings();
  EXPECT_EQ(declared.size(), 65u);
  // Lookup is case-sensitive; only the lower-case spelling is a binding.
  EXPECT_FALSE(declared.count("Cmd+B"));
  EXPECT_TRUE(declared.count("cmd+b"));
  // Every declared binding yields a tooltip, since none is shared.
  for (const auto& binding : declared) EXPECT_TRUE(ShortcutCatalog::helpText(binding).has_value()) << binding;
  EXPECT_EQ(groups.front().title, "Transport");
  EXPECT_EQ(groups.front().entries.front().keys, "Space");
  // Stored keys stay as written.
  EXPECT_EQ(groups[1].entries[3].keys, "⇧⌘S");
  EXPECT_EQ(groups[8].entries[0].keys, "⌘= / ⌘\u2212");
}

TEST(ShortcutCatalog, HelpTextUsesTheDisplayForm) {
  struct Case {
    const char* binding;
    std::optional<std::string> text;
  };
  // A binding is matched as spelled, so "cmd+shift+s" has a text and "shift+cmd+s" has none. "j"
  // and "l" belong to one entry and give the same text. In the display form cmd becomes Ctrl and
  // control becomes Meta.
  const Case cases[] = {
      {"cmd+b", "Split at Playhead (Ctrl+B)"},
      {"delete", "Ripple Delete (Delete key)"},
      {"j", "Shuttle reverse, pause, or forward (J / K / L)"},
      {"l", "Shuttle reverse, pause, or forward (J / K / L)"},
      {"cmd+shift+s", "Save Project As… (Ctrl+Shift+S)"},
      {"option+control+m", "Clear All Markers (Meta+Alt+M)"},
      {"cmd+control+s", "Stabilize Clip (Meta+Ctrl+S)"},
      {"cmd+-", "Zoom the timeline in or out (Ctrl+= / Ctrl+\u2212)"},
      {"cmd+]", "Select the next or previous clip (Ctrl+] / Ctrl+[)"},
      {"space", "Play / Pause (Space)"},
      {"Cmd+B", std::nullopt},
      {"shift+cmd+s", std::nullopt},
      {"", std::nullopt},
      {"cmd+q", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutCatalog::helpText(c.binding), c.text) << c.binding;
}

TEST(ShortcutCatalog, GermanTextsAndKeyNames) {
  EXPECT_EQ(ShortcutCatalog::helpText("cmd+b", "de"), "Am Abspielkopf teilen (Strg+B)");
  EXPECT_EQ(ShortcutCatalog::helpText("delete", "de"), "Löschen und Lücke schließen (Entf-Taste)");
  const auto groups = ShortcutCatalog::groups("de");
  EXPECT_EQ(groups.front().title, "Wiedergabe");
  EXPECT_EQ(groups.front().entries.front().keys, "Leertaste");
  // A language without a folder reads the current language.
  EXPECT_EQ(ShortcutCatalog::helpText("cmd+b", "xx"), "Split at Playhead (Ctrl+B)");
}

TEST(ShortcutCatalog, DisplayFormAndToolkitSequences) {
  // Modifiers come out joined by plus signs, with ⌃ as Meta and ⌘ as Ctrl; arrows and the
  // separating slashes pass through unchanged.
  EXPECT_EQ(ShortcutCatalog::displayKeys("⌃⌥⇧⌘K"), "Meta+Ctrl+Alt+Shift+K");
  EXPECT_EQ(ShortcutCatalog::displayKeys("⌥K / ⌥V / ⌥O"), "Alt+K / Alt+V / Alt+O");
  EXPECT_EQ(ShortcutCatalog::displayKeys("← / →"), "← / →");
  struct Case {
    const char* binding;
    std::optional<std::string> sequence;
  };
  const Case cases[] = {{"cmd+shift+s", "Ctrl+Shift+S"}, {"option+control+m", "Meta+Alt+M"}, {"delete", "Del"},
                        {"space", "Space"},             {"cmd+]", "Ctrl+]"},            {"cmd+-", "Ctrl+-"},
                        {"cmd+cmd+s", std::nullopt},    {"super+s", std::nullopt},       {"cmd+", std::nullopt},
                        {"", std::nullopt}};
  // A repeated modifier, an unknown one, or a missing key after the last plus yields no sequence,
  // while the minus in "cmd+-" counts as a key.
  for (const auto& c : cases) EXPECT_EQ(ShortcutCatalog::portableKeySequence(c.binding), c.sequence) << c.binding;
  for (const auto& binding : ShortcutCatalog::declaredBindings()) {
    EXPECT_TRUE(ShortcutCatalog::portableKeySequence(binding).has_value()) << binding;
  }
}

}  // namespace
