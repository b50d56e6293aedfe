/*
 * Builds the File and Edit menus as rows of title, key bindings, action and enabled flag. Each
 * menu function hands out a title and a build closure, and each call of that closure reads the
 * editor state anew, so titles and enablement hold for the moment of the build. Actions run later,
 * against the live state or through the window's routing callbacks. The closures keep references
 * to the state and to this object, so both must outlive the menus built from them.
 */
#include "UI/Menus/ApplicationMenuCommands.h"

#include <algorithm>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/Menus/OptionalCommand.h"

namespace tamrin {
namespace {

std::string fileText(std::string_view key) { return L10n::tr(key, {}, "File menu"); }
std::string editText(std::string_view key) { return L10n::tr(key, {}, "Edit menu"); }

// These menus are the application's, as a menu bar's are: their keys act in every window of it,
// the Settings window's too. A text field there still takes its own editing keys first.
std::vector<MenuEntry> inEveryWindow(std::vector<MenuEntry> entries) {
  // Marks the top-level rows and does not descend into submenus. The Open Recent rows have no keys
  // of their own, so they lose nothing by it.
  for (auto& entry : entries) entry.keysInEveryWindow = true;
  return entries;
}

// One non-empty track of any kind is enough; a project with no tracks, or with empty ones alone,
// gives false.
bool hasClip(const VideoProject& p) {
  return std::any_of(p.tracks.begin(), p.tracks.end(), [](const auto& t) { return !t.clips.empty(); });
}

}  // namespace

// The closure holds `this`, so the object must stay at its address while the description is in
// use.
MenuDescription ApplicationMenuCommands::fileMenu() {
  return {L10n::tr("File", {}, "File menu title"), [this] { return inEveryWindow(fileEntries()); }};
}

MenuDescription ApplicationMenuCommands::editMenu() {
  return {L10n::tr("Edit", {}, "Edit menu title"), [this] { return inEveryWindow(editEntries()); }};
}

std::vector<MenuEntry> ApplicationMenuCommands::openRecentEntries() {
  ViziState& s = state_;
  std::vector<MenuEntry> rows;
  if (s.recents().empty()) {
    // A disabled row without an action stands in for the list, and the early return leaves Clear
    // Menu out too.
    rows.push_back(MenuEntry::command(L10n::tr("No Recent Projects", {}, "Open Recent menu empty state"), {}, {}, false));
    return rows;
  }
  // Names come from documents: shown as they are, never translated.
  for (const auto& entry : s.recents()) {
    // `entry` is captured by value: the row still knows its document after the recents list has
    // changed or been cleared.
    rows.push_back(MenuEntry::command(entry.name, {}, [&s, entry] { s.openRecent(entry); }));
  }
  rows.push_back(MenuEntry::separator());
  rows.push_back(MenuEntry::command(L10n::tr("Clear Menu", {}, "Open Recent menu"), {}, [&s] { s.clearRecents(); }));
  return rows;
}

std::vector<MenuEntry> ApplicationMenuCommands::fileEntries() {
  // A closure that captures this local reference refers to the editor state itself, so the actions
  // stay valid after the function returns.
  ViziState& s = state_;
  const VideoProject& project = s.project();
  const bool clip = hasClip(project);
  const bool exporting = s.exportController().isExporting.value();
  const bool preflight = s.exportController().isPreparingMusicBedPreflight.value();
  // A still frame needs less than a movie: a project with one title and no clips can export a
  // frame, while Export Movie stays disabled.
  const bool frameContent = clip || !project.titles.empty() || !project.stickers.empty() || !project.captions.empty();
  const bool consolidating = TAMRIN_OPTIONAL_VALUE(s, o.isConsolidatingMedia(), false);
  auto& exporter = s.exportController();

  std::vector<MenuEntry> e;
  // The question about untitled work comes first; if it answers false, the current project stays
  // as it is.
  e.push_back(MenuEntry::command(fileText("New Project"), {"cmd+n"}, [&s] {
    if (s.mayLetUntitledWorkGo()) s.newProject();
  }));
  e.push_back(MenuEntry::command(fileText("Open Project…"), {"cmd+o"}, [&s] { s.presentOpenProjectPanel(); }));
  e.push_back(MenuEntry::submenu(fileText("Open Recent"), openRecentEntries()));
  e.push_back(MenuEntry::command(fileText("Save Project"), {"cmd+s"}, [&s] { s.saveProjectOrPrompt(); }));
  e.push_back(MenuEntry::command(fileText("Save Project As…"), {"cmd+shift+s"}, [&s] { s.presentSaveProjectPanel(); }));
  e.push_back(MenuEntry::separator());
  e.push_back(MenuEntry::command(fileText("Import Clips…"), {"cmd+i"}, TAMRIN_OPTIONAL_COMMAND(s, o.presentImportPanel())));
  // A running export and a running preflight each disable this row; Export Frame is held back by
  // the export alone.
  e.push_back(MenuEntry::command(fileText("Export Movie…"), {"cmd+e"},
                                 TAMRIN_OPTIONAL_COMMAND(exporter, o.presentExportPanel()), clip && !exporting && !preflight));
  e.push_back(MenuEntry::command(fileText("Export Frame…"), {"cmd+shift+e"},
                                 TAMRIN_OPTIONAL_COMMAND(exporter, o.presentFrameExportPanel()), frameContent && !exporting));
  e.push_back(MenuEntry::command(fileText("Add Music…"), {"cmd+shift+m"}, TAMRIN_OPTIONAL_COMMAND(s, o.presentMusicPanel())));
  e.push_back(MenuEntry::command(fileText("Add Audio Clip…"), {},
                                 TAMRIN_OPTIONAL_COMMAND(s, o.presentAudioPanel(std::nullopt))));
  e.push_back(MenuEntry::separator());
  e.push_back(MenuEntry::command(fileText("Relink Missing Media…"), {},
                                 TAMRIN_OPTIONAL_COMMAND(s, o.presentBatchRelinkPanel())));
  e.push_back(MenuEntry::command(fileText("Consolidate Media into Store…"), {},
                                 TAMRIN_OPTIONAL_COMMAND(s, o.consolidateProjectMedia()), clip && !consolidating));
  // Calling an empty `std::function` throws, so the row exists only with a callback. Its separator
  // is added here as well, so the menu does not end in a bare line.
  if (routing_.quit) {
    e.push_back(MenuEntry::separator());
    e.push_back(MenuEntry::command(fileText("Quit"), {"cmd+q"}, [this] { routing_.quit(); }));
  }
  return e;
}

std::vector<MenuEntry> ApplicationMenuCommands::editEntries() {
  ViziState& s = state_;
  // The closure stores the pointer, not the text, so pass string literals, which live as long as
  // the program.
  auto send = [this](const char* action) { return [this, action] { routing_.sendAction(action); }; };
  std::vector<MenuEntry> e;
  // `canUndo` is read at build time, so the row is right only as long as a change in the history
  // leads to a rebuild.
  e.push_back(MenuEntry::command(editText("Undo"), {"cmd+z"}, [&s] { s.undo(); }, s.canUndo()));
  e.push_back(MenuEntry::command(editText("Redo"), {"cmd+shift+z"}, [&s] { s.redo(); }, s.canRedo()));
  e.push_back(MenuEntry::command(editText("Cut"), {"cmd+x"}, send("cut")));
  e.push_back(MenuEntry::command(editText("Copy"), {"cmd+c"}, send("copy")));
  e.push_back(MenuEntry::command(editText("Paste"), {"cmd+v"}, send("paste")));
  // No key is shown here because the Clip menu's Ripple Delete holds the "delete" binding.
  e.push_back(MenuEntry::command(editText("Delete"), {}, [this] { routing_.deleteOrForwardToTextField(); }));
  e.push_back(MenuEntry::separator());
  e.push_back(MenuEntry::command(editText("Select All Clips"), {"cmd+a"}, [this] { routing_.selectAllOrForwardToTextField(); }));
  if (routing_.showSettings) {
    e.push_back(MenuEntry::separator());
    e.push_back(MenuEntry::command(editText("Settings…"), {"cmd+,"}, [this] { routing_.showSettings(); }));
  }
  return e;
}

}  // namespace tamrin
