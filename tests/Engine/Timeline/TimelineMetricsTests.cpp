/*
 * The geometry of a zoomable timeline is checked here as pure arithmetic: seconds to pixels,
 * scrolling, culling and ruler ticks. A scale is built from content length and zoom, and the other
 * functions take the rate and widths that such a scale yields. No state is kept between calls, and
 * much of the input is zero, negative or not finite to fix the fallback values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Timeline/TimelineMetrics.h"

namespace tamrin {
namespace {

namespace M = TimelineMetrics;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(TimelineMetricsTest, ZoomAndScale) {
  // Zoom is held between 1 and 30. A value that is not finite gives 1, so infinity does not end up
  // at the upper limit.
  EXPECT_EQ(M::clampZoom(0.5), 1);
  EXPECT_EQ(M::clampZoom(45), 30);
  EXPECT_EQ(M::clampZoom(inf), 1);
  EXPECT_EQ(M::clampZoom(nan), 1);

  // The extent is the content plus the empty headroom after it: 30 + 10 = 40 s at zoom 1, and 30 +
  // 2 = 32 s at zoom 4.
  const auto fit = M::scale(30, 1);
  EXPECT_DOUBLE_EQ(fit.headroomSeconds, 10);
  EXPECT_DOUBLE_EQ(fit.extentSeconds(), 40);
  const auto zoomed = M::scale(30, 4);
  EXPECT_DOUBLE_EQ(zoomed.headroomSeconds, 2);
  EXPECT_DOUBLE_EQ(zoomed.extentSeconds(), 32);
  const auto empty = M::scale(0, 1);
  EXPECT_EQ(empty.headroomSeconds, 0);
  // An empty timeline still has a tiny extent, so dividing a width by it stays finite.
  EXPECT_DOUBLE_EQ(empty.extentSeconds(), 0.001);
  EXPECT_EQ(M::scale(-5, 2).contentSeconds, 0);

  // An 800 pixel view at zoom 4 is 3200 pixels of content over 32 s, hence 100 pixels per second.
  EXPECT_DOUBLE_EQ(zoomed.pixelsPerSecond(800), 100);
  EXPECT_DOUBLE_EQ(zoomed.contentWidth(800), 3200);
  EXPECT_EQ(zoomed.pixelsPerSecond(0), 0);
  EXPECT_EQ(empty.contentWidth(500), 500);
}

TEST(TimelineMetricsTest, AnchoredScrollKeepsThePointUnderTheAnchor) {
  // The anchor shows (1000 + 400) / 100 = 14 s. At 150 pixels per second that is x 2100, so the
  // scroll must be 2100 - 400 = 1700. With only 2000 pixels of content it stops at 2000 - 800 =
  // 1200.
  EXPECT_DOUBLE_EQ(M::anchoredScrollX(1000, 400, 100, 150, 4800, 800), 1700);
  EXPECT_DOUBLE_EQ(M::anchoredScrollX(1000, 400, 100, 150, 2000, 800), 1200);
  EXPECT_DOUBLE_EQ(M::anchoredScrollX(-50, 400, 0, 150, 2000, 800), 0);
  EXPECT_DOUBLE_EQ(M::anchoredScrollX(nan, 400, 100, 150, 2000, 800), 0);
  // Without usable rates the old scroll is kept and only limited to the valid range.
  EXPECT_DOUBLE_EQ(M::anchoredScrollX(5000, 0, 0, 0, 2000, 800), 1200);
}

TEST(TimelineMetricsTest, RenderWindowAndCulling) {
  // One extra viewport is kept on each side by default: pixels 200 to 2600, or 2 to 26 s.
  EXPECT_EQ(M::renderWindowSeconds(1000, 800, 100, 32), (M::SecondsWindow{2, 26}));
  // A scroll past the end is first pulled back to 3200 - 800 = 2400 pixels, so the window is the
  // last 8 s and not empty.
  EXPECT_EQ(M::renderWindowSeconds(5000, 800, 100, 32, 0), (M::SecondsWindow{24, 32}));
  EXPECT_EQ(M::renderWindowSeconds(1000, 800, 100, 32, -1), std::nullopt);
  EXPECT_EQ(M::renderWindowSeconds(1000, 800, 0, 32), std::nullopt);
  EXPECT_EQ(M::scale(30, 4).renderWindow(1000, 800, 1), (M::SecondsWindow{2, 26}));
  EXPECT_EQ(M::scale(30, 4).renderWindow(1000, 0, 1), std::nullopt);

  const M::SecondsWindow window{2, 26};
  EXPECT_TRUE(M::placedRangeIntersects(0, 2, window));  // touches the lower edge
  EXPECT_TRUE(M::placedRangeIntersects(26, 30, window));
  EXPECT_FALSE(M::placedRangeIntersects(27, 30, window));
  // Having no window means nothing is culled.
  EXPECT_TRUE(M::placedRangeIntersects(100, 200, std::nullopt));

  // The shorter limit wins: 60 - 5 = 55 s of music is left, but only 30 - 10 = 20 s of room.
  EXPECT_DOUBLE_EQ(M::musicVisibleDuration(60, 5, 0, 30, 10), 20);
  EXPECT_DOUBLE_EQ(M::musicVisibleDuration(20, 5, 0, 30, 0), 15);
  EXPECT_EQ(M::musicVisibleDuration(60, -1, 0, 30, 10), 0);
  EXPECT_EQ(M::musicVisibleDuration(60, 5, 0, 30, 40), 0);
}

TEST(TimelineMetricsTest, RulerStepPrefersTicks60To140PointsApart) {
  // At 25 points per second a 5 s step gives 125 points. The range is a preference: 290 points per
  // second takes 0.5 s, or 145 points. Unusable rates fall back to 1 s.
  const std::vector<std::pair<double, double>> cases = {{100, 1},     {25, 5}, {600, 0.1}, {290, 0.5},
                                                        {0.01, 3600}, {0, 1},  {nan, 1},   {-3, 1}};
  for (const auto& [pps, step] : cases) EXPECT_EQ(M::rulerMajorStepSeconds(pps), step) << pps;
}

TEST(TimelineMetricsTest, RulerTicksAreWholeStepsAroundTheVisibleSpan) {
  // The span is widened to whole steps, 3.2 down to 2 and 7.9 up to 8, so ticks also surround the
  // visible part.
  EXPECT_EQ(M::rulerTickTimes(3.2, 7.9, 2), (std::vector<double>{2, 4, 6, 8}));
  EXPECT_EQ(M::rulerTickTimes(0, 0.05, 0.1), (std::vector<double>{0, 0.1}));
  const auto fine = M::rulerTickTimes(0.25, 0.95, 0.1);
  ASSERT_EQ(fine.size(), 9u);   // 0.2 … 1.0
  EXPECT_EQ(fine[1], 0.1 * 3);  // each an exact multiple of the step, not an accumulated sum
  // The number of ticks is capped at 256, however long the span.
  EXPECT_EQ(M::rulerTickTimes(0, 1e6, 1).size(), 256u);
  EXPECT_TRUE(M::rulerTickTimes(5, 4, 1).empty());
  EXPECT_TRUE(M::rulerTickTimes(0, 4, 0).empty());
  EXPECT_TRUE(M::rulerTickTimes(0, inf, 1).empty());
}

}  // namespace
}  // namespace tamrin
