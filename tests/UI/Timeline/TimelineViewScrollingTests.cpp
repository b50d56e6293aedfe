// Zoom and scrolling of the real view: the scroll bar above zoom 1, the viewport report, scroll
// requests taken over once, the wheel over the lanes, culling of a very long project and the withdrawal of prefetches.

#include "UI/Timeline/TimelineViewFixture.h"

#include <QAccessible>
#include <QScrollBar>
#include <QWheelEvent>

#include "Support/TempDir.h"
#include "Support/MediaFixtures.h"

using namespace tamrin;
using namespace tamrin::test;
using Kind = VideoTrack::Kind;

namespace {

VideoProject manyClips(std::int64_t count) {
  std::vector<VideoClip> clips;
  clips.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) clips.push_back(clipAt(platform::CMTimeMake(i, 10), platform::CMTimeMake(1, 10)));
  return projectWith({trackOf(Kind::video, std::move(clips))});
}

}  // namespace

class TimelineViewScrolling : public TimelineViewFixture {
 protected:
  QScrollBar* scrollBar() const { return view->findChild<QScrollBar*>(); }
  void zoom(double z) {
    state->setTimelineZoom(z, TimelineZoomAnchor::viewportX(0));
    settle();
  }
};

TEST_F(TimelineViewScrolling, AboveZoomOneTheLanesScrollAndTheViewportIsReported) {
  show(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(6))})}));
  EXPECT_EQ(state->timelineViewport(), (TimelineViewportGeo{800, 0, 6}));
  EXPECT_FALSE(scrollBar()->isVisible());

  zoom(4);
  ASSERT_TRUE(scrollBar()->isVisible());
  const auto frame = view->layoutFrame();
  EXPECT_EQ(scrollBar()->maximum(), static_cast<int>(std::ceil(frame.contentWidth - 800)));
  scrollBar()->setValue(500);
  settle();
  EXPECT_EQ(view->viewState().scrollX, 500);
  EXPECT_EQ(state->timelineViewport(), (TimelineViewportGeo{800, 500, 6}));
  // Content under the pointer moves with the scroll.
  EXPECT_EQ(view->contentPoint(QPointF(10, 30)), QPointF(510, 12));

  // A zoom request's scroll target is taken over once.
  state->setTimelineZoom(6, TimelineZoomAnchor::viewportX(400));
  ASSERT_TRUE(state->timelineScrollTarget());
  const double target = state->timelineScrollTarget()->x;
  settle();
  EXPECT_FALSE(state->timelineScrollTarget());
  EXPECT_DOUBLE_EQ(view->viewState().scrollX, target);
  EXPECT_FALSE(view->viewState().pendingScroll);

  zoom(1);
  EXPECT_FALSE(scrollBar()->isVisible());
  EXPECT_EQ(view->viewState().scrollX, 0);
  EXPECT_FALSE(view->viewState().pendingScroll);
}

TEST_F(TimelineViewScrolling, TheWheelOverTheZoomedLanesScrollsThemAndLeavesTheZoom) {
  show(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(6))})}));
  // A wheel over the lanes as the window system hands it over: at the pointer, in the view.
  const auto wheel = [&](QPoint pixels, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(300, 60);
    QWheelEvent event(at, view->mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &event);
    settle();
    return event.isAccepted();
  };
  // Unzoomed there is nothing to scroll: the wheel goes on to what lies around the lanes.
  EXPECT_FALSE(wheel({}, {0, -120}));
  EXPECT_EQ(view->viewState().scrollX, 0);

  zoom(30);
  const int lines = QApplication::wheelScrollLines();
  struct Case {
    const char* what;
    QPoint pixels, angle;
    Qt::KeyboardModifiers modifiers;
    double moved;
  };
  const Case cases[] = {
      {"a wheel turned towards the person goes later", {}, {0, -120}, Qt::NoModifier, 20.0 * lines},
      {"and away goes earlier", {}, {0, 120}, Qt::NoModifier, -20.0 * lines},
      {"a sideways wheel to the right", {}, {-120, 0}, Qt::NoModifier, 20.0 * lines},
      {"and to the left", {}, {120, 0}, Qt::NoModifier, -20.0 * lines},
      {"Ctrl turns pages", {}, {0, -120}, Qt::ControlModifier, 800},
      {"a trackpad's vertical pixels", {0, -37}, {0, -120}, Qt::NoModifier, 37},
      {"its sideways pixels", {45, 3}, {120, 0}, Qt::NoModifier, -45},
  };
  for (const Case& c : cases) {
    scrollBar()->setValue(scrollBar()->maximum() / 2);
    settle();
    const double before = view->viewState().scrollX;
    EXPECT_TRUE(wheel(c.pixels, c.angle, c.modifiers)) << c.what;
    EXPECT_DOUBLE_EQ(view->viewState().scrollX - before, c.moved) << c.what;
    EXPECT_EQ(state->timelineViewport()->scrollX, view->viewState().scrollX) << c.what;
    EXPECT_EQ(state->timelineZoom(), 30) << c.what;
  }
  // At the start the lanes go no further, and the wheel is left to what lies around them.
  scrollBar()->setValue(0);
  settle();
  EXPECT_FALSE(wheel({}, {0, 120}));
  EXPECT_EQ(view->viewState().scrollX, 0);
}

