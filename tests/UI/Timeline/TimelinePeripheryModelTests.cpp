// The timeline's periphery without a window: ruler labels and ticks, transition markers, beat and
// marker lines, the music strip, the drag ghost, the playhead, the pinch anchor, the overlay
// lane's items and the teaser's tiles.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Timeline/TimelineFixtures.h"
#include "UI/Timeline/TimelineMarks.h"
#include "UI/Timeline/TimelineOverlayLane.h"
#include "UI/Timeline/TimelinePinch.h"
#include "UI/Timeline/TimelineTimeRuler.h"
#include "UI/Timeline/TransitionTeaserOverlay.h"

using namespace tamrin;
using namespace tamrin::test;
using platform::CMTimeMake;
using Marks = TimelineMarks;

TEST(TimelineTimeRuler, FormatsWholeSecondsAndTenths) {
  // Seconds are rounded to the step's precision before they are split into minutes: 59.96 in
  // tenths becomes 60.0 and so "1:00.0", never a seconds field of 60. Minutes have no upper limit
  // and no hours field, so 3725 s reads "62:05". Only a step below one second adds the tenths, and
  // negative times read as zero.
  const struct {
    double seconds, step;
    const char* label;
  } cases[] = {{0, 1, "0:00"},         {65, 5, "1:05"},          {3725, 300, "62:05"}, {4.3, 0.1, "0:04.3"},
               {61.5, 0.5, "1:01.5"},  {59, 1, "0:59"},          {60, 1, "1:00"},      {4.2, 0.1, "0:04.2"},
               {-3, 1, "0:00"},        {59.96, 0.1, "1:00.0"}};
  for (const auto& c : cases) EXPECT_EQ(TimelineTimeRuler::formatTime(c.seconds, c.step), c.label) << c.seconds;
  // Huge and non-finite times saturate instead of overflowing.
  EXPECT_FALSE(TimelineTimeRuler::formatTime(1e300, 1).empty());
  EXPECT_EQ(TimelineTimeRuler::formatTime(std::nan(""), 1), "0:00");
}

TEST(TimelineTimeRuler, TicksCarryNoLabelInTheTrailingStripAndNothingWithoutAScale) {
  // 100 pt/s: a 1 s step, ticks every 100 pt.
  const TimelineTimeRuler ruler{0, 800, 100, 20};
  const auto layout = ruler.layout(800);
  ASSERT_TRUE(layout.hasBaseline);
  ASSERT_FALSE(layout.ticks.empty());
  for (const auto& tick : layout.ticks) {
    EXPECT_GE(tick.x, -2);
    EXPECT_LE(tick.x, 802);
    // The label must be missing exactly when the tick lies past 690, so this checks both
    // directions: ticks at 0 to 600 need a label, and those at 700 and 800 must have none.
    EXPECT_EQ(tick.label.empty(), tick.x > 800 - 110) << tick.x;
  }
  EXPECT_EQ(layout.ticks[1].label, "0:01");
  // Scrolled: a tick 2 pt left of the strip is still drawn.
  const auto scrolled = TimelineTimeRuler{102, 800, 100, 20}.layout(800);
  // The scroll offset is 102 pt and second 1 lies at 100 pt, hence -2. The label comes from the
  // tick's time, not from its place in the list, so the first tick here reads "0:01".
  EXPECT_DOUBLE_EQ(scrolled.ticks.front().x, -2);
  EXPECT_EQ(scrolled.ticks.front().label, "0:01");

  // With a zero scale even the baseline goes, unlike the view scrolled past the end below, which
  // keeps it.
  EXPECT_FALSE(TimelineTimeRuler({0, 800, 0, 20}).layout(800).hasBaseline);
  // Scrolled past the extent: the baseline alone.
  const auto past = TimelineTimeRuler{5000, 800, 100, 20}.layout(800);
  EXPECT_TRUE(past.hasBaseline);
  EXPECT_TRUE(past.ticks.empty());
}

namespace {

// The clip is taken by value, so a caller's clip keeps its own transition. The width cases below
// rely on this to give the same left clip another length each time.
VideoClip withTransition(VideoClip clip, platform::CMTime length, TransitionKind kind = TransitionKind::dissolve) {
  clip.transitionToNext = CodableCMTime(length);
  clip.transitionKind = kind;
  return clip;
}

}  // namespace

