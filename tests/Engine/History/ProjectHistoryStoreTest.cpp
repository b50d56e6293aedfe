/*
 * Exercises the store that keeps earlier versions of a document as timestamped files in a history
 * folder near it. Capturing writes the given bytes, or those on disk, unless they add nothing new,
 * and then prunes to a cap; listing returns the newest first. Reading and ownership accept a
 * snapshot only by a path inside that document's own folder. State lives on disk, so tests can
 * plant files, links and directories by hand before a call. For an unsafe folder, capturing,
 * pruning and reading throw ProjectHistoryError, while listing answers with an empty list and
 * ownership with false.
 */
#include "Engine/History/ProjectHistoryStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using Store = ProjectHistoryStore;
using Bytes = Store::Bytes;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Takes milliseconds since the clock's epoch, the same count that a snapshot's name begins with.
Store::Date at(long long milliseconds) { return Store::Date(std::chrono::milliseconds(milliseconds)); }

class ProjectHistoryStoreTest : public ::testing::Test {
 protected:
  test::TempDir temp{"history"};
  fs::path folder = fs::canonical(temp.path());
  fs::path document = folder / "Trip.tamrin";
  // Within the shared parent, each document has a folder named after its full file name.
  fs::path history = folder / ".tamrin-history-by-filename" / "Trip.tamrin";

  // `count` snapshots one second apart, the oldest at t = 1,000,000,000,000 ms.
  std::vector<fs::path> captureMany(int count, int cap = 1000) {
    std::vector<fs::path> made;
    for (int i = 0; i < count; ++i) {
      // The texts differ (v0, v1 and so on), because bytes equal to the newest snapshot would add
      // no file.
      auto path = Store::captureVersion(bytesOf("v" + std::to_string(i)), document, cap,
                                        at(1'000'000'000'000 + i * 1000));
      EXPECT_TRUE(path);
      made.push_back(*path);
    }
    return made;
  }
};

TEST_F(ProjectHistoryStoreTest, HistoryFoldersFollowTheDocumentsFileName) {
  struct Case {
    std::string name;
    std::string current;
    std::string legacy;
  };
  // Names with a stem before ".tamrin.json" keep the hidden sibling folder. The others go under
  // the shared parent by full name, so "Trip.tamrin" and "Trip.tamrin.json" do not mix their
  // versions. With an empty stem, the legacy folder is called "Untitled".
  const std::vector<Case> cases = {
      {"Trip.tamrin", ".tamrin-history-by-filename/Trip.tamrin", ".Trip.tamrin.tamrin-history"},
      {"Trip.tamrin.json", ".Trip.tamrin-history", ".Trip.tamrin-history"},
      {".tamrin.json", ".tamrin-history-by-filename/.tamrin.json", ".Untitled.tamrin-history"},
      {"Notes.json", ".tamrin-history-by-filename/Notes.json", ".Notes.tamrin-history"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Store::historyDirectory(folder / c.name), folder / c.current) << c.name;
    auto reachable = Store::historyDirectoriesForReachability(folder / c.name);
    std::vector<fs::path> expected = {folder / c.current};
    // The legacy folder is searched too, but a folder that is both current and legacy appears
    // once.
    if (c.legacy != c.current) expected.push_back(folder / c.legacy);
    EXPECT_EQ(reachable, expected) << c.name;
  }
}

