// The real view's zoom capsule, pinch, scroll bridge, playhead, transition markers and the
// lines over the lanes, driven with clicks, native gesture events and the screen reader.

#include "UI/Timeline/TimelineViewFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>

#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/TimelineA11y.h"
#include "UI/Timeline/TimelinePalette.h"
#include "UI/Timeline/TimelineZoomControls.h"

using namespace tamrin;
using namespace tamrin::test;
using platform::CMTimeMake;
using Kind = VideoTrack::Kind;

namespace {

// Drives the timeline view with synthetic input and checks three things: the app state, the view's
// own state and the pixels it paints. Each test puts a project on show first, then changes the
// state or sends events, and calls settle() or picture() where the view must catch up before it is
// read. Expected colours are worked out as fractions, stacked with over(), turned into 0…255 by
// level() and compared by expectColour(). The accessibility checks find the playhead by its spoken
// name and act on it as a screen reader would. The transition tests build on the same fixture but
// show their own three-clip project in SetUp.
int level(double fraction) { return static_cast<int>(std::lround(fraction * 255)); }

// Allows 3 steps of 255 per channel, as blending in several layers may round differently from the
// single sum in the test. The checks don't abort, so a miss reports all three channels.
void expectColour(const QColor& actual, int r, int g, int b, const char* what) {
  EXPECT_NEAR(actual.red(), r, 3) << what;
  EXPECT_NEAR(actual.green(), g, 3) << what;
  EXPECT_NEAR(actual.blue(), b, 3) << what;
}

// `over` at `opacity` over `under`, one channel in 0…1.
double over(double top, double opacity, double under) { return top * opacity + under * (1 - opacity); }

// The pointer stays at (400, 200) for every event, so all steps of a pinch share one anchor. The 2
// is the finger count.
void gesture(QWidget* widget, Qt::NativeGestureType type, double value = 0) {
  QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(400, 200), QPointF(400, 200),
                            widget->mapToGlobal(QPointF(400, 200)), value, QPointF());
  // sendEvent delivers before it returns and takes no ownership, so the event can live on the
  // stack and callers may read the state straight away.
  QApplication::sendEvent(widget, &event);
}

}  // namespace

class TimelinePeripheryView : public TimelineViewFixture {
 protected:
  TimelineZoomControls& capsule() const { return *view->timelineZoomControls(); }
  // At the default 40 pt/s the clip is 800 pt long. Tests that measure positions read the scale
  // back from layoutFrame().pps instead of relying on this argument.
  void showTwentySeconds(double pps = 40) { show(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(20))})}), pps); }
  // Searches direct children only and returns the first match, or null if there is none, so
  // callers assert on the result before they use it.
  QAccessibleInterface* childNamed(const QString& name) const {
    QAccessibleInterface* timeline = QAccessible::queryAccessibleInterface(view.get());
    for (int i = 0; i < timeline->childCount(); ++i) {
      if (timeline->child(i) && timeline->child(i)->text(QAccessible::Name) == name) return timeline->child(i);
    }
    return nullptr;
  }
};

