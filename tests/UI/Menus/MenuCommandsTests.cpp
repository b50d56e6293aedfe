/*
 * Builds the application, clip and view menus over the fixture's editor state and checks their
 * titles, enabled flags, shortcuts and actions. The tests look an entry up by its exact title, run
 * its action where one is wanted, then read the state or build the menu again. A built menu is a
 * snapshot, so a test that changes the state asks for fresh entries before judging titles or
 * flags. Clipboard actions leave through the routing callback and are collected in a list, while
 * the shortcut help sheet is tracked through a shared controller that outlives each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Editor/EditorFixture.h"
#include "Engine/History/RecentsStore.h"
#include "Support/TempDir.h"
#include "UI/Menus/ApplicationMenuCommands.h"
#include "UI/Menus/EditorClipMenuCommands.h"
#include "UI/Menus/EditorViewMenuCommands.h"
#include "UI/ShortcutCatalog.h"
#include "UI/ShortcutHelp/ShortcutHelpController.h"

namespace tamrin::test {
namespace {

using Kind = MenuEntry::Kind;

// Returns a reference into the vector passed in, so a result taken from a temporary menu is good
// until the end of that full expression. A missing title records a failure without stopping the
// test and yields a static default entry, which keeps the caller's next read valid.
const MenuEntry& entryTitled(const std::vector<MenuEntry>& entries, const std::string& title) {
  for (const auto& entry : entries) {
    if (entry.title == title) return entry;
  }
  static const MenuEntry none;
  ADD_FAILURE() << "no entry " << title;
  return none;
}

// The assertion returns from this helper alone: after a disabled or missing entry the calling test
// carries on, and its later expectations fail as well.
void choose(const std::vector<MenuEntry>& entries, const std::string& title) {
  const auto& entry = entryTitled(entries, title);
  ASSERT_TRUE(entry.enabled && entry.action) << title;
  entry.action();
}

class MenuCommandsTest : public EditorFixture {
 protected:
  // Declared before the commands because their initialiser uses it. The callback touches the list
  // declared further down when an action runs, by which time the list has been constructed.
  ApplicationMenuCommands::Routing routing{[this](const char* a) { sent.push_back(a); }, [] {}, [] {}};
  ApplicationMenuCommands application{*state, routing};
  EditorClipMenuCommands clip{*state};
  EditorViewMenuCommands view{*state};
  std::vector<std::string> sent;
};

// Counts top-level entries, so the three children of the closing submenu are left out and that
// submenu is not among the 56 commands. Twelve separators make thirteen groups, provided none
// stands at the front or the end. An entry with several bindings still counts as one shortcut.
TEST_F(MenuCommandsTest, ClipMenuHasItsThirteenGroupsAndFortyFourShortcuts) {
  const auto entries = clip.entries();
  std::size_t buttons = 0, separators = 0, shortcuts = 0;
  for (const auto& entry : entries) {
    buttons += entry.kind == Kind::command;
    separators += entry.kind == Kind::separator;
    shortcuts += !entry.bindings.empty();
  }
  EXPECT_EQ(buttons, 56u);
  EXPECT_EQ(separators, 12u);
  EXPECT_EQ(shortcuts, 44u);
  EXPECT_NE(entries.front().kind, Kind::separator);
  ASSERT_EQ(entries.back().kind, Kind::submenu);
  EXPECT_EQ(entries.back().title, "Cut Interval");
  EXPECT_EQ(entries.back().children.size(), 3u);
}

// Every key the menus install is the catalogue's, once: a key bound twice fires neither action.
TEST_F(MenuCommandsTest, MenusInstallExactlyTheCatalogueKeysEachOnce) {
  std::map<std::string, int> uses;
  const std::vector<std::vector<MenuEntry>> menus = {application.fileEntries(), application.editEntries(),
                                                     clip.entries(),          view.viewEntries(),
                                                     view.markMenu().build(), view.helpMenu().build()};
  for (const auto& menu : menus) {
    for (const auto& entry : menu) {
      // Bindings are counted across all six menus together, so a key shared by a clip entry and a
      // view entry shows up as 2 here.
      for (const auto& binding : entry.bindings) ++uses[binding];
    }
  }
  std::set<std::string> installed;
  for (const auto& [binding, count] : uses) {
    EXPECT_EQ(count, 1) << binding;
    installed.insert(binding);
  }
  // Comparing whole sets catches both directions: a catalogue key that no menu installs, and a
  // menu key that the catalogue lacks.
  EXPECT_EQ(installed, ShortcutCatalog::declaredBindings());
}

TEST_F(MenuCommandsTest, ClipEntriesFollowTheSelection) {
  auto entries = clip.entries();
  for (const char* title : {"Disable Clip", "Add Cross-Dissolve", "Remove Transition", "Copy Clip", "Duplicate Clip",
                            "Make Picture-in-Picture", "Add Volume Keyframe at Playhead", "Remove Marker at Playhead"}) {
    EXPECT_FALSE(entryTitled(entries, title).enabled) << title;
  }
  // Unlike the entries above, this one is enabled before any project or selection is set by the
  // test.
  EXPECT_TRUE(entryTitled(entries, "Add Keyframe at Playhead").enabled);

  ThreeClips fixture;
  state->setProject(fixture.project);
  state->setSelectedClipIDs({fixture.videoA, fixture.videoB});
  // The entries built earlier describe the state before the selection. With two clips selected the
  // titles turn plural, so the singular ones would no longer be the right lookup.
  entries = clip.entries();
  EXPECT_TRUE(entryTitled(entries, "Add Cross-Dissolves").enabled);
  EXPECT_TRUE(entryTitled(entries, "Disable Selected Clips").enabled);
  choose(entries, "Disable Selected Clips");
  // The action flips the wording: once both clips are disabled, the same command offers to enable
  // them.
  EXPECT_TRUE(entryTitled(clip.entries(), "Enable Selected Clips").enabled);
}

TEST_F(MenuCommandsTest, ModeTogglesStateTheirValue) {
  struct Case {
    std::string off, on;
    std::function<bool()> value;
  };
  // Snapping starts on, so its getter is negated and its first title reads On. That lets one loop
  // expect false before the choice and true after it in all three cases.
  const Case cases[] = {{"Blade Tool: Off", "Blade Tool: On", [this] { return state->bladeMode(); }},
                        {"Snapping: On", "Snapping: Off", [this] { return !state->snapEnabled(); }},
                        {"Ripple Trims: Off", "Ripple Trims: On", [this] { return state->rippleEnabled(); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.off);
    EXPECT_FALSE(c.value());
    choose(clip.entries(), c.off);
    EXPECT_TRUE(c.value());
    // The result is dropped on purpose; the lookup itself fails the test if the new title is
    // absent.
    entryTitled(clip.entries(), c.on);
  }
}

// The selected clip sits alone on the second video track, so the next one is found by wrapping to
// the first track. The audio clip is there to be passed over.
TEST_F(MenuCommandsTest, SelectNextClipWrapsFromTheLastVideoTrackToTheFirst) {
  auto first = clipAt(sec(0), sec(2));
  auto overlay = clipAt(sec(1), sec(1));
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {first}), trackOf(VideoTrack::Kind::video, {overlay}),
                                 trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(4))})}));
  state->setSelectedClipID(overlay.id);
  choose(clip.entries(), "Select Next Clip");
  EXPECT_EQ(state->selectedClipID(), first.id);
}

TEST_F(MenuCommandsTest, ExportAndConsolidateNeedSomethingToWorkOn) {
  struct Case {
    std::string name;
    std::function<void(VideoProject&)> content;
    // The first pair of flags is what the case sets on the export controller; the second pair is
    // what the two export entries must then report.
    bool exporting, preflight;
    bool movie, frame;
  };
  // A title alone can give a frame but no movie. A running preflight holds back the movie and
  // leaves the frame available, whereas a running export disables both.
  const Case cases[] = {
      {"empty", [](VideoProject&) {}, false, false, false, false},
      {"title only", [](VideoProject& p) { p.titles.push_back(Title(platform::UUID::random(), "Title", sec(0), sec(3))); }, false, false, false, true},
      {"a clip", [](VideoProject& p) { p = ThreeClips().project; }, false, false, true, true},
      {"preflight", [](VideoProject& p) { p = ThreeClips().project; }, false, true, false, true},
      {"exporting", [](VideoProject& p) { p = ThreeClips().project; }, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoProject project;
    c.content(project);
    state->setProject(project);
    // Both flags are written in every round, so the values of one case cannot leak into the next,
    // and the menu is built after them.
    state->exportController().isExporting.set(c.exporting);
    state->exportController().isPreparingMusicBedPreflight.set(c.preflight);
    const auto entries = application.fileEntries();
    EXPECT_EQ(entryTitled(entries, "Export Movie…").enabled, c.movie);
    EXPECT_EQ(entryTitled(entries, "Export Frame…").enabled, c.frame);
    if (c.name == "empty") {
      EXPECT_FALSE(entryTitled(entries, "Consolidate Media into Store…").enabled);
    }
    if (c.name == "a clip") {
      EXPECT_TRUE(entryTitled(entries, "Consolidate Media into Store…").enabled);
      EXPECT_TRUE(entryTitled(entries, "Relink Missing Media…").enabled);
    }
  }
}

TEST_F(MenuCommandsTest, OpenRecentListsDocumentNamesAsTheyAreAndClearsTheFileAtOnce) {
  // The lambda returns the children by value, so the rows outlive the temporary menu they were
  // read from.
  auto openRecent = [this] { return entryTitled(application.fileEntries(), "Open Recent").children; };
  auto rows = openRecent();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "No Recent Projects");
  EXPECT_FALSE(rows[0].enabled);

  TempDir dir("menu-recents");
  const auto recentsFile = dir / "recents.json";
  // This replaces the state the fixture's command objects were built on, so the test makes its own
  // commands for the new one and does not call the lambda above again.
  state = std::make_unique<ViziState>(recentsFile, &clock);
  ApplicationMenuCommands commands(*state, routing);
  // The temporary stream closes at the end of this statement, so the project is on disk before it
  // is recorded as recent.
  std::ofstream(dir / "a.tamrin") << VideoProject().encodedData();
  state->recordRecent(dir / "a.tamrin", "a&b <b>c</b>");
  rows = entryTitled(commands.fileEntries(), "Open Recent").children;
  // The three rows are the project, a separator and Clear Menu.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "a&b <b>c</b>");
  EXPECT_EQ(rows[1].kind, Kind::separator);
  // Shows that recording reached the file; without it, the emptiness check after clearing would
  // also pass if nothing had ever been written.
  EXPECT_FALSE(RecentsStore::load(recentsFile).empty());
  choose(rows, "Clear Menu");
  EXPECT_TRUE(state->recents().empty());
  EXPECT_TRUE(RecentsStore::load(recentsFile).empty());
}

TEST_F(MenuCommandsTest, EditMenuFollowsTheUndoStacksAndSendsClipboardActions) {
  auto entries = application.editEntries();
  EXPECT_FALSE(entryTitled(entries, "Undo").enabled);
  edit();
  entries = application.editEntries();
  EXPECT_TRUE(entryTitled(entries, "Undo").enabled);
  EXPECT_FALSE(entryTitled(entries, "Redo").enabled);
  choose(entries, "Undo");
  EXPECT_TRUE(entryTitled(application.editEntries(), "Redo").enabled);
  for (const char* title : {"Cut", "Copy", "Paste"}) choose(application.editEntries(), title);
  // Compares the order as well as the names, since each chosen entry appends one string.
  EXPECT_EQ(sent, (std::vector<std::string>{"cut", "copy", "paste"}));
}

TEST_F(MenuCommandsTest, ViewCommandsZoomToggleAndOpenTheSheet) {
  choose(view.viewEntries(), "Zoom Timeline In");
  choose(view.viewEntries(), "Zoom Timeline In");
  // Zooming multiplies rather than adds: 2.25 is 1.5 times 1.5, counted from a zoom of 1.
  EXPECT_DOUBLE_EQ(state->timelineZoom(), 2.25);
  state->setTimelineZoom(1.2, ViziState::TimelineZoomAnchor::playheadOrCenter());
  choose(view.viewEntries(), "Zoom Timeline Out");
  // Dividing 1.2 by the same 1.5 would give 0.8, so the expected 1 shows that zooming out stops
  // there.
  EXPECT_EQ(state->timelineZoom(), 1);

  choose(view.viewEntries(), "Show Safe Zones");
  EXPECT_TRUE(state->showSafeZones());
  entryTitled(view.viewEntries(), "Hide Safe Zones");
  // The menu is kept in a local because the next line holds a reference into it, which would
  // dangle if taken from a temporary.
  const auto viewEntries = view.viewEntries();
  const auto& zones = entryTitled(viewEntries, "Safe Zone").children;
  ASSERT_EQ(zones.size(), 3u);
  EXPECT_TRUE(zones[0].checked);
  zones[2].action();
  EXPECT_EQ(state->safeZone(), SafeZone::stories);

  auto& isOpen = ShortcutHelpController::shared().isOpen;
  // The sheet is marked open before the command runs, to cover choosing the command while it is
  // already showing.
  isOpen.set(true);
  int heard = 0;
  auto watch = isOpen.subscribe([&](const bool&) { ++heard; });
  choose(view.helpMenu().build(), "Keyboard Shortcuts…");
  EXPECT_TRUE(isOpen.value());
  EXPECT_EQ(heard, 1);
  // The controller is shared by the whole process, so the flag is put back for the tests that
  // follow.
  isOpen.set(false);

  EXPECT_FALSE(entryTitled(view.markMenu().build(), "Clear In and Out").enabled);
}

}  // namespace
}  // namespace tamrin::test
