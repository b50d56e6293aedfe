/*
 * Writes progress bars with ProgressBarAsset and reads the PNGs back through StillImageReader, so
 * that name, place and pixels are checked on the real file. A write is expected to reuse a file
 * that already holds the right bar and to replace one that does not. A PrivateFolders object comes
 * before the first write in a test, because the folder written to depends on the environment it
 * changes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Engine/Overlays/OverlayTestSupport.h"
#include "Engine/Overlays/ProgressBarAsset.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/System/Folders.h"
#include "Platform/System/SafeFile.h"
#include "Support/GuiApplication.h"

namespace tamrin {
namespace {

const ProgressOverlay kDefault{ProgressOverlay::defaultColor, ProgressOverlay::defaultHeight};

// Tells whether a file was touched between two looks: replacing it gives another inode, rewriting
// it in place another modification time.
struct FileStamp {
  ino_t inode;
  timespec modified;
  bool operator==(const FileStamp& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// A failed stat marks the test as failed but lets it go on, with a stamp of zeros since info
// starts zeroed.
FileStamp stamp(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mtim};
}

TEST(ProgressBarAssetTest, DefaultBarIsFifteenWhiteRowsAndIsReusedOnTheNextCall) {
  test::PrivateFolders folders;
  const auto path = ProgressBarAsset::write(kDefault, {1080, 1920});
  ASSERT_TRUE(path);
  // The 15 is the height in rows: 0.008 × 1920 = 15.36, rounded.
  EXPECT_EQ(path->filename(), "bar_1.0000_1.0000_1.0000_15_1080x1920.png");
  EXPECT_EQ(path->parent_path(), platform::privateTemporaryDirectory() / "tamrin-progress-overlay");

  const platform::StillImage still = platform::StillImageReader::read(*path);
  const test::BGRAPixels pixels(still.pixels);
  ASSERT_EQ(pixels.width(), 1080);
  ASSERT_EQ(pixels.height(), 1920);
  EXPECT_EQ(pixels.bounds([](auto p) { return p == test::BGRAPixels::Pixel{255, 255, 255, 255}; }),
            platform::CGRectMake(0, 0, 1080, 15));
  EXPECT_EQ(pixels.inkBounds(), platform::CGRectMake(0, 0, 1080, 15));

  const FileStamp first = stamp(*path);
  EXPECT_EQ(ProgressBarAsset::write(kDefault, {1080, 1920}), path);
  EXPECT_EQ(stamp(*path), first);
}

TEST(ProgressBarAssetTest, DamagedOrForeignFileIsWrittenAgain) {
  test::PrivateFolders folders;
  const auto path = *ProgressBarAsset::write(kDefault, {64, 32});
  const auto size = std::filesystem::file_size(path);
  for (std::string junk : {std::string("not a png"), std::string()}) {
    platform::writeFileAtomically(path, junk);
    EXPECT_EQ(ProgressBarAsset::write(kDefault, {64, 32}), path);
    // The junk is nine bytes or none, so the old size comes back only when the bar is encoded
    // again.
    EXPECT_EQ(std::filesystem::file_size(path), size);
  }
  // A whole PNG with other pixels under the name is no more the bar than a damaged one.
  const auto other = *ProgressBarAsset::write(ProgressOverlay({1, 0, 0}, 0.5), {64, 32});
  // The copy is a valid PNG of the right 64 × 32 size, but with 16 red rows, so checking the
  // format and size alone would let it pass.
  std::filesystem::copy_file(other, path, std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(ProgressBarAsset::write(kDefault, {64, 32}));
  const test::BGRAPixels pixels(platform::StillImageReader::read(path).pixels);
  EXPECT_EQ(pixels.inkBounds(), platform::CGRectMake(0, 0, 64, 1));  // 0.008 × 32 rounds to 0: one row
  EXPECT_EQ(pixels.at(0, 0), (test::BGRAPixels::Pixel{255, 255, 255, 255}));
}

TEST(ProgressBarAssetTest, NameHoldsEveryParameterOfTheImage) {
  struct Case {
    ProgressOverlay overlay;
    platform::CGSize size;
    std::string name;
  };
  // Rows are height × frame height: 0.02 × 1920 = 38.4 gives 38, and 0.0001 × 100 = 0.01 is raised
  // to 1. Frame sides are rounded too, and 0.2 becomes 1.
  const Case cases[] = {
      {ProgressOverlay({0.5, 0.25, 1}, 0.02), {1080, 1920}, "bar_0.5000_0.2500_1.0000_38_1080x1920.png"},
      {ProgressOverlay({1, 1, 1}, 0.0001), {100, 100}, "bar_1.0000_1.0000_1.0000_1_100x100.png"},
      {ProgressOverlay({0, 0, 0}, 0.5), {1919.5, 0.2}, "bar_0.0000_0.0000_0.0000_1_1920x1.png"},
  };
  for (const Case& c : cases) {
    const auto geometry = ProgressBarAsset::geometry(c.overlay, c.size);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(ProgressBarAsset::fileName(c.overlay, *geometry), c.name);
  }
  test::PrivateFolders folders;
  const auto coloured = *ProgressBarAsset::write(cases[0].overlay, cases[0].size);
  const test::BGRAPixels pixels(platform::StillImageReader::read(coloured).pixels);
  // Pixel lists blue first: blue 1 is 255, green 0.25 is 63.75, so 64, and red 0.5 is 127.5, so
  // 128.
  EXPECT_EQ(pixels.at(500, 0), (test::BGRAPixels::Pixel{255, 64, 128, 255}));  // sRGB codes as given
  // Rows 0 to 37 hold the bar, so row 38 is the first clear one.
  EXPECT_EQ(pixels.at(500, 38).a, 0);
}

}  // namespace
}  // namespace tamrin