TEST(TimelineMarks, TransitionMarkersSitOnExactCutsAndKeepTheirWidthBetweenLimits) {
  const auto a = withTransition(clipAt(sec(0), sec(2)), CMTimeMake(1, 2), TransitionKind::wipeLeft);
  const auto b = clipAt(sec(2), sec(2));
  auto markers = Marks::transitionMarkers({a, b}, 100, std::nullopt, {b.id});
  ASSERT_EQ(markers.size(), 1u);
  // The marker carries the left clip's id and is centred on the cut: 2 s at 100 pt/s is 200, and
  // half a second is 50 wide. It is active here through the right clip's selection.
  EXPECT_EQ(markers[0], (Marks::Marker{a.id, 200, 50, true, 0.5, TransitionKind::wipeLeft}));

  // Width cases: at least 8 pt, at most 80 % of the shorter neighbour, never under 8 itself.
  const struct {
    double pps;
    platform::CMTime transition, rightLength;
    double width;
  } widths[] = {{10, CMTimeMake(1, 2), sec(2), 8},        // 5 pt wanted
                {100, sec(3), CMTimeMake(1, 2), 40},     // capped at 80 % of 0.5 s
                {10, sec(3), CMTimeMake(1, 2), 8},       // the cap itself below 8
                {0, sec(1), sec(2), 8}};
  // The lower limit is applied after the cap. In the third case 80 % of half a second at 10 pt/s
  // is 4 pt, and the marker still gets 8. In the second, 300 pt are wanted and 0.8 * 0.5 * 100 =
  // 40 are given.
  for (const auto& w : widths) {
    const auto right = clipAt(sec(2), w.rightLength);
    const auto made = Marks::transitionMarkers({withTransition(a, w.transition), right}, w.pps, std::nullopt, {});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_DOUBLE_EQ(made[0].width, w.width) << w.pps;
    if (w.pps == 0) {
      EXPECT_DOUBLE_EQ(made[0].centerX, 0);
    }
  }

  // A one-unit gap or overlap, no transition, or a zero one: nothing.
  const auto gap = clipAt(CMTimeMake(1201, 600), sec(2));
  // The left clip ends at 1200/600, so each neighbour misses it by 1/600 s. At 100 pt/s that is a
  // sixth of a point, invisible on screen, so the cut has to be compared in exact time and not in
  // points.
  const auto overlap = clipAt(CMTimeMake(1199, 600), sec(2));
  EXPECT_TRUE(Marks::transitionMarkers({a, gap}, 100, std::nullopt, {}).empty());
  EXPECT_TRUE(Marks::transitionMarkers({a, overlap}, 100, std::nullopt, {}).empty());
  EXPECT_TRUE(Marks::transitionMarkers({withTransition(a, sec(0)), b}, 100, std::nullopt, {}).empty());
  EXPECT_TRUE(Marks::transitionMarkers({clipAt(sec(0), sec(2)), b}, 100, std::nullopt, {}).empty());
  // A transition on the last clip has no right neighbour to lead into.
  EXPECT_TRUE(Marks::transitionMarkers({a}, 100, std::nullopt, {}).empty());

  // Culling: touching the window builds it, beyond does not.
  EXPECT_EQ(Marks::transitionMarkers({a, b}, 100, TimelineMetrics::SecondsWindow{2.25, 9}, {}).size(), 1u);
  // The marker reaches 25 pt to either side of 200, so its right edge is at 225 pt, or 2.25 s. A
  // window starting there still counts as touching.
  EXPECT_TRUE(Marks::transitionMarkers({a, b}, 100, TimelineMetrics::SecondsWindow{2.26, 9}, {}).empty());
  // Selecting the left clip changes the active state too, so either side of the cut lights the
  // marker.
  EXPECT_FALSE(Marks::transitionMarkers({a, b}, 100, std::nullopt, {a.id})[0].isActive ==
               Marks::transitionMarkers({a, b}, 100, std::nullopt, {})[0].isActive);
}

TEST(TimelineMarks, BowtieIsTwoTrianglesMeetingAtTheCentre) {
  // The rectangle spans x 10 to 30 and y 0 to 64, so both triangles share the apex (20, 32).
  const auto triangles = Marks::Bowtie::path({{10, 0}, {20, 64}});
  ASSERT_EQ(triangles.size(), 2u);
  EXPECT_EQ(triangles[0], (Marks::Bowtie::Triangle{{10, 0}, {20, 32}, {10, 64}}));
  EXPECT_EQ(triangles[1], (Marks::Bowtie::Triangle{{30, 0}, {20, 32}, {30, 64}}));
}

