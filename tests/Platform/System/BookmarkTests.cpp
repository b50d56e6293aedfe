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
  EXPECT_EQ(Bookmark::makeData(dir / "Interview Ünïcode.mov"), bookmark->data()) << "deterministic";
  EXPECT_EQ(Bookmark::decode(bookmark->data()), bookmark);
  EXPECT_EQ(Bookmark::fromBase64(bookmark->base64()), bookmark);

  const auto data = bookmark->data();
  std::vector<std::vector<std::uint8_t>> rejected(5, data);
  rejected[0][4] = 2;                         // another format version
  rejected[1].resize(data.size() - 1);        // truncated
  rejected[2].push_back('x');                 // trailing bytes
  // A bookmark made by another system: opaque bytes of its own format.
  rejected[3] = platform::base64Decode("Ym9vawAAAABtYXJrAAAAADgAAAA4AAAA").value();
  rejected[4].clear();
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
         writePlain(d / "new.mov", "other");
         fs::rename(d / "new.mov", d / "clip.mov");
       },
       "clip.mov", true},
      {"moved away and replaced",
       [](const fs::path& d) {
         fs::create_directory(d / "elsewhere");
         fs::rename(d / "clip.mov", d / "elsewhere" / "clip.mov");
         writePlain(d / "clip.mov", "other");
       },
       "clip.mov", true},
      {"deleted", [](const fs::path& d) { fs::remove(d / "clip.mov"); }, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tamrin::test::TempDir dir;
    writePlain(dir / "clip.mov", "frames");
    writePlain(dir / "neighbour.mov", "frames");
    const auto data = Bookmark::makeData(dir / "clip.mov").value();
    c.change(dir.path());
    const auto resolution = Bookmark::resolve(data);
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
  struct stat link {};
  ASSERT_EQ(::lstat((dir / "link").c_str(), &link), 0);
  bookmark.inode = static_cast<std::uint64_t>(link.st_ino);
  EXPECT_EQ(Bookmark::resolve(bookmark.data()), std::nullopt);
}
