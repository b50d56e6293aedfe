/*
 * Exercises the register of project files kept inside a media store: adding, reading, removing,
 * refreshing bookmarks, and deciding whether a project is really gone. The tests go through the
 * register's methods and then look at the file it wrote, as parsed JSON, raw bytes or an inode,
 * because the format and the moments of writing are part of what is checked. Entries are keyed by
 * canonical path, so expectations and removals use fs::canonical on the path.
 */
#include <sys/stat.h>

#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"
#include "Engine/ManagedMedia/StoreFixture.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/System/Bookmark.h"

namespace tamrin::test {
namespace {

using Register = ManagedMediaProjectRegister;

// Member order matters here: the store path comes from the folder, and the register from the store
// path. The folder itself is created in the constructor body, after the register object exists,
// and no register file is there until a test makes one.
class ProjectRegisterTest : public ::testing::Test {
 protected:
  ProjectRegisterTest() : dir("register"), store(dir / "RemuxedMedia"), projects(store) {
    fs::create_directories(store);
  }
  fs::path project(const std::string& name) {
    const auto file = dir / name;
    writeBytes(file, "{}");
    return file;
  }
  nlohmann::json fileJSON() const { return platform::parseJSON(readBytes(projects.fileURL())); }

  TempDir dir;
  // Needs the path of `dir`, so it is declared after it; it is also destroyed before it, which
  // puts HOME back while the folder still exists.
  const ScopedHome home{dir.path()};
  fs::path store;
  Register projects;
  // A whole second, written in the register as 2027-01-15T08:00:00Z. Milliseconds added by a test
  // then show whether fractions are dropped.
  const Clock::time_point t0 = Clock::time_point(std::chrono::seconds(1'800'000'000));
};

TEST_F(ProjectRegisterTest, RegisteringAgainKeepsOneEntryWithTheFirstDateAndTheNewestBookmark) {
  const auto film = project("film.velka");
  // The first registration goes through this link and the second uses the direct path. Both lead
  // to one canonical path, hence one entry.
  fs::create_symlink(dir.path(), dir / "via");
  ASSERT_TRUE(projects.registerProject(dir / "via" / "film.velka", t0 + std::chrono::milliseconds(700)));
  // Read before the second registration, which replaces the bookmark stored under this path.
  const auto first = projects.loadEntries();
  // The file changes, so a new bookmark differs from the first.
  writeBytes(film, "{\"changed\": true}");
  ASSERT_TRUE(projects.registerProject(film, t0 + std::chrono::hours(5)));
  const auto entries = projects.loadEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, fs::canonical(film).string());
  // Neither the 700 ms of the first call nor the five hours of the second remain: the first date
  // stays, cut to the second.
  EXPECT_EQ(entries[0].registeredAt, t0);  // whole seconds
  EXPECT_NE(entries[0].bookmark, first[0].bookmark);
  EXPECT_EQ(entries[0].resolveExisting(), fs::canonical(film));

  const auto json = fileJSON();
  EXPECT_EQ(json["schemaVersion"], 1);
  EXPECT_EQ(json["projects"][0]["registeredAt"], "2027-01-15T08:00:00Z");
  // Pretty-printed with sorted keys: "projects" before "schemaVersion".
  const auto text = readBytes(projects.fileURL());
  EXPECT_LT(text.find("\"projects\""), text.find("\"schemaVersion\""));
  EXPECT_LT(text.find("\"bookmark\""), text.find("\"path\""));
}

TEST_F(ProjectRegisterTest, ALaterVersionIsReadAsOneAndAnUnreadableRegisterIsKeptAside) {
  const auto film = project("film.velka");
  // Version 2 and the unknown key do not stop the read. The next registration keeps the old entry
  // and writes the file back as version 1.
  writeBytes(projects.fileURL(),
             "{\"schemaVersion\": 2, \"projects\": [{\"path\": \"/old.velka\", \"registeredAt\": "
             "\"2020-01-01T00:00:00Z\", \"extra\": 1}]}");
  ASSERT_TRUE(projects.registerProject(film, t0));
  EXPECT_EQ(fileJSON()["schemaVersion"], 1);
  EXPECT_EQ(projects.loadEntries().size(), 2u);
  // The old entry had no bookmark, and the key is left out instead of being written as null.
  EXPECT_FALSE(fileJSON()["projects"][0].contains("bookmark"));

  // Well-formed JSON, but the date is a number where text is expected, which makes the whole
  // register unreadable.
  const std::string unreadable = "{\"schemaVersion\": 1, \"projects\": [{\"path\": \"/a\", \"registeredAt\": 5}]}";
  writeBytes(projects.fileURL(), unreadable);
  EXPECT_ANY_THROW(projects.loadEntries());
  // Removal neither throws nor touches a register it cannot read; the bytes must stay for the
  // registration below to set aside.
  projects.remove({"/a"});
  EXPECT_EQ(readBytes(projects.fileURL()), unreadable);

  // Registering does go on: the unreadable file is moved aside and a new register starts with this
  // one entry. The name carries milliseconds, 1,800,000,000 s plus 1.5 s giving 1800000001500,
  // unlike the whole seconds of registeredAt.
  ASSERT_TRUE(projects.registerProject(film, t0 + std::chrono::milliseconds(1500)));
  const auto kept = projects.preservedCorruptRegisters();
  ASSERT_EQ(kept.size(), 1u);
  const auto name = kept[0].filename().string();
  EXPECT_TRUE(name.starts_with("gc-projects.corrupt-1800000001500-")) << name;
  EXPECT_TRUE(name.ends_with(".json"));
  // Between the time and the 5 characters of ".json" stand 36 more.
  EXPECT_EQ(name.size(), std::string("gc-projects.corrupt-1800000001500-").size() + 36 + 5);
  EXPECT_EQ(readBytes(kept[0]), unreadable);
  ASSERT_EQ(projects.loadEntries().size(), 1u);
  EXPECT_EQ(projects.loadEntries()[0].path, fs::canonical(film).string());

  // Hidden files and names holding the prefix elsewhere are not preserved registers.
  writeBytes(store / ".gc-projects.corrupt-1-x.json", "");
  writeBytes(store / "old-gc-projects.corrupt-1.json", "");
  // The prefix and the extension are enough to be listed. The result is in name order, so the 0
  // comes before the 1800000001500 kept above.
  writeBytes(store / "gc-projects.corrupt-0-A.json", "");
  const auto listed = projects.preservedCorruptRegisters();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].filename(), "gc-projects.corrupt-0-A.json");