TEST_F(ProjectHistoryStoreTest, CapturesTheExactBytesUnderATimestampedUniqueName) {
  // Empty bytes are no version, and the refusal comes before the history folder is created.
  EXPECT_FALSE(Store::captureVersion({}, document));
  EXPECT_FALSE(fs::exists(folder / ".tamrin-history-by-filename"));

  auto snapshot = Store::captureVersion(bytesOf("{\"v\":1}"), document, Store::defaultCap,
                                        at(1'700'000'000'123));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->parent_path(), history);
  // Thirteen digits of milliseconds, an upper-case UUID and ".tamrin.json", although the document
  // itself ends in ".tamrin". The UUID keeps two captures in the same millisecond apart.
  const std::regex name(
      "1700000000123-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tamrin\\.json");
  EXPECT_TRUE(std::regex_match(snapshot->filename().string(), name)) << *snapshot;
  EXPECT_EQ(readText(*snapshot), "{\"v\":1}");
  EXPECT_EQ(Store::readSnapshot(*snapshot, document), bytesOf("{\"v\":1}"));
  // The date comes from the name; the file itself was written just now.
  EXPECT_EQ(Store::snapshotDate(*snapshot), at(1'700'000'000'123));
  EXPECT_TRUE(Store::ownsSnapshot(*snapshot, document));

  // The same bytes again add nothing; early times keep 13 digits.
  EXPECT_FALSE(Store::captureVersion(bytesOf("{\"v\":1}"), document));
  auto early = Store::captureVersion(bytesOf("early"), document, Store::defaultCap, at(42));
  // Padding to a fixed width makes names sort in the order of their times: 42 becomes
  // 0000000000042.
  EXPECT_EQ(early->filename().string().substr(0, 14), "0000000000042-");
  EXPECT_EQ(Store::snapshots(document).size(), 2u);
}

TEST_F(ProjectHistoryStoreTest, KeepsAtMostTheCapNewestFirst) {
  auto made = captureMany(40);
  // This is the 41st version under a cap of 40, so made[0] is dropped and made[1] becomes the
  // oldest.
  auto latest = Store::captureVersion(bytesOf("newest"), document, Store::defaultCap,
                                      at(2'000'000'000'000));
  auto listed = Store::snapshots(document);
  ASSERT_EQ(listed.size(), 40u);
  EXPECT_EQ(listed.front(), *latest);
  EXPECT_EQ(listed[1], made.back());
  EXPECT_EQ(listed.back(), made[1]);  // the oldest went

  // Bytes equal to the newest add no file but still prune.
  Store::captureVersion(bytesOf("newest"), document, 10);
  EXPECT_EQ(Store::snapshots(document).size(), 10u);

  // A cap below one keeps nothing new.
  EXPECT_FALSE(Store::captureVersion(bytesOf("dropped"), document, 0));
  EXPECT_EQ(Store::snapshots(document).size(), 10u);
}

TEST_F(ProjectHistoryStoreTest, PruneKeepsPreservedSnapshotsEvenWhenNewerOnesExist) {
  auto made = captureMany(42);
  // Preserved snapshots count towards the cap. Of 42 files, the two preserved ones leave room for
  // the 38 newest others, so made[2] and made[3] go.
  Store::prune(document, 40, {made[0], made[1]});
  auto listed = Store::snapshots(document);
  ASSERT_EQ(listed.size(), 40u);
  EXPECT_NE(std::find(listed.begin(), listed.end(), made[0]), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), made[1]), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), made[2]), listed.end());
  EXPECT_EQ(listed.front(), made.back());
  Store::prune(folder / "Missing.tamrin");  // no folder: nothing to do
}

TEST_F(ProjectHistoryStoreTest, ListsOnlyRegularJsonFilesAndDatesThemByNameOrFile) {
  fs::create_directories(history);
  // Two names with the same time check the tie: the greater name is listed first, so B comes
  // before A.
  writeText(history / "1000000000000-B.tamrin.json", "b");
  writeText(history / "1000000000000-A.tamrin.json", "a");
  writeText(history / "manual.JSON", "m");
  writeText(history / ".hidden.json", "h");
  writeText(history / "notes.txt", "n");
  // A directory and a link with the right extension show that the kind of file is checked as well
  // as the name.
  fs::create_directory(history / "folder.json");
  fs::create_symlink(history / "manual.JSON", history / "link.json");

  auto listed = Store::snapshots(document);
  std::vector<std::string> names;
  for (const auto& path : listed) names.push_back(path.filename().string());
  // manual.JSON carries today's file date, so it is the newest.
  EXPECT_EQ(names, (std::vector<std::string>{"manual.JSON", "1000000000000-B.tamrin.json",
                                             "1000000000000-A.tamrin.json"}));
  // The name does not begin with a time, so the file's own date is used. The bound only has to lie
  // well before the present.
  auto fileDate = Store::snapshotDate(history / "manual.JSON");
  ASSERT_TRUE(fileDate);
  EXPECT_GT(*fileDate, at(1'600'000'000'000));
  // Ownership applies the same filter as listing, so a link or a hidden file inside the right
  // folder is still not a snapshot.
  EXPECT_FALSE(Store::ownsSnapshot(history / "link.json", document));
  EXPECT_FALSE(Store::ownsSnapshot(history / ".hidden.json", document));
}

