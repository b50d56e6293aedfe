/*
 * Checks how the timeline's zoom commands change the zoom factor and the scroll target that goes
 * with it, and in which order watchers hear of the two. A view's geometry is handed in with
 * reportTimelineViewport; a later zoom uses it to work out a scroll position that holds the
 * playhead or the pointer still. Without geometry the zoom still changes, but there is no position
 * to scroll to.
 */
#include <string>
#include <vector>

#include "Editor/EditorFixture.h"

namespace tamrin::test {
namespace {

using TimelineZoomTest = EditorFixture;

// Records what a view watching the zoom and the scroll target hears, in order.
struct ZoomEvents {
  std::vector<std::string> log;
  // The handlers capture this, so the object must stay where it was built while the subscriptions
  // live.
  platform::Subscription zoom, target;
  explicit ZoomEvents(ViziState& state) {
    zoom = state.timelineZoomPublisher().subscribe([this](const double& z) { log.push_back("zoom " + std::to_string(z)); });
    target = state.timelineScrollTargetPublisher().subscribe([this](const auto& t) {
      log.push_back(t ? "target " + std::to_string(t->x) : std::string("target none"));
    });
  }
};

TEST_F(TimelineZoomTest, ZoomAnnouncesTheZoomThenTheTargetEvenWithoutGeometry) {
  ZoomEvents events(*state);
  const auto announced = state->objectWillChange.count();
  state->zoomTimelineIn();
  EXPECT_DOUBLE_EQ(state->timelineZoom(), 1.5);
  EXPECT_FALSE(state->timelineScrollTarget());
  // The log holds just these two entries, so subscribing reports no current value, and a target is
  // published even when it is empty both before and after.
  EXPECT_EQ(events.log, (std::vector<std::string>{"zoom 1.500000", "target none"}));
  EXPECT_EQ(state->objectWillChange.count(), announced + 2);

  state->zoomTimelineToFit();
  EXPECT_EQ(state->timelineZoom(), 1);
  // Fitting needs no geometry to return to the start; the content width is then 0.
  EXPECT_EQ(state->timelineScrollTarget(), (ViziState::TimelineScrollTarget{0, 0}));
}

TEST_F(TimelineZoomTest, StepsKeepTheLivePlayheadInPlaceAndStartFromTheirOwnResult) {
  state->playback().currentTime.set(sec(4));
  const auto announced = state->objectWillChange.count();
  state->reportTimelineViewport(1000, 0, 25);
  state->reportTimelineViewport(1000, 0, 25);
  // Geometry is read by the next zoom, never announced.
  EXPECT_EQ(state->objectWillChange.count(), announced);
  EXPECT_EQ(state->timelineViewport(), (ViziState::TimelineViewportGeo{1000, 0, 25}));

  state->zoomTimelineIn();  // 30 → 50 points per second with the playhead at x 120
  ASSERT_TRUE(state->timelineScrollTarget());
  // The playhead at 4 s moves from x 120 to x 200 in the content, so scrolling by 80 keeps it at
  // 120 on screen.
  EXPECT_DOUBLE_EQ(state->timelineScrollTarget()->x, 80);
  EXPECT_DOUBLE_EQ(state->timelineScrollTarget()->minContentWidth, 1500);
  // The new scroll is written back into the stored geometry at once, so the next step need not
  // wait for a view to report it.
  EXPECT_DOUBLE_EQ(state->timelineViewport()->scrollX, 80);

  state->zoomTimelineIn();
  // Steps multiply: 1.5 times 1.5.
  EXPECT_DOUBLE_EQ(state->timelineZoom(), 2.25);
  state->zoomTimelineToFit();
  EXPECT_EQ(state->timelineScrollTarget(), (ViziState::TimelineScrollTarget{0, 1000}));
}

TEST_F(TimelineZoomTest, GestureZoomsFromItsBaseAroundThePointer) {
  state->reportTimelineViewport(1000, 0, 25);
  // The zoom and scroll as the gesture began; passing the same base again must give the same
  // target, without drift.
  const ViziState::TimelineZoomBase base{1, 0};
  state->setTimelineZoom(2, ViziState::TimelineZoomAnchor::viewportX(250), base);
  const double first = state->timelineScrollTarget()->x;
  state->setTimelineZoom(2, ViziState::TimelineZoomAnchor::viewportX(250), base);
  EXPECT_DOUBLE_EQ(state->timelineScrollTarget()->x, first);
  EXPECT_GT(first, 0);
  state->setTimelineZoom(45, ViziState::TimelineZoomAnchor::playheadOrCenter());
  // A request of 45 is held to the upper limit of 30.
  EXPECT_EQ(state->timelineZoom(), 30);
}

}  // namespace
}  // namespace tamrin::test
