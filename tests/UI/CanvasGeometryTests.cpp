/*
 * Checks the arithmetic that places canvas overlays over the video picture, by calling static
 * functions with plain numbers, so no widget is built and no application is needed. The title
 * functions use a view with y down and a render space with y up, and most cases turn on that flip.
 * The safe zone and punch cases work from a view size alone. Degenerate sizes are tested beside
 * the normal ones, because each function has its own answer for them: a container, a zero
 * rectangle, an origin or an empty optional.
 */
#include <gtest/gtest.h>

#include "UI/Canvas/SafeZoneOverlay.h"
#include "UI/Canvas/TitleOffsetOverlay.h"
#include "UI/Canvas/TitlePinROIOverlay.h"
#include "UI/Canvas/ZoomPunchAnchorOverlay.h"

using namespace tamrin;
using platform::CGRectMake;

namespace {

void expectRect(const platform::CGRect& got, double x, double y, double w, double h) {
  EXPECT_NEAR(got.origin.x, x, 1e-9);
  EXPECT_NEAR(got.origin.y, y, 1e-9);
  EXPECT_NEAR(got.size.width, w, 1e-9);
  EXPECT_NEAR(got.size.height, h, 1e-9);
}

// The picture is scaled by the smaller ratio and centred: 1080x1920 in 400x400 scales by 400/1920,
// giving a width of 225 and a left margin of (400 - 225) / 2 = 87.5. A zero or negative picture
// side gives the whole container.
TEST(CanvasGeometry, AspectFitCentresThePictureAndFallsBackToTheContainer) {
  expectRect(TitleOffsetOverlay::videoRect({1080, 1920}, {400, 400}), 87.5, 0, 225, 400);
  expectRect(TitleOffsetOverlay::videoRect({1920, 1080}, {400, 400}), 0, 87.5, 400, 225);
  expectRect(TitleOffsetOverlay::videoRect({0, 1080}, {400, 300}), 0, 0, 400, 300);
  expectRect(TitleOffsetOverlay::videoRect({1920, -1}, {400, 300}), 0, 0, 400, 300);
  expectRect(TitleOffsetOverlay::videoRect({1920, 1080}, {0, 0}), 0, 0, 0, 0);
}

TEST(CanvasGeometry, ViewAndRenderMapIntoEachOtherWithYFlipped) {
  const auto video = CGRectMake(0, 0, 400, 225);
  const platform::CGSize render{1920, 1080};
  expectRect(TitlePinROIOverlay::viewToRender(video, video, render), 0, 0, 1920, 1080);
  // The scale is 1920/400 = 4.8. The rectangle's bottom edge at view y 75 becomes the render
  // origin: (225 - 75) * 4.8 = 720.
  expectRect(TitlePinROIOverlay::viewToRender(CGRectMake(100, 25, 50, 50), video, render), 480, 720, 240, 240);
  expectRect(TitlePinROIOverlay::viewToRender(CGRectMake(100, 25, 0, 0), video, render), 480, 960, 0, 0);
  expectRect(TitlePinROIOverlay::viewToRender(CGRectMake(1, 1, 5, 5), CGRectMake(0, 0, 0, 225), render), 0, 0, 0, 0);

  const auto bottomLeft = TitlePinROIOverlay::renderToView({0, 0}, video, render);
  EXPECT_DOUBLE_EQ(bottomLeft.x, 0);
  EXPECT_DOUBLE_EQ(bottomLeft.y, 225);
  const auto topRight = TitlePinROIOverlay::renderToView({1920, 1080}, video, render);
  EXPECT_DOUBLE_EQ(topRight.x, 400);
  EXPECT_DOUBLE_EQ(topRight.y, 0);
  const auto none = TitlePinROIOverlay::renderToView({5, 5}, video, {0, 1080});
  EXPECT_EQ(none.x, 0);
  EXPECT_EQ(none.y, 0);

  // Round trip of an off-centre rectangle in a letterboxed picture.
  const auto boxed = CGRectMake(30, 50, 320, 180);
  const auto input = CGRectMake(70, 90, 33, 21);
  const auto mapped = TitlePinROIOverlay::viewToRender(input, boxed, render);
  // The flip swaps the vertical edges, so the view's top-left corner comes back from the render
  // rectangle's minX and maxY, and the bottom-right from maxX and minY.
  const auto a = TitlePinROIOverlay::renderToView({mapped.minX(), mapped.maxY()}, boxed, render);
  const auto b = TitlePinROIOverlay::renderToView({mapped.maxX(), mapped.minY()}, boxed, render);
  EXPECT_NEAR(a.x, input.minX(), 1e-9);
  EXPECT_NEAR(a.y, input.minY(), 1e-9);
  EXPECT_NEAR(b.x, input.maxX(), 1e-9);
  EXPECT_NEAR(b.y, input.maxY(), 1e-9);
}

TEST(CanvasGeometry, ViewBoxGrowsByFourPointsOrIsNone) {
  const auto video = CGRectMake(0, 0, 400, 225);
  // An empty box at the render centre maps to view point (200, 112.5). Four points on every side
  // make it 8x8 from (196, 108.5).
  const auto box = TitleOffsetOverlay::viewRect(CGRectMake(960, 540, 0, 0), video, {1920, 1080});
  ASSERT_TRUE(box);
  expectRect(*box, 196, 108.5, 8, 8);
  EXPECT_FALSE(TitleOffsetOverlay::viewRect(CGRectMake(1, 1, 1, 1), video, {0, 1080}));
  EXPECT_FALSE(TitleOffsetOverlay::viewRect(CGRectMake(1, 1, 1, 1), CGRectMake(0, 0, 400, 0), {1920, 1080}));
  // The drag offset is added as it stands, with no y flip: 2 + (-5) = -3.
  expectRect(TitleOffsetOverlay::liveRect(CGRectMake(1, 2, 3, 4), {10, -5}), 11, -3, 3, 4);
}

TEST(CanvasGeometry, SafeZoneOutlineAndLabelPlacement) {
  struct Case {
    SafeZone zone;
    QSizeF size;
    QRectF outline;
    QPointF label;
  };
  // The label is centred on the outline and 9 above its top, but never higher than 8: reels gives
  // 44.8 - 9 = 35.8, while tiktok's 5 - 9 is raised to 8.
  for (const auto& c : {Case{SafeZone::reels, {360, 640}, {10.8, 44.8, 306, 467.2}, {163.8, 35.8}},
                        Case{SafeZone::tiktok, {200, 100}, {6, 5, 166, 75}, {89, 8}},
                        Case{SafeZone::stories, {100, 200}, {5, 20, 90, 156}, {50, 11}},
                        Case{SafeZone::reels, {0, 0}, {0, 0, 0, 0}, {0, 8}}}) {
    const auto layout = SafeZoneOverlay::layout(c.zone, c.size);
    EXPECT_NEAR(layout.outline.x(), c.outline.x(), 1e-9);
    EXPECT_NEAR(layout.outline.y(), c.outline.y(), 1e-9);
    EXPECT_NEAR(layout.outline.width(), c.outline.width(), 1e-9);
    EXPECT_NEAR(layout.outline.height(), c.outline.height(), 1e-9);
    EXPECT_NEAR(layout.labelCentre.x(), c.label.x(), 1e-9);
    EXPECT_NEAR(layout.labelCentre.y(), c.label.y(), 1e-9);
  }
  EXPECT_EQ(SafeZoneOverlay::layout(SafeZone::reels, {1, 1}).label, QStringLiteral("Instagram Reels safe area"));
}

TEST(CanvasGeometry, PunchAnchorsMapBetweenClicksAndMarks) {
  const platform::CGSize render{1080, 1920};
  const QSizeF view(270, 480);
  struct Case {
    QPointF click;
    double x, y;
  };
  // Anchors are fractions with y up, so a click at 120 of 480 gives 1 - 0.25 = 0.75. Clicks
  // outside the picture are clamped to its edge, as with (-40, 900).
  for (const auto& c : {Case{{67.5, 120}, 0.25, 0.75}, Case{{0, 480}, 0, 0}, Case{{270, 0}, 1, 1},
                        Case{{-40, 900}, 0, 0}, Case{{135, 240}, 0.5, 0.5}}) {
    const auto anchor = ZoomPunchAnchorOverlay::anchorForClick(c.click, view, render);
    ASSERT_TRUE(anchor);
    EXPECT_NEAR(anchor->x, c.x, 1e-9);
    EXPECT_NEAR(anchor->y, c.y, 1e-9);
  }
  EXPECT_TRUE(ZoomPunchAnchorOverlay::anchorForClick({135, 240}, view, render)->isCenter()) << "stored as none";
  EXPECT_FALSE(ZoomPunchAnchorOverlay::anchorForClick({1, 1}, view, {0, 1920}));
  const auto mark = ZoomPunchAnchorOverlay::anchorPoint({0.25, 0.75}, view, render);
  EXPECT_NEAR(mark.x(), 67.5, 1e-9);
  EXPECT_NEAR(mark.y(), 120, 1e-9);
  const auto origin = ZoomPunchAnchorOverlay::anchorPoint({0.25, 0.75}, view, {0, 0});
  EXPECT_EQ(origin, QPointF(0, 0));
}

}  // namespace
