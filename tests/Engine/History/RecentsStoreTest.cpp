/*
 * Checks the list of recently opened documents, from the rules for a single list to its JSON file.
 * ProjectLibrary keeps one entry per path, newest first, up to a cap. RecentsStore's record merges
 * a new entry with the shown list and the file, saves the result and returns it; load gives back
 * the stored list as it is and replaces damaged parts with defaults. loadForPresentation applies
 * the list rules without touching the file. A RecentEntry finds its document by bookmark first and
 * by path second.
 */
#include "Engine/History/RecentsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Engine/History/AppSupportJSONStore.h"
#include "Engine/History/ProjectLibrary.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;

// Counts from RecentDate's own zero. The file counts from a point 978,307,200 seconds later, which
// is why that number appears in the tests below.
RecentDate seconds(double value) { return RecentDate(std::chrono::duration<double>(value)); }

// Each call makes a new id and no bookmark, so such an entry can be found by its path only.
RecentEntry entry(const std::string& path, double openedAt, const std::string& name = "P") {
  return RecentEntry{platform::UUID::random(), name, std::nullopt, path, seconds(openedAt)};
}

std::vector<std::string> pathsOf(const std::vector<RecentEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.lastKnownPath);
  return paths;
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RecentsStoreTest : public ::testing::Test {
 protected:
  test::TempDir temp{"recents"};
  fs::path folder = fs::canonical(temp.path());
  fs::path file = folder / "recents.json";
};

TEST(ProjectLibraryTest, NormalizeKeepsOneEntryPerPathNewestFirstAndCaps) {
  auto a1 = entry("/a", 10, "first a");
  auto a2 = entry("/a", 20, "newer a");
  auto a3 = entry("/a", 20, "same time a");
  auto b = entry("/b", 15);
  auto c = entry("/c", 15);
  auto blank1 = entry("", 1);
  auto blank2 = entry("", 2);

  // For "/a" the newest time wins, and between the two at 20 the earlier in the input, "newer a".
  // "/b" and "/c" tie at 15 and are ordered by path, although "/c" was given first. Empty paths
  // count as one path and keep the later time, 2. The last argument, false, leaves out the check
  // that documents can still be found.
  auto normalized = ProjectLibrary::normalize({a1, c, a2, b, a3, blank1, blank2}, 20, false);
  EXPECT_EQ(pathsOf(normalized), (std::vector<std::string>{"/a", "/b", "/c", ""}));
  EXPECT_EQ(normalized.front().name, "newer a");
  EXPECT_EQ(normalized.back().lastOpened, seconds(2));

  EXPECT_EQ(pathsOf(ProjectLibrary::normalize({a1, b, c}, 2, false)),
            (std::vector<std::string>{"/b", "/c"}));
  // A cap of zero or less gives an empty list and not an error.
  EXPECT_TRUE(ProjectLibrary::normalize({a1, b}, 0, false).empty());
  EXPECT_TRUE(ProjectLibrary::normalize({a1, b}, -3, false).empty());
  EXPECT_TRUE(ProjectLibrary::normalize({}, 5, false).empty());
}

TEST(ProjectLibraryTest, UpsertReplacesTheEntryForTheSamePath) {
  auto list = ProjectLibrary::normalize({entry("/a", 10), entry("/b", 30), entry("/c", 20)}, 20, false);
  auto fresh = entry("/c", 40, "again");
  auto updated = ProjectLibrary::upsert(fresh, list, ProjectLibrary::defaultCap);
  EXPECT_EQ(pathsOf(updated), (std::vector<std::string>{"/c", "/b", "/a"}));
  EXPECT_EQ(updated.front(), fresh);
  // An older entry goes behind newer ones.
  auto older = ProjectLibrary::upsert(entry("/a", 5), updated, ProjectLibrary::defaultCap);
  EXPECT_EQ(pathsOf(older), (std::vector<std::string>{"/c", "/b", "/a"}));
  // The given entry wins for its path even when it is older than the one it replaces: 5 takes the
  // place of 10.
  EXPECT_EQ(older.back().lastOpened, seconds(5));
}

