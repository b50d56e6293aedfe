// The title style gallery over a real title: its layout rules, its request, tiles drawn by the
// real style renderer once the debounce has passed, and a click that applies a style.
#include <gtest/gtest.h>

#include <QScrollArea>

#include <cmath>
#include <limits>

#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Support/AccessibleTree.h"
#include "UI/Galleries/GalleryTile.h"
#include "UI/Galleries/TitleStyleGallery.h"
#include "UI/Panels/PanelsFixture.h"

namespace tamrin::test {
namespace {

using namespace std::chrono_literals;

// Portrait frames get three columns, everything else two. A square counts as not portrait, and so
// does a frame with zero width, even though its height is the larger side.
TEST(TitleStyleGalleryRules, ColumnsAndTileSizesFollowTheFrame) {
  EXPECT_EQ(TitleStyleGallery::columnCount({1080, 1920}), 3);
  EXPECT_EQ(TitleStyleGallery::columnCount({1920, 1080}), 2);
  EXPECT_EQ(TitleStyleGallery::columnCount({1080, 1080}), 2);
  EXPECT_EQ(TitleStyleGallery::columnCount({0, 1920}), 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    platform::CGSize render;
    int columns;
    double width, maxHeight, tileWidth, tileHeight;
  };
  // The gap between tiles is 6: two columns in 260 leave (260 - 6) / 2 = 127, and 127 * 9 / 16 =
  // 71.4375. Three portrait columns in 600 would be 196 wide and about 348 high, so the height is
  // held at 150 and the width shrinks to 150 * 9 / 16 = 84.375. The last two rows feed bad input:
  // zero columns count as one, a NaN width becomes 260, a negative height limit does not shrink
  // the tile, and an empty frame is laid out as 16:9.
  for (const auto& c : std::vector<Case>{{{1920, 1080}, 2, 260, 150, 127, 71.4375},
                                          {{1080, 1920}, 3, 260, 150, 82.6667, 146.963},
                                          {{1080, 1920}, 3, 600, 150, 84.375, 150},
                                          {{1920, 1080}, 0, nan, -1, 260, 146.25},
                                          {{0, 0}, 1, 100, 150, 100, 56.25}}) {
    const auto size = TitleStyleGallery::tileSize(c.render, c.columns, c.width, c.maxHeight);
    EXPECT_NEAR(size.width, c.tileWidth, 1e-3) << c.width;
    EXPECT_NEAR(size.height, c.tileHeight, 1e-3) << c.width;
  }
}

class TitleStyleGalleryTest : public PanelsFixture {
 protected:
  // The order matters: the gallery goes first, while the state it refers to still exists. The
  // clock then moves well past the preview debounce, so a render still waiting comes due and is
  // settled before the fixture's actor goes away.
  ~TitleStyleGalleryTest() override {
    gallery.reset();
    actor.advance(1s);
    settle();
  }
  void show(std::int64_t width, std::int64_t height, int galleryWidth) {
    VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {})});
    project.setRenderWidth(width);
    project.setRenderHeight(height);
    titleID = platform::UUID::random();
    project.titles.emplace_back(titleID, "Summer trip", platform::kCMTimeZero, sec(3));
    state->setProject(project);
    // Setting up the project must not count as an undoable step, because the tests read the undo
    // depth as the number of edits made by clicks.
    state->clearUndoHistory();
    gallery = std::make_unique<TitleStyleGallery>(*state, titleID);
    gallery->resize(galleryWidth, 400);
    gallery->show();
    settle();
  }
  // Finds a tile by its displayed style name, so two styles with the same display name could not
  // be told apart. Gives null when no tile carries the name.
  GalleryTileButton* tile(const TitleStyle& style) const {
    for (auto* t : gallery->tiles())
      if (t->text().toStdString() == L10nDisplayNames::titleStyleName(style)) return t;
    return nullptr;
  }

  platform::UUID titleID;
  std::unique_ptr<TitleStyleGallery> gallery;
};

