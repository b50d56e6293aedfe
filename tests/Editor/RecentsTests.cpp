#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "Editor/EditorFixture.h"
#include "Engine/History/RecentsStore.h"
#include "Platform/Concurrency/Task.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;

RecentEntry entryFor(const fs::path& path, double openedAt) {
  return RecentEntry{platform::UUID::random(), path.stem().string(), std::nullopt, path.string(),
                     RecentDate(std::chrono::duration<double>(openedAt))};
}

class RecentsTest : public EditorFixture {
 protected:
  RecentsTest() { state = std::make_unique<ViziState>(file, &clock); }

  fs::path document(const std::string& name) {
    const auto path = folder / name;
    VideoProject project;
    project.name = fs::path(name).stem().string();
    std::ofstream(path) << project.encodedData();
    return path;
  }
  void load() {
    bool done = false;
    platform::detach(state->loadRecents(), actor, [&](platform::Outcome<void>) { done = true; });
    ASSERT_TRUE(actor.runUntil([&] { return done; }));
  }
  std::vector<std::string> shownPaths() const {
    std::vector<std::string> paths;
    for (const auto& e : state->recents()) paths.push_back(e.lastKnownPath);
    return paths;
  }

  TempDir temp{"recents"};
  fs::path folder = fs::canonical(temp.path());
  fs::path file = folder / "recents.json";
};

TEST_F(RecentsTest, ADocumentRecordedBeforeTheListIsLoadedKeepsTheFilesEntries) {
  RecentsStore::save({entryFor(folder / "a.tamrin", 10), entryFor(folder / "b.tamrin", 20)}, file);
  // Handed over at launch, opened before the window loaded the list.
  const auto c = document("c.tamrin");
  state->openProject(c);
  load();
  EXPECT_EQ(shownPaths(), (std::vector<std::string>{c.string(), (folder / "b.tamrin").string(),
                                                    (folder / "a.tamrin").string()}));
  EXPECT_EQ(RecentsStore::load(file), state->recents());
}

TEST_F(RecentsTest, RecordingKeepsOneEntryPerDocumentUnderItsResolvedPath) {
  const auto trip = document("Trip.tamrin");
  fs::create_symlink(trip, folder / "link.tamrin");
  state->recordRecent(trip, "Trip");
  const auto first = state->recents().front();
  clock.advance(std::chrono::seconds(1));
  state->recordRecent(folder / "link.tamrin", "Trip");
  ASSERT_EQ(state->recents().size(), 1u);
  EXPECT_EQ(state->recents().front().lastKnownPath, trip.string());
  EXPECT_NE(state->recents().front().id, first.id);
}

TEST_F(RecentsTest, AMissingRecentSaysWhereToLookAndStaysInTheList) {
  const auto gone = document("Gone.tamrin");
  state->recordRecent(gone, "Gone");
  fs::remove(gone);
  const auto entry = state->recents().front();
  EXPECT_FALSE(state->openRecent(entry));
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Couldn't open");
  EXPECT_EQ(state->lastError()->message,
            "This project file isn't where Velka Video last saw it. Use Open… to find it, or remove it from Recents.");
  EXPECT_EQ(state->recents().size(), 1u);

  state->removeRecent(entry);
  EXPECT_TRUE(state->recents().empty());
  EXPECT_TRUE(RecentsStore::load(file).empty());
}

TEST_F(RecentsTest, AMovedRecentIsFoundThroughItsBookmarkAndOpened) {
  const auto trip = document("Trip.tamrin");
  state->recordRecent(trip, "Trip");
  fs::rename(trip, folder / "Renamed.tamrin");
  EXPECT_TRUE(state->openRecent(state->recents().front()));
  // Read off the main thread: the window answers until it arrives.
  EXPECT_EQ(state->statusMessage(), "Opening Renamed.tamrin…");
  EXPECT_EQ(state->projectBeingOpened(), folder / "Renamed.tamrin");
  test::settleBackgroundWork(actor);
  EXPECT_EQ(state->projectURL, folder / "Renamed.tamrin");
  EXPECT_EQ(state->statusMessage(), "Opened Renamed.tamrin");
}

ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Everything of the entries but their bookmarks.
std::vector<std::tuple<std::string, std::string, std::string, RecentDate>> withoutBookmarks(
    const std::vector<RecentEntry>& entries) {
  std::vector<std::tuple<std::string, std::string, std::string, RecentDate>> rows;
  for (const auto& e : entries) rows.emplace_back(e.id.uuidString(), e.name, e.lastKnownPath, e.lastOpened);
  return rows;
}

TEST_F(RecentsTest, AnAutosaveFollowsOnlyItsOwnEntrySoARenamedDocumentIsStillFound) {
  // Autosaving a document that is not in the list leaves it out.
  const auto draft = folder / "Draft.tamrin";
  state->saveProject(draft);
  state->removeRecent(state->recents().front());
  auto written = inodeOf(draft);
  edit();
  actor.advance(std::chrono::milliseconds(500));
  ASSERT_NE(inodeOf(draft), written) << "the autosave put a new file in the document's place";
  EXPECT_TRUE(state->recents().empty());
  EXPECT_TRUE(RecentsStore::load(file).empty());

  const auto trip = folder / "Trip.tamrin";
  state->saveProject(trip);
  clock.advance(std::chrono::seconds(1));
  state->recordRecent(document("Other.tamrin"), "Other");
  const auto before = state->recents();
  written = inodeOf(trip);
  edit();
  actor.advance(std::chrono::milliseconds(500));
  ASSERT_NE(inodeOf(trip), written);
  // Nothing recorded and nothing moved: ids, names, paths, dates and order stay.
  EXPECT_EQ(withoutBookmarks(state->recents()), withoutBookmarks(before));
  EXPECT_EQ(state->recents()[0].bookmark, before[0].bookmark);
  EXPECT_EQ(RecentsStore::load(file), state->recents());

  // Quit, rename the file, launch again.
  state.reset();
  fs::rename(trip, folder / "Renamed.tamrin");
  state = std::make_unique<ViziState>(file, &clock);
  load();
  const auto entry = state->recents()[1];
  EXPECT_EQ(entry.resolve(), folder / "Renamed.tamrin");
  EXPECT_TRUE(state->openRecent(entry));
  test::settleBackgroundWork(actor);
  EXPECT_EQ(state->projectURL, folder / "Renamed.tamrin");
  EXPECT_EQ(state->project().name, "edit 2");
}

TEST_F(RecentsTest, ClearingLeavesAnEmptyListInTheFile) {
  state->recordRecent(document("a.tamrin"), "a");
  state->clearRecents();
  EXPECT_TRUE(state->recents().empty());
  load();
  EXPECT_TRUE(state->recents().empty());
  std::ifstream in(file);
  EXPECT_EQ(nlohmann::json::parse(in), nlohmann::json::array());
}

}  // namespace
}  // namespace tamrin::test
