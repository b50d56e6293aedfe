// The progress bar brought up to date before a build: its image, and the range it fills, which is
// the reel as it plays (transitions shortened, the bar itself left out).
#include <gtest/gtest.h>

#include <filesystem>

#include "Engine/Composition/ProgressOverlayApplication.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Overlays/OverlayTestSupport.h"
#include "Engine/Timeline/TimelineFixtures.h"
#include "Support/GuiApplication.h"

namespace tamrin {
namespace {

using platform::CMTimeMake;
using platform::CMTimeRangeMake;

// The style expected back for a bar sticker that is given none, as the fixture's bar is.
const ProgressOverlay kDefault{ProgressOverlay::defaultColor, ProgressOverlay::defaultHeight};

class ApplyingProgressOverlayTest : public ::testing::Test {
 protected:
  // A 10 s project (its length from a title) with a progress-bar sticker of the same length.
  VideoProject project(bool withBar = true, bool withContent = true) const {
    VideoProject p;
    p.setRenderWidth(1080);
    p.setRenderHeight(1920);
    // The title alone gives the project its 10 s of content; without it only the bar is left,
    // which does not count as content.
    if (withContent) p.titles.push_back(Title(platform::UUID::random(), "Ten", CMTimeMake(0, 1), CMTimeMake(10, 1)));
    if (withBar) {
      // 6000/600 is the same 10 s in another timescale. The placement differs from the centre 0.5,
      // 0.5 and scale 1 expected later, so a bar left where it was would fail.
      Sticker bar(ProgressOverlay::synthesizedStickerID(), MediaReference(), CMTimeMake(0, 600),
                  CMTimeMake(6000, 600), 0.2, 0.9, 0.5);
      // Rotation and opacity are expected to survive the update, unlike the placement.
      bar.rotationDegrees = 12;
      bar.opacity = 0.7;
      p.stickers.push_back(bar);
    }
    return p;
  }
  std::filesystem::path folder() const { return folders_.root() / "tamrin" / "tamrin-progress-overlay"; }

  // GoogleTest builds a new fixture for each test, so these folders are made anew each time; the
  // check that folder() does not exist relies on that.
  test::PrivateFolders folders_;
};

TEST_F(ApplyingProgressOverlayTest, StretchesTheBarOverTheFillRangeWithinTheContent) {
  struct Case {
    std::optional<platform::CMTimeRange> fill;
    double start, duration;
  };
  // A fill range is intersected with the content: 8 s to 13 s is cut at 10 s and leaves 2 s. An
  // empty or invalid range counts as none given, and the bar then takes the whole 10 s.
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
    // The file name carries the colour's three components to four decimals, the bar's height in
    // pixels and the canvas size, so a change in any of them names another image.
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

TEST_F(ApplyingProgressOverlayTest, TheBarSpansTheReelAsItPlaysNotTheTimeline) {
  // 5 s + 5 s with a 0.5 s dissolve: the timeline reaches 10 s, the reel 9.5 s.
  VideoProject reel = test::adjacentClips({5000, 5000});
  // The dissolve overlaps the two clips by 500 ms, hence 5 + 5 - 0.5 = 9.5 s of playing time.
  reel.tracks[0].clips[0].transitionToNext = CodableCMTime(test::ms(500));
  reel.setRenderWidth(1080);
  reel.setRenderHeight(1920);
  struct Case {
    const char* name;
    platform::CMTime stored;  // the sticker as switched on, trimmed, or left long
    std::optional<platform::CMTimeRange> fill;
    double start, duration;
  };
  // The stored length has no say: 9, 10 and 30 s all become 9.5 s. In the last case the range 8 s
  // to 10 s is cut at 9.5 s, which leaves 1.5 s.
  const Case cases[] = {
      {"switched on over the timeline", CMTimeMake(10, 1), std::nullopt, 0, 9.5},
      {"trimmed inside the reel", CMTimeMake(9, 1), std::nullopt, 0, 9.5},
      {"left long by later edits", CMTimeMake(30, 1), std::nullopt, 0, 9.5},
      {"an export range past the reel", CMTimeMake(10, 1), CMTimeRangeMake(CMTimeMake(8, 1), CMTimeMake(2, 1)), 8, 1.5},
  };
  for (const Case& c : cases) {
    VideoProject p = reel;
    p.stickers.push_back(
        Sticker(ProgressOverlay::synthesizedStickerID(), MediaReference(), CMTimeMake(0, 1), c.stored));
    const VideoProject updated = applyingProgressOverlay(p, c.fill);
    ASSERT_EQ(updated.stickers.size(), 1u);
    EXPECT_DOUBLE_EQ(platform::CMTimeGetSeconds(updated.stickers[0].start.cmTime()), c.start) << c.name;
    EXPECT_DOUBLE_EQ(platform::CMTimeGetSeconds(updated.stickers[0].duration.cmTime()), c.duration) << c.name;
    // Planned with its updated bar, the reel still lasts 9.5 s: the bar does not lengthen it.
    EXPECT_EQ(CompositionPlan::make(updated, false).duration, test::ms(9500)) << c.name;
  }
}

TEST_F(ApplyingProgressOverlayTest, LeavesTheProjectAsItWasWhenThereIsNothingToDo) {
  const VideoProject noBar = project(false);
  EXPECT_EQ(applyingProgressOverlay(noBar, std::nullopt), noBar);

  // The bar alone is nothing to play, however long its sticker.
  const VideoProject empty = project(true, false);
  EXPECT_EQ(applyingProgressOverlay(empty, std::nullopt), empty);
  // Neither call above may write an image, so not even the folder is there.
  EXPECT_FALSE(std::filesystem::exists(folder()));

  const VideoProject p = project();
  // A range wholly past the content changes nothing, whereas an empty one falls back to the whole
  // length. Starting exactly at 10 s shares no time with the content either.
  EXPECT_EQ(applyingProgressOverlay(p, CMTimeRangeMake(CMTimeMake(12, 1), CMTimeMake(3, 1))), p);
  EXPECT_EQ(applyingProgressOverlay(p, CMTimeRangeMake(CMTimeMake(10, 1), CMTimeMake(3, 1))), p);  // touching
}

TEST_F(ApplyingProgressOverlayTest, OnlyTheFirstBarStickerIsUpdatedAndItsStyleKept) {
  VideoProject p = project();
  // Styled before the insertion below, while the bar is still at index 0, and before it is copied,
  // so both bars carry the style.
  p.stickers[0].progressBar = ProgressOverlay({1, 0, 0}, 0.02);
  p.stickers.insert(p.stickers.begin(), Sticker(platform::UUID::random(), MediaReference(), CMTimeMake(0, 1),
                                                CMTimeMake(1, 1)));
  // The order is now a plain sticker, the bar, and a duplicate of the bar with the same ID; only
  // index 1 may change.
  p.stickers.push_back(p.stickers[1]);
  const VideoProject updated = applyingProgressOverlay(p, std::nullopt);
  EXPECT_EQ(updated.stickers[0], p.stickers[0]);
  EXPECT_EQ(updated.stickers[2], p.stickers[2]);
  EXPECT_EQ(updated.stickers[1].progressBar, ProgressOverlay({1, 0, 0}, 0.02));
  // The height is a share of the canvas's: 0.02 × 1920 = 38.4, named as 38.
  EXPECT_EQ(std::filesystem::path(updated.stickers[1].source.lastKnownPath).filename(),
            "bar_1.0000_0.0000_0.0000_38_1080x1920.png");
}

}  // namespace
}  // namespace tamrin
