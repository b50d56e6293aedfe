/*
 * The zoom state joins three things: the zoom factor, the last reported viewport and the scroll
 * position the view should go to. A viewport report has to come first; without one a zoom step
 * changes only the factor. Once geometry is known, each zoom change picks an anchor, works out the
 * scroll that keeps it in place and stores that in both the target and the viewport.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Engine/Timeline/TimelineZoomState.h"

namespace tamrin {
namespace {

const platform::CMTime playheadAt4 = platform::CMTimeMake(4, 1);

TEST(TimelineZoomStateTest, WithoutGeometryOnlyTheZoomMoves) {
  TimelineZoomState state;
  state.zoomTimelineIn(playheadAt4);
  EXPECT_DOUBLE_EQ(state.timelineZoom, 1.5);
  EXPECT_EQ(state.timelineScrollTarget, std::nullopt);
  EXPECT_EQ(state.timelineViewport, std::nullopt);
  state.zoomTimelineToFit(playheadAt4);
  EXPECT_EQ(state.timelineZoom, 1);
  // Fitting sets a target even without geometry, with zero as the minimum width because no
  // viewport is known.
  EXPECT_EQ(state.timelineScrollTarget, (TimelineScrollTarget{0, 0}));
}

TEST(TimelineZoomStateTest, ZoomKeepsTheVisiblePlayheadInPlace) {
  TimelineZoomState state;
  // The result tells whether the report changed anything, so repeating the same one gives false.
  EXPECT_TRUE(state.reportTimelineViewport(1000, 0, 25));
  EXPECT_FALSE(state.reportTimelineViewport(1000, 0, 25));
  state.zoomTimelineIn(playheadAt4);  // 30 → 50 points per second; playhead at x 120
  EXPECT_DOUBLE_EQ(state.timelineZoom, 1.5);
  ASSERT_TRUE(state.timelineScrollTarget);
  // The playhead at 4 s moves from x 120 to 4 × 50 = 200, so a scroll of 80 puts it back at 120.
  EXPECT_DOUBLE_EQ(state.timelineScrollTarget->x, 80);
  EXPECT_DOUBLE_EQ(state.timelineScrollTarget->minContentWidth, 1500);
  ASSERT_TRUE(state.timelineViewport);
  // The stored viewport follows at once, so another zoom step starts from the new scroll without
  // waiting for a report.
  EXPECT_DOUBLE_EQ(state.timelineViewport->scrollX, 80);
  EXPECT_EQ(state.timelineViewport->width, 1000);

  // Same zoom again: the scroll stays.
  state.setTimelineZoom(1.5, TimelineZoomAnchor::playheadOrCenter(), std::nullopt, playheadAt4);
  EXPECT_DOUBLE_EQ(state.timelineScrollTarget->x, 80);

  state.zoomTimelineToFit(playheadAt4);
  EXPECT_EQ(state.timelineScrollTarget, (TimelineScrollTarget{0, 1000}));
}

TEST(TimelineZoomStateTest, OffscreenPlayheadFallsBackToTheMiddle) {
  TimelineZoomState state;
  state.reportTimelineViewport(1000, 0, 25);
  state.zoomTimelineIn(platform::CMTimeMake(20, 1));  // x 600 at 30 points per second
  // A playhead at x 600 is still inside the 1000 wide view, so it serves as the anchor and stays
  // at 600.
  EXPECT_DOUBLE_EQ(state.timelineScrollTarget->x, 20 * 50 - 600);

  TimelineZoomState far;
  far.reportTimelineViewport(1000, 0, 25);
  far.zoomTimelineIn(platform::CMTimeMake(40, 1));  // x 1200: off screen → anchor 500
  // The middle shows 500 / 30, about 16.7 s, which lies at x 833 after zooming; the scroll becomes
  // about 333.
  EXPECT_DOUBLE_EQ(far.timelineScrollTarget->x, 500.0 / 30 * 50 - 500);
}

TEST(TimelineZoomStateTest, GestureZoomsFromItsBaseAndClamps) {
  TimelineZoomState state;
  state.reportTimelineViewport(1000, 0, 25);
  // A gesture keeps the zoom and scroll it began with and passes them on each step, so rounding
  // and limits from earlier steps don't add up.
  const TimelineZoomBase base{1, 0};
  state.setTimelineZoom(2, TimelineZoomAnchor::viewportX(500), base, playheadAt4);
  state.setTimelineZoom(3, TimelineZoomAnchor::viewportX(500), base, playheadAt4);
  // Computed from the base (30 → 110 points per second), not from the previous step.
  EXPECT_NEAR(state.timelineScrollTarget->x, 500.0 / 30 * 110 - 500, 1e-9);
  // Unlimited, this would be 1000 / 30 × 110 - 1000, about 2667, but the content is 3000 wide and
  // the view 1000.
  state.setTimelineZoom(3, TimelineZoomAnchor::viewportX(1000), base, playheadAt4);
  EXPECT_DOUBLE_EQ(state.timelineScrollTarget->x, 2000);  // limited to content width − viewport

  state.setTimelineZoom(45, TimelineZoomAnchor::playheadOrCenter(), std::nullopt, playheadAt4);
  EXPECT_EQ(state.timelineZoom, 30);
  // A zoom that is not a number falls back to 1, where the content just fills the view and the
  // only valid scroll is 0.
  state.setTimelineZoom(std::numeric_limits<double>::quiet_NaN(), TimelineZoomAnchor::playheadOrCenter(), std::nullopt,
                        playheadAt4);
  EXPECT_EQ(state.timelineZoom, 1);
  EXPECT_EQ(state.timelineScrollTarget->x, 0);
}

}  // namespace
}  // namespace tamrin