TEST_F(TimelinePeripheryView, TheZoomCapsuleStepsByHalfAndDisablesAtItsLimits) {
  showTwentySeconds();
  // Zoom 1 is the lower limit: stepping out and fitting would change nothing, so both buttons are
  // off and only zooming in is on.
  EXPECT_EQ(capsule().readoutLabel()->text(), QStringLiteral("100%"));
  EXPECT_FALSE(capsule().zoomOutButton()->isEnabled());
  EXPECT_FALSE(capsule().fitButton()->isEnabled());
  EXPECT_TRUE(capsule().zoomInButton()->isEnabled());
  // The capsule lies in the ruler row, 4 pt from the trailing end.
  EXPECT_EQ(capsule().geometry().right() + 1, view->width() - 4);
  // QRect's right() and bottom() name the last pixel inside, which is why the trailing edge above
  // needs + 1 while this bound takes bottom() as it is.
  EXPECT_LE(capsule().geometry().bottom(), 18);

  // Each click multiplies by 1.5. All three zooms are exact in binary, and 3.375 is 337.5 %, which
  // the readout rounds up to 338.
  const struct {
    double zoom;
    const char* readout;
  } steps[] = {{1.5, "150%"}, {2.25, "225%"}, {3.375, "338%"}};
  for (const auto& step : steps) {
    QTest::mouseClick(capsule().zoomInButton(), Qt::LeftButton);
    settle();
    EXPECT_DOUBLE_EQ(state->timelineZoom(), step.zoom);
    EXPECT_EQ(capsule().readoutLabel()->text(), QString::fromLatin1(step.readout));
  }
  EXPECT_TRUE(capsule().fitButton()->isEnabled());
  // Stepping out divides by the same 1.5: 3.375 / 1.5 = 2.25, the previous stop.
  QTest::mouseClick(capsule().zoomOutButton(), Qt::LeftButton);
  settle();
  EXPECT_DOUBLE_EQ(state->timelineZoom(), 2.25);
  // Fit goes from 2.25 to 1 in a single click, not by steps, and takes the scroll offset back to
  // the start.
  QTest::mouseClick(capsule().fitButton(), Qt::LeftButton);
  settle();
  EXPECT_DOUBLE_EQ(state->timelineZoom(), 1);
  EXPECT_EQ(view->viewState().scrollX, 0);

  // Sets the upper limit directly, as clicks of 1.5 would not land on 30 exactly.
  state->setTimelineZoom(30, TimelineZoomAnchor::viewportX(0));
  settle();
  EXPECT_EQ(capsule().readoutLabel()->text(), QStringLiteral("3000%"));
  EXPECT_FALSE(capsule().zoomInButton()->isEnabled());
  EXPECT_EQ(capsule().zoomInButton()->toolTip(), QStringLiteral("Zoom timeline in (Ctrl++)"));
}

TEST_F(TimelinePeripheryView, APinchZoomsFromItsStartAnchoredAtThePointer) {
  showTwentySeconds();
  state->setTimelineZoom(3, TimelineZoomAnchor::viewportX(0));
  settle();
  // Reports an offset as the scroll bar would. It is not zero, so that the pinch base checked
  // below can be told from a default value.
  view->scrollBridge().boundsChanged(120);
  ASSERT_EQ(view->viewState().scrollX, 120);

  gesture(view.get(), Qt::BeginNativeGesture);
  // Under the minimum delta nothing happens yet.
  gesture(view.get(), Qt::ZoomNativeGesture, 0.005);
  // The small delta is held back, not lost: the running factor is now 1.005 and enters the next
  // product. No base is taken until the pinch really starts.
  EXPECT_DOUBLE_EQ(state->timelineZoom(), 3);
  EXPECT_FALSE(view->viewState().pinchBase);
  // 1.005 × (1 + value) = 2.
  gesture(view.get(), Qt::ZoomNativeGesture, 2 / 1.005 - 1);
  // The factor is 1.005 × (2 / 1.005) = 2, applied to the starting zoom: 3 × 2 = 6. The tolerance
  // covers the rounding of that division.
  EXPECT_NEAR(state->timelineZoom(), 6, 1e-9);
  ASSERT_TRUE(view->viewState().pinchBase);
  EXPECT_DOUBLE_EQ(view->viewState().pinchBase->zoom, 3);
  EXPECT_DOUBLE_EQ(view->viewState().pinchBase->scrollX, 120);
  // The scroll request is taken over at once.
  EXPECT_FALSE(state->timelineScrollTarget());
  gesture(view.get(), Qt::ZoomNativeGesture, 0.25);
  // The factor grows to 2 × 1.25 = 2.5, and 3 × 2.5 = 7.5. A step from 6 would give 7.5 as well,
  // so the next line pins that the base has stayed at 3.
  EXPECT_NEAR(state->timelineZoom(), 7.5, 1e-9);
  EXPECT_DOUBLE_EQ(view->viewState().pinchBase->zoom, 3);
  gesture(view.get(), Qt::EndNativeGesture);
  // The base lasts for one gesture only; if it stayed, the next pinch would zoom from an outdated
  // start.
  EXPECT_FALSE(view->viewState().pinchBase);
}

