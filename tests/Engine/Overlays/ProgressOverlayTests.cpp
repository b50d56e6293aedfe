#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Engine/Overlays/OverlayTestSupport.h"
#include "Engine/Overlays/ProgressBarAsset.h"
#include "Engine/Overlays/ProgressOverlayApplication.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/System/Folders.h"
#include "Platform/System/SafeFile.h"
#include "Support/GuiApplication.h"

namespace tamrin {
namespace {

using platform::CMTimeMake;
using platform::CMTimeRangeMake;

const ProgressOverlay kDefault{ProgressOverlay::defaultColor, ProgressOverlay::defaultHeight};

struct FileStamp {
  ino_t inode;
  timespec modified;
  bool operator==(const FileStamp& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileStamp stamp(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mtim};
}

TEST(ProgressBarAssetTest, DefaultBarIsFifteenWhiteRowsAndIsReusedOnTheNextCall) {
  test::PrivateFolders folders;
  const auto path = ProgressBarAsset::write(kDefault, {1080, 1920});
  ASSERT_TRUE(path);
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
    EXPECT_EQ(std::filesystem::file_size(path), size);
  }
  // A whole PNG with other pixels under the name is no more the bar than a damaged one.
  const auto other = *ProgressBarAsset::write(ProgressOverlay({1, 0, 0}, 0.5), {64, 32});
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
  EXPECT_EQ(pixels.at(500, 0), (test::BGRAPixels::Pixel{255, 64, 128, 255}));  // sRGB codes as given
  EXPECT_EQ(pixels.at(500, 38).a, 0);
}

class ApplyingProgressOverlayTest : public ::testing::Test {
 protected:
  // A 10 s project whose length comes from its progress-bar sticker.
  VideoProject project(bool withBar = true) const {
    VideoProject p;
    p.setRenderWidth(1080);
    p.setRenderHeight(1920);
    if (withBar) {
      Sticker bar(ProgressOverlay::synthesizedStickerID(), MediaReference(), CMTimeMake(0, 600),
                  CMTimeMake(6000, 600), 0.2, 0.9, 0.5);
      bar.rotationDegrees = 12;
      bar.opacity = 0.7;
      p.stickers.push_back(bar);
    }
    return p;
  }
  std::filesystem::path folder() const { return folders_.root() / "tamrin" / "tamrin-progress-overlay"; }

  test::PrivateFolders folders_;
};

TEST_F(ApplyingProgressOverlayTest, StretchesTheBarOverTheFillRangeWithinTheContent) {
  struct Case {
    std::optional<platform::CMTimeRange> fill;
    double start, duration;
  };
  const Case cases[] = {
      {std::nullopt, 0, 10},
      {CMTimeRangeMake(CMTimeMake(2, 1), CMTimeMake(3, 1)), 2, 3},
      {CMTimeRangeMake(CMTimeMake(8, 1), CMTimeMake(5, 1)), 8, 2},  // cut at the end of the content
      {CMTimeRangeMake(CMTimeMake(4, 1), CMTimeMake(0, 1)), 0, 10}, // empty: the whole range
      {platform::kCMTimeRangeInvalid, 0, 10},
  };
  for (const Case& c : cases) {
    const VideoProject updated = applyingProgressOverlay(project(), c.fill);
    ASSERT_EQ(updated.stickers.size(), 1u);
    const Sticker& bar = updated.stickers[0];
    EXPECT_DOUBLE_EQ(platform::CMTimeGetSeconds(bar.start.cmTime()), c.start);
    EXPECT_DOUBLE_EQ(platform::CMTimeGetSeconds(bar.duration.cmTime()), c.duration);
    EXPECT_EQ(bar.source.lastKnownPath, (folder() / "bar_1.0000_1.0000_1.0000_15_1080x1920.png").string());
    EXPECT_TRUE(bar.source.bookmark);
    EXPECT_FALSE(bar.source.displayName);
    EXPECT_EQ(bar.centerX, 0.5);
    EXPECT_EQ(bar.centerY, 0.5);
    EXPECT_EQ(bar.scale, 1);
    EXPECT_EQ(bar.animation, TitleAnimation::progressFill);
    EXPECT_EQ(bar.progressBar, kDefault);
    EXPECT_EQ(bar.rotationDegrees, 12);
    EXPECT_EQ(bar.opacity, 0.7);
  }
}

TEST_F(ApplyingProgressOverlayTest, LeavesTheProjectAsItWasWhenThereIsNothingToDo) {
  const VideoProject noBar = project(false);
  EXPECT_EQ(applyingProgressOverlay(noBar, std::nullopt), noBar);

  VideoProject empty = project();
  empty.stickers[0].duration = CodableCMTime(CMTimeMake(0, 600));
  EXPECT_EQ(applyingProgressOverlay(empty, std::nullopt), empty);
  EXPECT_FALSE(std::filesystem::exists(folder()));

  const VideoProject p = project();
  EXPECT_EQ(applyingProgressOverlay(p, CMTimeRangeMake(CMTimeMake(12, 1), CMTimeMake(3, 1))), p);
  EXPECT_EQ(applyingProgressOverlay(p, CMTimeRangeMake(CMTimeMake(10, 1), CMTimeMake(3, 1))), p);  // touching
}

TEST_F(ApplyingProgressOverlayTest, OnlyTheFirstBarStickerIsUpdatedAndItsStyleKept) {
  VideoProject p = project();
  p.stickers[0].progressBar = ProgressOverlay({1, 0, 0}, 0.02);
  p.stickers.insert(p.stickers.begin(), Sticker(platform::UUID::random(), MediaReference(), CMTimeMake(0, 1),
                                                CMTimeMake(1, 1)));
  p.stickers.push_back(p.stickers[1]);
  const VideoProject updated = applyingProgressOverlay(p, std::nullopt);
  EXPECT_EQ(updated.stickers[0], p.stickers[0]);
  EXPECT_EQ(updated.stickers[2], p.stickers[2]);
  EXPECT_EQ(updated.stickers[1].progressBar, ProgressOverlay({1, 0, 0}, 0.02));
  EXPECT_EQ(std::filesystem::path(updated.stickers[1].source.lastKnownPath).filename(),
            "bar_1.0000_0.0000_0.0000_38_1080x1920.png");
}

}  // namespace
}  // namespace tamrin