// Recording before the editor has read the file (a document handed over at launch) keeps what
// the file holds; the editor's own newer entry for a path wins over the file's.
TEST_F(RecentsStoreTest, RecordingMergesTheFileWithTheShownList) {
  RecentsStore::save({entry("/a", 10), entry("/b", 20), entry("/shared", 5, "on disk")}, file);
  // The file holds the same path with time 5, so both the time 30 and the name tell which of the
  // two entries was kept.
  const auto shown = std::vector<RecentEntry>{entry("/shared", 30, "shown")};
  const auto fresh = entry("/new", 40);
  const auto list = RecentsStore::record(fresh, shown, file);
  EXPECT_EQ(pathsOf(list), (std::vector<std::string>{"/new", "/shared", "/b", "/a"}));
  EXPECT_EQ(list[1].name, "shown");
  // The returned list is also what was written, so the editor and the file agree afterwards.
  EXPECT_EQ(RecentsStore::load(file), list);

  // Nothing shown yet and no file: just the new entry.
  fs::remove(file);
  EXPECT_EQ(RecentsStore::record(fresh, {}, file), std::vector<RecentEntry>{fresh});
}

TEST_F(RecentsStoreTest, SavedListsLoadBackUnchangedInTheEncodersForm) {
  // The fraction has to survive the conversion to the file's count and back, since the loaded
  // entry is compared for equality.
  auto withBookmark = entry("/projects/Trip.tamrin", 1'734'500'000.123456, "Trip");
  withBookmark.bookmark = std::vector<std::uint8_t>{1, 2, 3, 250};
  auto without = entry("/projects/Cut.tamrin", 1'734'400'000.5, "Cut");
  RecentsStore::save({withBookmark, without}, file);

  EXPECT_EQ(RecentsStore::load(file), (std::vector<RecentEntry>{withBookmark, without}));
  const std::string text = readText(file);
  // These checks are on the raw text because a parser would hide them: escaped slashes, a space
  // before the colon, and keys in alphabetical order.
  EXPECT_NE(text.find("\"lastKnownPath\" : \"\\/projects\\/Trip.tamrin\""), std::string::npos) << text;
  // Base64 of the four bytes: 1, 2, 3 give "AQID" and 250 gives "+g==".
  EXPECT_NE(text.find("\"bookmark\" : \"AQID+g==\""), std::string::npos) << text;
  EXPECT_LT(text.find("\"bookmark\""), text.find("\"id\""));
  EXPECT_LT(text.find("\"lastOpened\""), text.find("\"name\""));
  auto written = nlohmann::json::parse(text);
  EXPECT_FALSE(written[1].contains("bookmark"));  // omitted, not null
  // 1,734,400,000.5 in memory is stored as 756,092,800.5.
  EXPECT_EQ(written[1]["lastOpened"].get<double>(), 1'734'400'000.5 - 978'307'200.0);

  RecentsStore::save({}, file);
  EXPECT_TRUE(RecentsStore::load(file).empty());
  // An empty list is saved as an empty array, so the file remains valid JSON of the expected kind.
  EXPECT_TRUE(nlohmann::json::parse(readText(file)).is_array());
}

TEST_F(RecentsStoreTest, DamagedFilesDegradeToDefaults) {
  EXPECT_TRUE(RecentsStore::load(folder / "missing.json").empty());
  writeText(file, "not json");
  EXPECT_TRUE(RecentsStore::load(file).empty());
  // Valid JSON, but an object where an array belongs, is treated like an unreadable file.
  writeText(file, "{\"lastKnownPath\": \"/a\"}");
  EXPECT_TRUE(RecentsStore::load(file).empty());

  // Elements that are not objects become default entries instead of being dropped, so two come
  // back.
  writeText(file, "[7, \"text\"]");
  auto defaults = RecentsStore::load(file);
  ASSERT_EQ(defaults.size(), 2u);
  EXPECT_EQ(defaults[0].name, "Untitled");
  EXPECT_EQ(defaults[0].lastKnownPath, "");
  EXPECT_EQ(defaults[0].lastOpened, RecentDate{});
  // A missing id is replaced with a new one for each entry. Both still share the empty path, so
  // normalising leaves one.
  EXPECT_NE(defaults[0].id, defaults[1].id);
  EXPECT_EQ(ProjectLibrary::normalize(defaults, 20, false).size(), 1u);

  // Each member fails on its own: a bad bookmark or date does not cost the entry its id or path.
  // Without a name, the file name stands in, stripped of its suffix regardless of case.
  writeText(file, R"([{"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "lastKnownPath": "/p/Road Trip.TAMRIN.json",
                      "bookmark": "not base64!", "lastOpened": "yesterday"},
                     {"id": 12, "name": null, "lastOpened": 0}])");
  auto partial = RecentsStore::load(file);
  ASSERT_EQ(partial.size(), 2u);
  EXPECT_EQ(partial[0].id.uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(partial[0].name, "Road Trip");
  EXPECT_FALSE(partial[0].bookmark);
  EXPECT_EQ(partial[0].lastOpened, RecentDate{});
  EXPECT_EQ(partial[1].name, "Untitled");
  // A stored 0 is a valid date and becomes 978,307,200, unlike the text "yesterday", which falls
  // back to RecentDate{}.
  EXPECT_EQ(partial[1].lastOpened, seconds(978307200.0));
}

TEST_F(RecentsStoreTest, AFileOfTwentyFiveDocumentsPresentsTheTwentyNewest) {
  // Stored out of order, with one document twice, as another writer may have left the file.
  std::vector<RecentEntry> stored;
  for (int i = 0; i < 25; ++i) {
    // 7 and 25 share no factor, so n takes each value from 0 to 24 once, in the order 0, 7, 14,
    // 21, 3 and so on.
    const int n = (i * 7) % 25;
    stored.push_back(entry("/p/" + std::to_string(n) + ".tamrin", 1000 + n));
  }
  // Time 2000 is later than the others, which end at 1024, so this second entry for document 20
  // must win and come first.
  stored.push_back(entry("/p/20.tamrin", 2000, "reopened"));
  RecentsStore::save(stored, file);
  const std::string before = readText(file);
  EXPECT_EQ(RecentsStore::load(file).size(), 26u);  // loading keeps the file's list as it is

  auto presented = RecentsStore::loadForPresentation(file);
  std::vector<std::string> expected = {"/p/20.tamrin"};
  // Document 20 and the nineteen others from 24 down to 5 fill the cap of twenty; 0 to 4 drop out.
  for (int n = 24; n >= 5; --n) {
    if (n != 20) expected.push_back("/p/" + std::to_string(n) + ".tamrin");
  }
  EXPECT_EQ(pathsOf(presented), expected);
  EXPECT_EQ(presented.front().name, "reopened");
  // Presenting the list must not write the shortened version back.
  EXPECT_EQ(readText(file), before);
  EXPECT_TRUE(RecentsStore::loadForPresentation(folder / "missing.json").empty());
}

TEST_F(RecentsStoreTest, EntriesFindTheirDocumentByBookmarkThenByPath) {
  fs::create_directories(folder / "docs");
  fs::path document = folder / "docs" / "Trip.tamrin";
  writeText(document, "{}");
  fs::create_symlink(folder / "docs", folder / "alias");

  // Opened through a linked folder, the entry stores the resolved path, so the same document
  // reached by two ways does not appear twice.
  auto made = RecentEntry::make(folder / "alias" / "Trip.tamrin", std::nullopt, seconds(5));
  EXPECT_EQ(made.name, "Trip");
  EXPECT_EQ(made.lastKnownPath, document.string());
  ASSERT_TRUE(made.bookmark);
  EXPECT_EQ(made.resolve(), document);

  // Renamed: the bookmark still finds it although the path points nowhere.
  fs::rename(document, folder / "docs" / "Renamed.tamrin");
  EXPECT_EQ(made.resolve(), folder / "docs" / "Renamed.tamrin");

  // An empty bookmark is resolved by the path only.
  RecentEntry byPath = made;
  byPath.bookmark = std::vector<std::uint8_t>{};
  // The path still has the name from before the rename, so nothing is found until it is updated.
  EXPECT_FALSE(byPath.resolve());
  byPath.lastKnownPath = (folder / "docs" / "Renamed.tamrin").string();
  EXPECT_EQ(byPath.resolve(), folder / "docs" / "Renamed.tamrin");

  auto gone = entry((folder / "nothing.tamrin").string(), 9);
  // With true, entries whose document cannot be found are left out: "gone" is newer, 9 against 5,
  // and is dropped all the same.
  EXPECT_EQ(pathsOf(ProjectLibrary::normalize({gone, byPath}, 20, true)),
            std::vector<std::string>{byPath.lastKnownPath});
  EXPECT_EQ(RecentEntry::make(document, std::string("Given"), seconds(1)).name, "Given");
}

TEST_F(RecentsStoreTest, TheStoreLivesInTheProgramsDataFolder) {
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  // The variable has to be set before this call. Asking for the location also creates the folder,
  // which the next line checks.
  EXPECT_EQ(RecentsStore::storeURL(), folder / "Tamrin" / "recents.json");
  EXPECT_TRUE(fs::is_directory(folder / "Tamrin"));
  // Without a path, save and load use the file in that data folder.
  RecentsStore::save({entry("/x.tamrin", 1)});
  EXPECT_EQ(pathsOf(RecentsStore::load()), std::vector<std::string>{"/x.tamrin"});
  EXPECT_EQ(AppSupportJSONStore::url("input-lut-recents.json"), folder / "Tamrin" / "input-lut-recents.json");
}

TEST_F(RecentsStoreTest, ANumberNoDoubleHoldsDefaultsOnlyItsOwnMember) {
  // 1e400 is beyond the largest double, about 1.8e308. That must not make the whole file
  // unreadable, and the same digits inside a quoted name must stay as they are.
  writeText(file, R"([{"lastKnownPath": "/p/A.tamrin", "lastOpened": 1e400},
                     {"lastKnownPath": "/p/B.tamrin", "lastOpened": -1E+999, "name": "B \"1e400\""},
                     {"lastKnownPath": "/p/C.tamrin", "lastOpened": 12.5}])");
  auto loaded = RecentsStore::load(file);
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(pathsOf(loaded), (std::vector<std::string>{"/p/A.tamrin", "/p/B.tamrin", "/p/C.tamrin"}));
  EXPECT_EQ(loaded[0].lastOpened, RecentDate{});
  EXPECT_EQ(loaded[1].lastOpened, RecentDate{});
  EXPECT_EQ(loaded[1].name, "B \"1e400\"");
  // An ordinary number in the same file is still converted: 978,307,200 plus 12.5.
  EXPECT_EQ(loaded[2].lastOpened, seconds(978307212.5));
}

TEST_F(RecentsStoreTest, AnEntryThatIsNotUTF8IsLeftOutAndTheRestAreSaved) {
  // The byte 0xff cannot occur in UTF-8, and 0xc3 needs a byte after it. JSON text has to be
  // UTF-8, so this entry is skipped rather than letting it stop the save of the other two.
  RecentsStore::save({entry("/p/one.tamrin", 1), entry("/p/\xff.tamrin", 2, "bad \xc3"),
                      entry("/p/three.tamrin", 3)},
                     file);
  EXPECT_EQ(pathsOf(RecentsStore::load(file)),
            (std::vector<std::string>{"/p/one.tamrin", "/p/three.tamrin"}));
}

}  // namespace
}  // namespace tamrin