TEST_F(TitleStyleGalleryTest, TilesShowTheTitlesTextInEveryStyleAndAClickAppliesOne) {
  show(1920, 1080, 260);
  EXPECT_EQ(gallery->contentWidth(), 260);
  const auto request = gallery->request();
  EXPECT_EQ(request.text, "Summer trip");
  // The request asks for twice the tile size in pixels: the tile is 127 by 71.4375, which doubles
  // to 254 by 142.875 and rounds to 254 by 143.
  EXPECT_EQ(request.width, 254);
  EXPECT_EQ(request.height, 143);
  EXPECT_EQ(gallery->tiles().size(), TitleStyleLibrary::builtIn().size());
  // Within the debounce only placeholders; then the real renderer's pictures.
  for (auto* t : gallery->tiles()) EXPECT_TRUE(t->picture().isNull());
  // Advancing by exactly the debounce is enough for the render to start; settling then lets it
  // finish and reach the tiles.
  actor.advance(std::chrono::nanoseconds(TitleStylePreviewWork::debounceNanoseconds));
  settle();
  auto* headline = tile(TitleStyleLibrary::headline);
  ASSERT_TRUE(headline);
  for (auto* t : gallery->tiles()) EXPECT_EQ(t->picture().size(), QSize(254, 143)) << t->text().toStdString();
  // The shown picture is the card, not the faint placeholder.
  const QImage shown = headline->grab().toImage();
  // The grabbed image is in device pixels, so the logical point (8, 8) is multiplied by the pixel
  // ratio. The expected colour comes from the picture scaled down to the rectangle it is painted
  // in.
  const QColor corner = shown.pixelColor(QPoint(8, 8) * shown.devicePixelRatio());
  EXPECT_EQ(corner, headline->picture().scaled(headline->pictureRect().size()).pixelColor(8, 8));
  EXPECT_EQ(headline->toolTip().toStdString(),
            L10nDisplayNames::titleStyleName(TitleStyleLibrary::headline) + " — animation " +
                displayName(TitleStyleLibrary::headline.animation) + ", position " +
                displayName(TitleStyleLibrary::headline.position));

  QTest::mouseClick(headline, Qt::LeftButton);
  settle();
  EXPECT_EQ(gallery->matchingStyleName(), TitleStyleLibrary::headline.name);
  EXPECT_TRUE(headline->isSelected());
  // The selection must also reach the accessibility tree, not just the tile's own flag.
  auto* node = findAccessible(gallery.get(), headline->text());
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->state().selected);
  // The history was empty after setup, so a depth of one means the click made exactly one undoable
  // edit.
  EXPECT_EQ(state->undoDepth(), 1u);
  // The look changed, the request did not: nothing new is rendered.
  EXPECT_FALSE(gallery->previews().pending() && !gallery->previews().pending()->isCancelled() &&
               gallery->request() != request);

  // A deleted title: the sample text, nothing selected, and clicks change nothing.
  state->removeTitle(titleID);
  settle();
  EXPECT_EQ(gallery->request().text, "Your title");
  for (auto* t : gallery->tiles()) EXPECT_FALSE(t->isSelected());
  // The depth is read after the removal, so the comparison covers the click alone.
  const auto depth = state->undoDepth();
  QTest::mouseClick(tile(TitleStyleLibrary::subtitle), Qt::LeftButton);
  settle();
  EXPECT_EQ(state->undoDepth(), depth);
}

TEST_F(TitleStyleGalleryTest, APortraitProjectGetsThreeColumnsAndAWiderGalleryANewRequest) {
  show(1080, 1920, 260);
  // The clock has not moved since the gallery appeared, so its first render is still waiting and
  // can be held here to see what the resize does to it.
  const auto first = gallery->previews().pending();
  ASSERT_TRUE(first);
  EXPECT_EQ(gallery->columnCount(), 3);
  gallery->resize(600, 400);
  settle();
  EXPECT_EQ(gallery->contentWidth(), 600);
  // The tile is now limited by its height: 84.375 by 150 doubles to 168.75 by 300, and the width
  // rounds to 169. On screen the picture takes whole units, 84 by 150.
  EXPECT_EQ(gallery->request().width, 169);
  EXPECT_EQ(gallery->request().height, 300);
  // The first render was still in its debounce and is cancelled for the measured width.
  EXPECT_TRUE(first->isCancelled());
  EXPECT_EQ(gallery->tiles().front()->pictureRect().size(), QSize(84, 150));
  EXPECT_EQ(gallery->scroll().height(), TitleStyleGallery::maximumScrollHeight);
}

}  // namespace
}  // namespace tamrin::test
