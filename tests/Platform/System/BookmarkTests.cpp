/*
 * Checks that a bookmark keeps its contents as bytes and as base64, and that it finds its file
 * again after the disk has changed. The tests work in temporary folders: they record a file or
 * folder, rename, replace or delete it, then compare what comes back. Resolving stays within the
 * recorded folder, while locating also searches the home folder up to an entry limit and tries
 * files the caller hands in. In both, a file number alone is not enough, because a folder or link
 * carrying the recorded number must be turned down.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Crypto/Base64.h"
#include "Platform/System/Bookmark.h"
#include "Support/TempDir.h"

using platform::Bookmark;
namespace fs = std::filesystem;

namespace {

// The temporary stream is destroyed at the end of the statement, so the bytes are written out and
// the file closed before the caller goes on. An existing file is truncated in place and keeps its
// file number, which is what the "content changed" case relies on.
void writePlain(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

TEST(Bookmark, BytesRoundTripAndForeignBytesDoNotDecode) {
  tamrin::test::TempDir dir;
  writePlain(dir / "Interview Ünïcode.mov", "frames");
  const auto bookmark = Bookmark::make(dir / "Interview Ünïcode.mov");
  ASSERT_TRUE(bookmark);
  EXPECT_EQ(bookmark->path, (dir / "Interview Ünïcode.mov").string());
  EXPECT_EQ(bookmark->size, 6);
  // The file is recorded a second time here, so equal bytes mean that nothing tied to the moment
  // of recording goes into them.
  EXPECT_EQ(Bookmark::makeData(dir / "Interview Ünïcode.mov"), bookmark->data()) << "deterministic";
  EXPECT_EQ(Bookmark::decode(bookmark->data()), bookmark);
  EXPECT_EQ(Bookmark::fromBase64(bookmark->base64()), bookmark);

  const auto data = bookmark->data();
  // Five copies of valid data, each spoiled in one way below, so a rejection can be put down to
  // that single change.
  std::vector<std::vector<std::uint8_t>> rejected(5, data);
  rejected[0][4] = 2;                         // another format version
  rejected[1].resize(data.size() - 1);        // truncated
  rejected[2].push_back('x');                 // trailing bytes
  // A bookmark made by another system: opaque bytes of its own format.
  rejected[3] = platform::base64Decode("Ym9vawAAAABtYXJrAAAAADgAAAA4AAAA").value();
  rejected[4].clear();
  // Both entry points must answer bad bytes with an empty result; an exception would fail the
  // test.
  for (const auto& bytes : rejected) {
    EXPECT_EQ(Bookmark::decode(bytes), std::nullopt);
    EXPECT_EQ(Bookmark::resolve(bytes), std::nullopt);
  }
  EXPECT_EQ(Bookmark::fromBase64("not base64!"), std::nullopt);
}

TEST(Bookmark, RefusedForRelativeOrMissingPaths) {
  tamrin::test::TempDir dir;
  EXPECT_EQ(Bookmark::make("relative/clip.mov"), std::nullopt);
  EXPECT_EQ(Bookmark::make(dir / "missing.mov"), std::nullopt);
  fs::create_directory(dir / "Footage");
  // The slash is added as text, so the input ends in "Footage/" while the recorded path must end
  // in "Footage".
  const auto folder = Bookmark::make((dir / "Footage").string() + "/");
  ASSERT_TRUE(folder) << "folders can be bookmarked";
  EXPECT_EQ(folder->path, (dir / "Footage").string());
}

TEST(Bookmark, ResolutionFindsTheFileAndReportsStaleness) {
  struct Case {
    const char* name;
    void (*change)(const fs::path& dir);
    const char* expectedFile;  // nullptr: not found
    bool stale;
  };
  const Case cases[] = {
      {"untouched", [](const fs::path&) {}, "clip.mov", false},
      {"content changed", [](const fs::path& d) { writePlain(d / "clip.mov", "longer frames"); }, "clip.mov", true},
      {"renamed in its folder", [](const fs::path& d) { fs::rename(d / "clip.mov", d / "renamed.mov"); },
       "renamed.mov", true},
      {"replaced by another file",
       [](const fs::path& d) {
         // The new file is created while clip.mov still exists, so the two cannot share a file
         // number. Deleting first could let the file system hand the old number out again.
         writePlain(d / "new.mov", "other");
         fs::rename(d / "new.mov", d / "clip.mov");
       },
       "clip.mov", true},
      {"moved away and replaced",
       [](const fs::path& d) {
         fs::create_directory(d / "elsewhere");
         fs::rename(d / "clip.mov", d / "elsewhere" / "clip.mov");
         // The original lives on in a sub-folder, which resolving does not search, so the file now
         // at the recorded path is returned and marked stale.
         writePlain(d / "clip.mov", "other");
       },
       "clip.mov", true},
      {"deleted", [](const fs::path& d) { fs::remove(d / "clip.mov"); }, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tamrin::test::TempDir dir;
    writePlain(dir / "clip.mov", "frames");
    // Same bytes and size as clip.mov: in the "deleted" case a match by content or size would
    // wrongly return this file.
    writePlain(dir / "neighbour.mov", "frames");
    const auto data = Bookmark::makeData(dir / "clip.mov").value();
    c.change(dir.path());
    const auto resolution = Bookmark::resolve(data);
    // A case without an expected file ends here, so its stale value is never compared.
    if (!c.expectedFile) {
      EXPECT_EQ(resolution, std::nullopt);
      continue;
    }
    ASSERT_TRUE(resolution);
    EXPECT_EQ(resolution->path, dir / c.expectedFile);
    EXPECT_EQ(resolution->isStale, c.stale);
  }
}

TEST(Bookmark, ALinkThatTookOverTheDeletedFilesNumberIsNotTheFile) {
  tamrin::test::TempDir dir;
  writePlain(dir / "clip.mov", "frames");
  fs::create_directory(dir / "store");
  fs::create_directory_symlink(dir / "store", dir / "link");
  auto bookmark = Bookmark::make(dir / "clip.mov").value();
  // The file is deleted and the link now has the number the bookmark recorded.
  fs::remove(dir / "clip.mov");
  // lstat describes the link itself; stat would give the number of the folder it points to.
  struct stat link {};
  ASSERT_EQ(::lstat((dir / "link").c_str(), &link), 0);
  // The number is written into the bookmark by hand because a test cannot count on the file system
  // reusing it.
  bookmark.inode = static_cast<std::uint64_t>(link.st_ino);
  EXPECT_EQ(Bookmark::resolve(bookmark.data()), std::nullopt);
}

TEST(Bookmark, LocatingFollowsAMoveWithinTheHomeFolderAndSaysWhenItDidNotLookEverywhere) {
  struct Case {
    const char* name;
    void (*change)(const fs::path& home);
    const char* expectedFile;  // below the home folder; nullptr: not found
    // False when the search stopped at its limit, so "not found" then does not mean the file is
    // gone. Skipped links do not make a search incomplete.
    bool complete;
  };
  const Case cases[] = {
      {"into a sub-folder",
       [](const fs::path& h) {
         fs::create_directories(h / "docs" / "2024" / "spring");
         fs::rename(h / "docs" / "film.velka", h / "docs" / "2024" / "spring" / "film.velka");
       },
       "docs/2024/spring/film.velka", true},
      {"into a sibling folder", [](const fs::path& h) { fs::rename(h / "docs" / "film.velka", h / "old" / "cut.velka"); },
       "old/cut.velka", true},
      {"up to the home folder", [](const fs::path& h) { fs::rename(h / "docs" / "film.velka", h / "film.velka"); },
       "film.velka", true},
      {"its folder renamed", [](const fs::path& h) { fs::rename(h / "docs", h / "docs 2023"); },
       "docs 2023/film.velka", true},
      {"deleted", [](const fs::path& h) { fs::remove(h / "docs" / "film.velka"); }, nullptr, true},
      // Links are not followed: the file outside the home folder is not looked for through one.
      {"out of the home folder behind a link",
       [](const fs::path& h) {
         // "outside" lies beside the home folder in the same temporary folder, so the rename keeps
         // the file's identity and only its place rules it out.
         fs::rename(h / "docs" / "film.velka", h.parent_path() / "outside" / "film.velka");
         fs::create_directory_symlink(h.parent_path() / "outside", h / "docs" / "link");
         fs::create_symlink(h.parent_path() / "outside" / "film.velka", h / "docs" / "film link.velka");
       },
       nullptr, true},
      {"in a folder with more entries than the search reads",
       [](const fs::path& h) {
         fs::create_directories(h / "docs" / "2024");
         // With other.velka and the 2024 folder, docs now holds 52 entries, more than the limit of
         // 40 passed to locate below.
         for (int i = 0; i < 50; ++i) writePlain(h / "docs" / ("take " + std::to_string(i)), "");
         fs::rename(h / "docs" / "film.velka", h / "docs" / "2024" / "film.velka");
       },
       nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tamrin::test::TempDir dir;
    const auto home = dir / "home";
    fs::create_directories(home / "docs");
    fs::create_directories(home / "old");
    fs::create_directories(dir / "outside");
    writePlain(home / "docs" / "film.velka", "{}");
    writePlain(home / "docs" / "other.velka", "{}");
    const char* oldHome = std::getenv("HOME");
    // Copied because setenv may invalidate the text getenv returned. Afterwards oldHome is only
    // tested for null, to tell an unset variable from an empty one.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    const auto bookmark = Bookmark::make(home / "docs" / "film.velka").value();
    c.change(home);
    const auto search = bookmark.locate({}, 40);
    // HOME is put back before the checks, since a failing ASSERT_TRUE leaves the function at once.
    oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
    EXPECT_EQ(search.complete, c.complete);
    if (!c.expectedFile) {
      EXPECT_EQ(search.found, std::nullopt);
      EXPECT_EQ(bookmark.resolve(), std::nullopt) << "resolving alone looks only in the folder";
      continue;
    }
    ASSERT_TRUE(search.found);
    EXPECT_EQ(search.found->path, home / c.expectedFile);
    EXPECT_TRUE(search.found->isStale);
  }
}

TEST(Bookmark, LocatingChecksTheGivenFilesForTheRecordedIdentity) {
  tamrin::test::TempDir dir;
  writePlain(dir / "film.velka", "{}");
  const auto bookmark = Bookmark::make(dir / "film.velka").value();
  // A folder that took over the recorded number is not the file.
  fs::create_directories(dir / "folder");
  auto taken = bookmark;
  struct stat folder {};
  ASSERT_EQ(::lstat((dir / "folder").c_str(), &folder), 0);
  taken.inode = static_cast<std::uint64_t>(folder.st_ino);
  // Nothing exists at this path, so the recorded number is the only lead, and it belongs to a
  // folder.
  taken.path = (dir / "gone.velka").string();
  EXPECT_EQ(taken.locate({}, 100).found, std::nullopt);

  fs::create_directories(dir / "far" / "away" / "from" / "here");
  const auto moved = dir / "far" / "away" / "from" / "here" / "film.velka";
  fs::rename(dir / "film.velka", moved);
  writePlain(dir / "other.velka", "{}");
  fs::create_symlink(moved, dir / "link.velka");
  // One candidate is a different file and the other a link to the right one; a link does not count
  // as the file even when its target matches.
  const std::vector<fs::path> notIt{dir / "other.velka", dir / "link.velka"};
  EXPECT_EQ(bookmark.locate(notIt, 100).found, std::nullopt);
  // The wrong file comes first, so a mismatch must not end the pass over the candidates.
  const std::vector<fs::path> known{dir / "other.velka", moved};
  EXPECT_EQ(bookmark.locate(known, 100).found, (Bookmark::Resolution{moved, true}));
}