TEST_F(TimelinePeripheryView, TheScrollBridgeClampsRetriesAndIgnoresHalfPoints) {
  showTwentySeconds();
  state->setTimelineZoom(4, TimelineZoomAnchor::viewportX(0));
  settle();
  auto* bar = view->findChild<QScrollBar*>();

  // A target before the start is clamped to 0 and counts as met, so no retry is left pending.
  state->setTimelineScrollTarget(TimelineScrollTarget{-20, 0});
  settle();
  EXPECT_EQ(view->viewState().scrollX, 0);
  EXPECT_FALSE(view->viewState().pendingScroll);

  // Content that cannot reach the request yet: the best offset now, retried on a few later turns,
  // then given up.
  state->setTimelineScrollTarget(TimelineScrollTarget{1e6, 1e7});
  settle();
  EXPECT_TRUE(view->viewState().pendingScroll);
  EXPECT_EQ(bar->value(), bar->maximum());
  // One turn is one pass of the event loop. The cap of 20 keeps a request that is never dropped
  // from hanging the test; the bound of 6 below is the real expectation.
  int turns = 0;
  while (view->viewState().pendingScroll && turns < 20) {
    QCoreApplication::processEvents();
    ++turns;
  }
  EXPECT_FALSE(view->viewState().pendingScroll);
  EXPECT_LE(turns, 6);

  // Both reports are measured from the same offset: 0.4 away is ignored and leaves it untouched,
  // 0.6 away is taken over unrounded.
  const double at = view->viewState().scrollX;
  view->scrollBridge().boundsChanged(at - 0.4);
  EXPECT_EQ(view->viewState().scrollX, at);
  view->scrollBridge().boundsChanged(at - 0.6);
  EXPECT_EQ(view->viewState().scrollX, at - 0.6);
  // Reattaching to the same bar adds no second observer: one scroll, one report.
  view->scrollBridge().attach(bar);
  EXPECT_TRUE(view->scrollBridge().observing);
  // This goes through the bar itself instead of calling boundsChanged(), and the view follows
  // without a settle(). A scroll bar clamps to its range, so the zoom of 4 is what makes 300
  // reachable.
  bar->setValue(300);
  EXPECT_EQ(view->viewState().scrollX, 300);
}

TEST_F(TimelinePeripheryView, ThePlayheadIsAYellowLineAndAnAdjustableElement) {
  showTwentySeconds(40);
  const double pps = view->layoutFrame().pps;
  state->playback().currentTime.set(CMTimeMake(5, 2));
  auto image = picture();
  const double x = 2.5 * pps;
  // Between the overlay lane and the first video lane only the background lies under it.
  const auto yellow = TimelinePalette::yellow;
  // x + 1 falls on the line and x + 3 is already background, which bounds both the position and
  // the width of the line.
  expectColour(pixel(image, x + 1, 85), level(yellow.red), level(yellow.green), level(yellow.blue), "playhead");
  expectColour(pixel(image, x + 3, 85), level(0.12), level(0.12), level(0.12), "after the line");

  QAccessibleInterface* playhead = childNamed(QStringLiteral("Playhead"));
  ASSERT_TRUE(playhead);
  EXPECT_EQ(playhead->role(), QAccessible::Slider);
  // The expected text comes from the shared formatter, given the current time and the 20 s total,
  // so this checks the numbers passed in and not the wording.
  EXPECT_EQ(playhead->text(QAccessible::Value).toStdString(), TimelineA11y::playheadValue(2.5, 20));

  // One step is 1 s: 10 s becomes 6600/600 = 11 s.
  state->playback().currentTime.set(sec(10));
  playhead->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(state->playback().currentTime.value(), CMTimeMake(6600, 600));
  // 0.4 s less 1 s would be −0.6 s, so the result is clamped to zero.
  state->playback().currentTime.set(CMTimeMake(2, 5));
  playhead->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
  EXPECT_EQ(state->playback().currentTime.value(), platform::kCMTimeZero);
  // An invalid time counts as 0 here, so one step up gives 600/600 = 1 s instead of another
  // invalid time.
  state->playback().currentTime.set(platform::kCMTimeInvalid);
  playhead->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(state->playback().currentTime.value(), CMTimeMake(600, 600));
}