TEST_F(TimelineViewScrolling, AScrollRequestMadeOffScreenIsAppliedWhenTheViewComesOnScreen) {
  state->setProject(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(6))})}));
  state->setTimelineZoom(3, TimelineZoomAnchor::viewportX(0));
  state->setTimelineScrollTarget(TimelineScrollTarget{300, 0});
  view = std::make_unique<TimelineView>(*state);
  view->resize(800, 450);
  settle();
  EXPECT_TRUE(state->timelineScrollTarget());
  view->show();
  settle();
  EXPECT_FALSE(state->timelineScrollTarget());
  EXPECT_EQ(view->viewState().scrollX, 300);
  EXPECT_EQ(scrollBar()->value(), 300);
}

TEST_F(TimelineViewScrolling, AHundredThousandClipsBuildOnlyWhatMeetsTheRenderWindow) {
  // 10,000 s of 0.1 s clips; at zoom 30 the render window spans three thirtieths of it.
  state->setTimelineZoom(30, TimelineZoomAnchor::viewportX(0));
  show(manyClips(100'000), 0.1);
  scrollBar()->setValue(scrollBar()->maximum() / 2);
  settle();
  const auto frame = view->layoutFrame();
  ASSERT_TRUE(frame.renderWindow);
  EXPECT_LT(frame.blocks.size(), 11'000u);
  EXPECT_GT(frame.blocks.size(), 9'000u);
  for (const auto& block : frame.blocks) {
    const double start = platform::CMTimeGetSeconds(block.clip->timelineStart.cmTime());
    ASSERT_LE(start, frame.renderWindow->upperBound);
    ASSERT_GE(start + 0.1, frame.renderWindow->lowerBound);
  }
  QAccessibleInterface* timeline = QAccessible::queryAccessibleInterface(view.get());
  EXPECT_LT(timeline->childCount(), 11'020);
}

TEST_F(TimelineViewScrolling, ScrollingAPrefetchedClipOutOfTheRenderWindowWithdrawsItsPrefetch) {
  TempDir folder;
  const auto near = folder / "near.wav";
  const auto far = folder / "far.wav";
  for (const auto& file : {near, far}) {
    runCommand("ffmpeg -v error -y -f lavfi -i sine=f=440:d=20:r=48000 '" + file.string() + "'");
  }
  // 60 s of content; at zoom 6 the view shows 10 s, the render window one more viewport a side.
  auto base = clipAt(sec(0), sec(60));
  auto nearClip = clipAt(sec(12), sec(5));
  nearClip.source = MediaReference::make(near);
  auto farClip = clipAt(sec(45), sec(5));
  farClip.source = MediaReference::make(far);
  state->setTimelineZoom(6, TimelineZoomAnchor::viewportX(0));
  show(projectWith({trackOf(Kind::video, {base}), trackOf(Kind::audio, {nearClip, farClip})}), 800.0 / 80);
  view->grab();
  EXPECT_TRUE(state->waveforms.isPrefetchTierInFlight(near.string()));
  EXPECT_FALSE(state->waveforms.isPrefetchTierInFlight(far.string()));

  // Withdrawn, not finished: it ends without an envelope.
  scrollBar()->setValue(scrollBar()->maximum());
  settle();
  actor.runUntil([&] { return !state->waveforms.isPrefetchTierInFlight(near.string()); }, std::chrono::seconds(20));
  EXPECT_FALSE(state->waveforms.isPrefetchTierInFlight(near.string()));
  EXPECT_FALSE(state->waveforms.envelope(near.string(), WaveformStore::FetchPolicy::cachedOnly(), {}));
  settleBackgroundWork(actor);
}