TEST(TimelineMarks, BeatLinesNeedFourPointsBetweenBeatsAndFlagsMarkChapters) {
  auto project = projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(4))})});
  project.beatGrid = grid(120);
  const auto lines = Marks::beatLineXs(project, 8);
  ASSERT_FALSE(lines.empty());
  // At 120 beats a minute the beats are 0.5 s apart: 8 pt/s gives exactly the 4 pt needed, and 7.9
  // gives 3.95 and no lines at all.
  EXPECT_DOUBLE_EQ(lines[1] - lines[0], 4);
  EXPECT_TRUE(Marks::beatLineXs(project, 7.9).empty());
  project.beatGrid = grid(0);
  // The scale is large here so that crowding cannot be the reason for the empty list: a tempo of
  // zero yields no beats.
  EXPECT_TRUE(Marks::beatLineXs(project, 1000).empty());

  project.markers = {Marker(platform::UUID::random(), sec(0), "Intro", MarkerKind::chapter),
                     Marker(platform::UUID::random(), sec(1), "", MarkerKind::beat)};
  const auto marks = Marks::markerLines(project, 10);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].flag, (std::vector<platform::CGPoint>{{0, 0}, {7, 0}, {0, 7}}));
  EXPECT_DOUBLE_EQ(marks[1].x, 10);
  EXPECT_TRUE(marks[1].flag.empty());
}

TEST(TimelineMarks, MusicStripGhostAndPlayheadGeometry) {
  MusicBed bed;
  bed.startOffset = CodableCMTime(sec(5));
  const WaveformEnvelope envelope({0.2f, 1.0f, 0.5f, 0.7f}, sec(60), platform::kCMTimeZero);
  // The bed starts at 5 s and the composition ends at 30 s, so at 20 pt/s the strip begins at 100
  // and covers the 25 s between.
  const auto strip = Marks::musicStrip(bed, 20, 30, envelope, 254);
  ASSERT_TRUE(strip);
  EXPECT_DOUBLE_EQ(strip->frame.minX(), 100);
  EXPECT_DOUBLE_EQ(strip->frame.size.width, 25 * 20);
  EXPECT_DOUBLE_EQ(strip->frame.size.height, 16);
  // The window is a fraction of the whole song, not of the strip: 25 s are heard out of 60.
  EXPECT_NEAR(strip->windowEnd, 25.0 / 60, 1e-9);
  // The player's composition ends before the bed starts.
  EXPECT_FALSE(Marks::musicStrip(bed, 20, 4, envelope, 254));

  const auto project = projectWith({trackOf(VideoTrack::Kind::video, {}), trackOf(VideoTrack::Kind::audio, {})});
  // Half a point wide by its length (0.05 s at 10 pt/s), the ghost is widened to 2 pt. Its height
  // follows the track's kind, 46 for audio and 64 for video, and a track index past the end gives
  // no ghost.
  const auto ghost = Marks::dragGhost(project, 1, 1, 0.05, 10);
  ASSERT_TRUE(ghost);
  EXPECT_EQ(*ghost, (platform::CGRect{{10, 202}, {2, 46}}));
  EXPECT_DOUBLE_EQ(Marks::dragGhost(project, 0, 0, 1, 10)->size.height, 64);
  EXPECT_FALSE(Marks::dragGhost(project, 2, 0, 1, 10));

  EXPECT_DOUBLE_EQ(Marks::playheadX(40, 2.5), 100);
  // A zero scale, a negative time and NaN all put the playhead at 0, so no invalid coordinate
  // comes out.
  EXPECT_DOUBLE_EQ(Marks::playheadX(0, 2.5), 0);
  EXPECT_DOUBLE_EQ(Marks::playheadX(40, -1), 0);
  EXPECT_DOUBLE_EQ(Marks::playheadX(40, std::nan("")), 0);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double current;
    bool increment;
    double target;
  } steps[] = {{10, true, 11}, {0.4, false, 0}, {std::nan(""), true, 1}, {inf, false, 0}, {5, false, 4}};
  // A step is one second and stops at zero. A current time that is not finite counts as 0 first,
  // so NaN stepped up gives 1 and infinity stepped down gives 0.
  for (const auto& s : steps) EXPECT_DOUBLE_EQ(Marks::playheadStepTarget(s.current, s.increment), s.target);
}

TEST(TimelinePinch, AnchorsAtThePointerWithinTheViewport) {
  const platform::CGRect frame{{200, 0}, {800, 450}};
  // The pointer and the frame share one coordinate space, and the frame's left edge at 200 is
  // subtracted: 450 becomes 250, while 100 and 1500 fall outside and are held to 0 and 800.
  EXPECT_DOUBLE_EQ(TimelinePinch::anchorX(frame, 100, 800), 0);
  EXPECT_DOUBLE_EQ(TimelinePinch::anchorX(frame, 1500, 800), 800);
  EXPECT_DOUBLE_EQ(TimelinePinch::anchorX(frame, 450, 800), 250);
  // A frame only 1 pt wide cannot place the pointer, so the anchor falls back to the middle of the
  // viewport.
  EXPECT_DOUBLE_EQ(TimelinePinch::anchorX({{200, 0}, {1, 450}}, 450, 800), 400);
}