TEST_F(TimelinePeripheryView, APublishedTimeRepaintsOnlyThePlayheadStrips) {
  showTwentySeconds(40);
  picture();
  // The old and the new strip are exposed; everything else keeps its pixels.
  struct Recorder : QObject {
    QRegion exposed;
    // Adds up the regions of all paints and returns false, so that the view still receives and
    // handles each event.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) exposed += static_cast<QPaintEvent*>(event)->region();
      return false;
    }
  } recorder;
  // Installed only after the picture() above, so the first whole paint is not recorded.
  view->installEventFilter(&recorder);
  state->playback().currentTime.set(sec(5));
  settle();
  view->removeEventFilter(&recorder);
  ASSERT_FALSE(recorder.exposed.isEmpty());
  // One rectangle for the place the playhead left and one for the place it reached. A repaint of
  // the whole view would pass this count but fail the width check below.
  EXPECT_LE(recorder.exposed.rectCount(), 2);
  for (const QRect& rect : recorder.exposed) EXPECT_LE(rect.width(), 5);
}

TEST_F(TimelinePeripheryView, NoCompositionSpeaksAZeroTotal) {
  showTwentySeconds();
  // The spoken total follows the playback duration, not the clips: the 20 s clip is still in the
  // project.
  state->playback().duration.set(platform::kCMTimeZero);
  QAccessibleInterface* playhead = childNamed(QStringLiteral("Playhead"));
  ASSERT_TRUE(playhead);
  EXPECT_TRUE(playhead->text(QAccessible::Value).endsWith(QStringLiteral("of 0 seconds")));
}

class TimelineTransitionMarkers : public TimelinePeripheryView {
 protected:
  // Three 2 s clips at 100 pt/s; half-second cross-dissolves into the second and the third.
  void SetUp() override {
    auto a = clipAt(sec(0), sec(2));
    // A transition is stored on the clip before the cut. The last clip has none, so three clips
    // give two markers.
    a.transitionToNext = CodableCMTime(CMTimeMake(1, 2));
    auto b = clipAt(sec(2), sec(2));
    b.transitionToNext = CodableCMTime(CMTimeMake(1, 2));
    auto c = clipAt(sec(4), sec(2));
    // The ids are kept because the tests select clips and compare selections by id.
    left = a.id;
    middle = b.id;
    right = c.id;
    show(projectWith({trackOf(Kind::video, {a, b, c})}), 100);
    pps = view->layoutFrame().pps;
  }
  void hover(double x) { moveTo(x, 104 + 32); }

  platform::UUID left, middle, right;
  double pps = 0;
};