TEST_F(ProjectHistoryStoreTest, ALinkedHistoryFolderIsRefusedEverywhere) {
  fs::path elsewhere = folder / "elsewhere";
  fs::create_directories(elsewhere / "Trip.tamrin");
  writeText(elsewhere / "Trip.tamrin" / "1000000000000-X.tamrin.json", "planted");
  // The link is the parent of the document's history folder, not the folder itself, so checking
  // the last path component alone would miss it.
  fs::create_symlink(elsewhere, folder / ".tamrin-history-by-filename");

  const std::string expected = "Unsafe project history directory: " + history.string();
  try {
    Store::captureVersion(bytesOf("x"), document);
    ADD_FAILURE() << "capture went through a link";
  } catch (const ProjectHistoryError& error) {
    EXPECT_EQ(error.errorDescription(), expected);
  }
  // With a cap of 0, a prune that followed the link would be free to delete files elsewhere.
  EXPECT_THROW(Store::prune(document, 0), ProjectHistoryError);
  EXPECT_TRUE(Store::snapshots(document).empty());
  EXPECT_FALSE(Store::ownsSnapshot(history / "1000000000000-X.tamrin.json", document));
  EXPECT_THROW(Store::readSnapshot(history / "1000000000000-X.tamrin.json", document),
               ProjectHistoryError);
  // The planted file is still there, and the count below shows that nothing was added beside it.
  EXPECT_EQ(fs::directory_iterator(elsewhere / "Trip.tamrin")->path().filename(),
            "1000000000000-X.tamrin.json");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere / "Trip.tamrin"), fs::directory_iterator()), 1);

  // A plain file where the folder should be is just as unsafe.
  fs::remove(folder / ".tamrin-history-by-filename");
  writeText(folder / ".tamrin-history-by-filename", "file");
  EXPECT_THROW(Store::captureVersion(bytesOf("x"), document), ProjectHistoryError);
}

TEST_F(ProjectHistoryStoreTest, OwnershipNeedsThisDocumentsFolderWithoutLinks) {
  auto own = captureMany(1).front();
  fs::path other = folder / "Other.tamrin";
  auto foreign = Store::captureVersion(bytesOf("other"), other);
  // The alias leads to the very same file, yet a path through it is refused: ownership depends on
  // the way to the file and not just on where it ends.
  fs::create_directory_symlink(history, folder / "alias");

  EXPECT_TRUE(Store::ownsSnapshot(own, document));
  EXPECT_FALSE(Store::ownsSnapshot(*foreign, document));
  EXPECT_FALSE(Store::ownsSnapshot(folder / "alias" / own.filename(), document));
  // Reading throws where ownership answers false, so a caller cannot mistake a foreign file for an
  // empty snapshot.
  EXPECT_THROW(Store::readSnapshot(*foreign, document), ProjectHistoryError);
  EXPECT_THROW(Store::readSnapshot(folder / "alias" / own.filename(), document), ProjectHistoryError);
}