TEST(TimelineOverlayLane, ItemsListTitlesFirstWithFallbackLabels) {
  VideoProject project;
  project.stickers.emplace_back(platform::UUID::random(), MediaReference::make("/media/logo.png"), sec(1), sec(2));
  project.stickers.emplace_back(platform::UUID::random(), MediaReference::make("/media/a.png", std::optional<std::string>("Badge")), sec(0), sec(1));
  project.stickers.emplace_back(platform::UUID::random(), MediaReference(), sec(0), sec(1));
  project.titles.emplace_back(platform::UUID::random(), " \n\t ", sec(5), sec(1));
  project.titles.emplace_back(platform::UUID::random(), "  Hello  ", CMTimeMake(3, 2), sec(2));
  // Each kind keeps the project's order rather than sorting by time: the title at 5 s stays ahead
  // of the one at 1.5 s. A title of whitespace alone gets the fallback, but other text keeps its
  // spaces. A sticker's given name wins over its file name.
  const auto items = TimelineOverlayLane::overlayBlockItems(project);
  ASSERT_EQ(items.size(), 5u);
  const char* labels[] = {"Title", "  Hello  ", "logo.png", "Badge", "Sticker"};
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].label, labels[i]);
  EXPECT_TRUE(items[0].isTitle && items[1].isTitle && !items[2].isTitle);
  EXPECT_DOUBLE_EQ(items[1].start, 1.5);
  EXPECT_DOUBLE_EQ(items[2].duration, 2);
}

TEST(TransitionTeaserOverlay, ShowsOnlyForItsMarkerAndRestsHalfWayWithReducedMotion) {
  TransitionHoverTeaser teaser;
  const auto left = platform::UUID::random();
  // The overlay refers to the teaser rather than copying it: it is built before the teaser begins,
  // yet sees each later begin. The teaser must therefore outlive it.
  const TransitionTeaserOverlay overlay{teaser, left, TransitionKind::dissolve};
  const TransitionHoverTeaser::Date now{};
  EXPECT_FALSE(overlay.progress(now));
  teaser.begin(left, TransitionKind::dissolve, 0.5, true, now);
  ASSERT_EQ(overlay.progress(now), 0.5);
  EXPECT_FALSE(overlay.isAnimating(now));
  // Another clip's id gets no progress even though the transition kind is the same.
  EXPECT_FALSE((TransitionTeaserOverlay{teaser, platform::UUID::random(), TransitionKind::dissolve}.progress(now)));

  const platform::CGRect rect{{0, 0}, {40, 64}};
  // The tiles depend only on the progress and rectangle passed in, not on the running teaser. The
  // second tile is inset by 2 pt on each side, so 40 by 64 becomes 36 by 60.
  const auto fade = overlay.visualization(0.5, rect);
  ASSERT_EQ(fade.size(), 2u);
  EXPECT_DOUBLE_EQ(fade[0].color.opacity, 0.31);
  EXPECT_DOUBLE_EQ(fade[1].color.opacity, 0.33);
  EXPECT_EQ(fade[1].rect, (platform::CGRect{{2, 2}, {36, 60}}));

  // Vertical pushes slide sideways; the half-way zoom punch is scaled 1.6.
  const auto up = TransitionTeaserOverlay{teaser, left, TransitionKind::pushUp}.visualization(0.5, rect);
  // Half-way, each tile is displaced by half of the 40 pt width: the first has moved 20 left, and
  // the second is still 20 right of its inset place.
  EXPECT_DOUBLE_EQ(up[0].rect.minX(), -20);
  EXPECT_DOUBLE_EQ(up[0].rect.minY(), 0);
  EXPECT_DOUBLE_EQ(up[1].rect.minX(), 2 + 20);
  const auto punch = TransitionTeaserOverlay{teaser, left, TransitionKind::zoomPunch}.visualization(0.5, rect);
  EXPECT_DOUBLE_EQ(punch[0].scale, 1.6);
  const auto wipe = TransitionTeaserOverlay{teaser, left, TransitionKind::wipeRight}.visualization(0.5, rect);
  ASSERT_EQ(wipe.size(), 3u);
  // The wipe's edge is at half the width, and the third tile starts one point before it.
  EXPECT_DOUBLE_EQ(wipe[1].rect.minX(), 20);
  EXPECT_DOUBLE_EQ(wipe[2].rect.minX(), 19);

  // Beginning again on the same marker replaces the resting teaser with a moving one, which ends
  // by itself.
  teaser.begin(left, TransitionKind::dissolve, 0.5, false, now);
  EXPECT_TRUE(overlay.isAnimating(now));
  EXPECT_FALSE(overlay.isAnimating(now + std::chrono::seconds(1)));
}