TEST_F(TimelineTransitionMarkers, MarkersLightWithTheirClipsAndAClickSelectsTheLeftOne) {
  const auto markers = view->layoutFrame().markers;
  ASSERT_EQ(markers.size(), 2u);
  // A marker is centred on its cut and as wide as its transition: at 100 pt/s the first spans 175
  // to 225.
  EXPECT_NEAR(markers[0].centerX, 2 * pps, 1e-9);
  EXPECT_NEAR(markers[0].width, 0.5 * pps, 1e-9);

  const double markerLeft = 2 * pps - markers[0].width / 2;
  const double base = 0.32;
  // Inside the left triangle, near its base.
  expectColour(pixel(picture(), markerLeft + 3, 104 + 32), level(over(1, 0.18, base)), level(over(1, 0.18, base)),
               level(over(1, 0.18, base)), "bowtie");
  // Selecting the clip after the cut is enough to light the marker. White at 0.32 instead of 0.18
  // over the grey gives about 137 instead of 113, well beyond the tolerance.
  state->setSelectedClipIDs({middle});
  expectColour(pixel(picture(), markerLeft + 3, 104 + 32), level(over(1, 0.32, base)), level(over(1, 0.32, base)),
               level(over(1, 0.32, base)), "lit bowtie");
  EXPECT_TRUE(view->layoutFrame().markers[0].isActive);

  // Starts from a selection without the left clip. The click lands 5 pt past the cut, over the
  // middle clip, yet the marker takes it and replaces the whole selection.
  state->setSelectedClipIDs({middle, right});
  click(2 * pps + 5, 104 + 32);
  EXPECT_EQ(state->selectedClipIDs(), std::set<platform::UUID>{left});

  // Sends the tooltip request by hand, so the test need not wait for the hover delay.
  QHelpEvent help(QEvent::ToolTip, at(2 * pps, 104 + 32), view->mapToGlobal(at(2 * pps, 104 + 32)));
  QApplication::sendEvent(view.get(), &help);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Cross-Dissolve 0.50s"));
}

TEST_F(TimelineTransitionMarkers, HoverRunsOneTeaserAndReducedMotionRestsHalfWay) {
  hover(2 * pps);
  ASSERT_TRUE(view->transitionTeaser.isActive(left));
  hover(4 * pps);
  EXPECT_TRUE(view->transitionTeaser.isActive(middle));
  // 3 s is in the middle of a clip, away from both markers, so the teaser ends.
  hover(3 * pps);
  EXPECT_FALSE(view->transitionTeaser.isActive());

  auto settings = ChromeEnvironment::shared().settings();
  // Must be set before the next hover, so that the new session starts with it. These settings are
  // shared by the whole process and are therefore put back below.
  settings.reduceMotion = true;
  ChromeEnvironment::shared().setSettings(settings);
  hover(4 * pps);
  ASSERT_TRUE(view->transitionTeaser.session.value());
  EXPECT_TRUE(view->transitionTeaser.session.value()->reduceMotion);
  // Between the triangles, near the top: the clip under the outgoing tile at 0.31 and the
  // incoming one at 0.33.
  const auto blue = TimelinePalette::blue;
  const auto purple = TimelinePalette::purple;
  // Works from the inside out: the clip's grey, then blue, then purple on top. Swapping the two
  // layers would give another colour.
  const auto channel = [](double b, double p) { return level(over(p, 0.33, over(b, 0.31, 0.32))); };
  expectColour(pixel(picture(), 4 * pps - 5, 104 + 4), channel(blue.red, purple.red), channel(blue.green, purple.green),
               channel(blue.blue, purple.blue), "teaser");
  settings.reduceMotion = false;
  ChromeEnvironment::shared().setSettings(settings);
  // Selecting ends the teaser.
  state->setSelectedClipIDs({right});
  settle();
  EXPECT_FALSE(view->transitionTeaser.isActive());
}

TEST_F(TimelinePeripheryView, BeatLinesAndChapterFlagsArePainted) {
  auto project = projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(20))}), trackOf(Kind::audio, {})});
  project.beatGrid = grid(60);
  project.markers = {Marker(platform::UUID::random(), sec(3), "Chapter", MarkerKind::chapter)};
  show(std::move(project), 40);
  const double pps = view->layoutFrame().pps;
  auto image = picture();
  // A beat line every second, white at 0.18 over the background.
  const int beat = level(over(1, 0.18, 0.12));
  // Samples the centre of the pixel that holds the line at 5 s. The expected level is about 71,
  // against 31 for the bare background.
  const QColor line = pixel(image, std::floor(5 * pps) + 0.5, 85);
  EXPECT_NEAR(line.red(), beat, 3);
  // Lines are 40 pt apart at this scale, so 10 pt past one is clear of the next.
  EXPECT_NEAR(pixel(image, 5 * pps + 10, 85).red(), level(0.12), 2);
  // The chapter's orange flag at the top of the lane area.
  const auto orange = TimelinePalette::orange;
  expectColour(pixel(image, 3 * pps + 2, 1), level(orange.red), level(orange.green), level(orange.blue), "flag");
}