TEST_F(ProjectHistoryStoreTest, CapturingTheFileOnDiskSkipsAMissingOrUnchangedDocument) {
  // A document that does not exist yet has no version to keep, which is the normal case of a first
  // save.
  EXPECT_FALSE(Store::captureExistingVersion(document, bytesOf("new")));
  writeText(document, "on disk");
  // The second argument is what is about to be written. If the disk already holds those bytes,
  // nothing is lost by the save and nothing is kept.
  EXPECT_FALSE(Store::captureExistingVersion(document, bytesOf("on disk")));
  EXPECT_TRUE(Store::snapshots(document).empty());
  auto kept = Store::captureExistingVersion(document, bytesOf("replacement"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(readText(*kept), "on disk");
  ::mkfifo((folder / "Pipe.tamrin").c_str(), 0600);
  // A plain open for reading would wait for a writer that never comes, so the pipe has to be
  // refused, not read.
  EXPECT_THROW(Store::captureExistingVersion(folder / "Pipe.tamrin", std::nullopt),
               ProjectHistoryError);
}

// "sub/.." would put the history folder on "sub" itself; "sub/." and "sub/" name no file at all.
TEST_F(ProjectHistoryStoreTest, APathThatNamesNoDocumentIsRefusedAndTheUsersFilesStay) {
  fs::create_directories(folder / "sub");
  // The ".json" ending is one that listing accepts, so the empty list below shows that the path
  // was refused and not that the folder held nothing suitable.
  writeText(folder / "sub" / "mine.json", "the user's own file");
  for (const char* name : {"sub/..", "sub/.", "sub/"}) {
    SCOPED_TRACE(name);
    const fs::path path = folder / name;
    // A cap of 1 here and 0 for prune would give pruning a reason to delete, had the path been
    // accepted.
    EXPECT_THROW(Store::captureVersion(bytesOf("x"), path, 1), ProjectHistoryError);
    EXPECT_THROW(Store::captureExistingVersion(path, std::nullopt, 1), ProjectHistoryError);
    EXPECT_THROW(Store::prune(path, 0), ProjectHistoryError);
    EXPECT_TRUE(Store::snapshots(path).empty());
  }
  EXPECT_EQ(readText(folder / "sub" / "mine.json"), "the user's own file");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "sub"), fs::directory_iterator()), 1);
}

TEST_F(ProjectHistoryStoreTest, PruningRemovesOnlyFilesNamedAsSnapshots) {
  fs::create_directories(history);
  writeText(history / "manual.JSON", "kept by hand");
  // Starts with a time like a snapshot but has no UUID after it, so pruning must leave it alone.
  writeText(history / "1000000000000-notes.tamrin.json", "not a snapshot name");
  captureMany(3);
  // A cap of 0 removes the three captured snapshots; the two files put there by hand remain,
  // though listing can show such files.
  Store::prune(document, 0);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(history)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"1000000000000-notes.tamrin.json", "manual.JSON"}));
}

TEST_F(ProjectHistoryStoreTest, ALinkAtTheDocumentsNameIsNotFollowed) {
  writeText(folder / "secret.txt", "someone else's bytes");
  fs::create_symlink(folder / "secret.txt", document);
  // Following the link would copy another file's bytes into the history. The refusal comes before
  // the history folder is made.
  EXPECT_THROW(Store::captureExistingVersion(document, std::nullopt), ProjectHistoryError);
  EXPECT_FALSE(fs::exists(history));
}

TEST_F(ProjectHistoryStoreTest, SnapshotsCarryTheDocumentsPermissionBits) {
  // Under this umask a newly created file would normally get 0644, so 0600 and 0640 can only come
  // from the document. The umask belongs to the whole process and is restored before the
  // assertions.
  const auto previous = ::umask(022);
  writeText(document, "private");
  ::chmod(document.c_str(), 0600);
  auto fromDisk = Store::captureExistingVersion(document, std::nullopt);
  // Bytes handed over from memory take the document's current mode too, not only those read from
  // disk.
  auto fromBytes = Store::captureVersion(bytesOf("older"), document);
  ::chmod(document.c_str(), 0640);
  auto shared = Store::captureVersion(bytesOf("oldest"), document);
  ::umask(previous);
  ASSERT_TRUE(fromDisk && fromBytes && shared);
  auto mode = [](const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    // Drops the file type and keeps the permission bits, including the set-id and sticky ones.
    return status.st_mode & 07777;
  };
  EXPECT_EQ(mode(*fromDisk), 0600u);
  EXPECT_EQ(mode(*fromBytes), 0600u);
  EXPECT_EQ(mode(*shared), 0640u);
}

}  // namespace
}  // namespace tamrin