  // Without a store folder, registering reports false and listing is empty; neither throws.
  EXPECT_FALSE(Register(dir / "nowhere").registerProject(film, t0));
  EXPECT_TRUE(Register(dir / "nowhere").preservedCorruptRegisters().empty());
}

TEST_F(ProjectRegisterTest, RemovingRewritesOnlyWhenAnEntryGoes) {
  ASSERT_TRUE(projects.registerProject(project("a.velka"), t0));
  ASSERT_TRUE(projects.registerProject(project("b.velka"), t0));
  // Every rewrite is a new file in the old one's place.
  const auto inode = [&] {
    struct stat status {};
    ::stat(projects.fileURL().c_str(), &status);
    return status.st_ino;
  };
  // An unchanged inode shows that an empty set and an unknown path cause no write.
  const auto before = inode();
  projects.remove({});
  projects.remove({"/not/registered"});
  EXPECT_EQ(inode(), before);
  projects.remove({fs::canonical(dir / "a.velka").string()});
  const auto entries = projects.loadEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(fs::path(entries[0].path).filename(), "b.velka");
}

TEST_F(ProjectRegisterTest, ARefreshedBookmarkIsKeptOnlyWhileItNamesTheFileAtItsPath) {
  const auto film = project("film.velka");
  ASSERT_TRUE(projects.registerProject(film, t0));
  const auto key = fs::canonical(film).string();
  const auto bookmarkNow = [&] { return *platform::Bookmark::makeData(film); };
  // A save puts a new file in the document's place.
  const auto save = [&](const std::string& bytes) {
    writeBytes(dir / "film.velka.saving", bytes);
    fs::rename(dir / "film.velka.saving", film);
  };
  save("{\"saved\": 1}");
  const auto ofFirstSave = bookmarkNow();
  projects.refreshBookmarks({{key, ofFirstSave}});
  EXPECT_EQ(projects.loadEntries().at(0).bookmark, ofFirstSave);
  // One made before the latest save comes too late: the entry keeps the newer one.
  const auto beforeSecondSave = bookmarkNow();
  save("{\"saved\": 2}");
  const auto ofSecondSave = bookmarkNow();
  // The newer bookmark goes in first, so the stale one has something to overwrite if it were
  // accepted.
  projects.refreshBookmarks({{key, ofSecondSave}});
  projects.refreshBookmarks({{key, beforeSecondSave}});
  EXPECT_EQ(projects.loadEntries().at(0).bookmark, ofSecondSave);
  // A path never registered gains no entry.
  projects.refreshBookmarks({{"/not/registered", ofSecondSave}});
  EXPECT_EQ(projects.loadEntries().size(), 1u);
}

TEST_F(ProjectRegisterTest, OnlyAFileGoneFromAListableFolderIsConfirmedDeleted) {
  const auto film = project("film.velka");
  ASSERT_TRUE(projects.registerProject(film, t0));
  // One copy of the entry serves the whole test; its answers change because each call looks at the
  // disk again.
  auto entry = projects.loadEntries()[0];
  EXPECT_FALSE(entry.isConfirmedDeleted());

  // Moved: the bookmark still finds it.
  fs::rename(film, dir / "renamed.velka");
  EXPECT_EQ(entry.resolveExisting(), dir / "renamed.velka");
  EXPECT_FALSE(entry.isConfirmedDeleted());

  // Now the folder can still be listed and neither path nor bookmark finds a file, which together
  // count as proof of deletion.
  fs::remove(dir / "renamed.velka");
  EXPECT_FALSE(entry.resolveExisting());
  EXPECT_TRUE(entry.isConfirmedDeleted());

  // A folder that cannot be listed (an unmounted volume) proves nothing.
  Register::Entry unmounted{"/nonexistent-volume/film.velka", std::nullopt, t0};
  EXPECT_FALSE(unmounted.isConfirmedDeleted());
  // An empty path is no proof either.
  EXPECT_FALSE((Register::Entry{"", std::nullopt, t0}).isConfirmedDeleted());
}

}  // namespace
}  // namespace tamrin::test