TEST_F(TimelinePeripheryView, TheMusicStripShowsTheBedsWaveformFromItsStart) {
  TempDir folder;
  const auto song = folder / "song.wav";
  runCommand("sox -n -r 48000 -c 2 -b 16 '" + song.string() + "' synth 30 sine 220 vol 0.5");
  auto project = projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(20))})});
  MusicBed bed;
  bed.source = MediaReference::make(song);
  // Places the bed on the timeline: the strip is there at 8 s and absent at 3 s.
  bed.startOffset = CodableCMTime(sec(5));
  project.music = bed;
  show(std::move(project), 40);
  const double pps = view->layoutFrame().pps;
  // This picture is thrown away: drawing is what requests the envelope. The wait then polls the
  // cache, and only the second picture is checked.
  picture();
  actor.runUntil(
      [&] { return state->waveforms.envelope(song.string(), WaveformStore::FetchPolicy::cachedOnly(), {}).has_value(); },
      std::chrono::seconds(60));
  const auto image = picture();
  // One video and one audio lane: the strip lies at 254, 16 high, purple at 0.45.
  const auto purple = TimelinePalette::purple;
  const auto channel = [](double c) { return level(over(c, 0.45, 0.12)); };
  expectColour(pixel(image, 8 * pps, 254 + 8), channel(purple.red), channel(purple.green), channel(purple.blue), "strip");
  expectColour(pixel(image, 3 * pps, 254 + 8), level(0.12), level(0.12), level(0.12), "before the bed");
  // Lets background work finish while the temporary folder with the song is still in scope.
  settleBackgroundWork(actor);
}

TEST_F(TimelinePeripheryView, ACrossLaneMoveShowsItsGhostUnderThePlayhead) {
  // Lane 0 shows the empty overlay track, lane 1 the base track with the clip.
  show(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(4)), clipAt(sec(4), sec(16))}), trackOf(Kind::video, {}, true)}),
       40);
  const double pps = view->layoutFrame().pps;
  press(2 * pps, 190 + 32);
  moveTo(2 * pps + 20, 150);
  moveTo(2 * pps + 40, 104 + 32);
  // The target is the index of the track in the project, not of the lane on screen, where the
  // overlay track comes first.
  ASSERT_EQ(view->viewState().dragTargetTrack, 1);
  ASSERT_TRUE(view->viewState().dragGhostStart);
  const double ghostX = pps * platform::CMTimeGetSeconds(*view->viewState().dragGhostStart);
  // One second into the 4 s ghost, so the line crosses it. Rounding to 1/600 s moves it by less
  // than 0.1 pt at this scale.
  state->playback().currentTime.set(platform::CMTimeMakeWithSeconds(ghostX / pps + 1, 600));
  const double playX = view->layoutFrame().pps * (ghostX / pps + 1);
  const auto image = picture();
  // The accent at 0.28 over the lane box's grey, inside the 2 pt border.
  const auto accent = TimelinePalette::accent;
  const auto channel = [](double c) { return level(over(c, 0.28, 0.1)); };
  expectColour(pixel(image, ghostX + 0.5 * pps, 104 + 40), channel(accent.red), channel(accent.green),
               channel(accent.blue), "ghost");
  const auto yellow = TimelinePalette::yellow;
  // Plain yellow, with no accent mixed in, shows that the playhead is painted after the ghost.
  expectColour(pixel(image, playX + 1, 104 + 40), level(yellow.red), level(yellow.green), level(yellow.blue),
               "playhead over the ghost");
  // Released only after the picture, since the ghost belongs to the running drag.
  release(2 * pps + 40, 104 + 32);
}
