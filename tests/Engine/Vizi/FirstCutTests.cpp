/*
 * Covers the steps that turn chosen clips into a first cut: clearing overlays and fitting the base
 * lane, dividing a target length into highlight slots, and laying clips end to end by hand. The
 * CreateViziApply tests share the Layered project, whose three lanes separate a qualifying base
 * lane from an audio and an overlay lane. The other two groups use tables or small projects of
 * their own. Throughout, steps return a new project, and one that has nothing to do returns its
 * input unchanged, which the tests check by comparing whole projects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Timeline/TimelineFixtures.h"
#include "Engine/Vizi/CreateViziApply.h"
#include "Engine/Vizi/HighlightsTemplate.h"
#include "Engine/Vizi/ManualCutBuilder.h"
#include "Engine/Vizi/ViziFixtures.h"

namespace tamrin::test {
namespace {

using Fit = ClipTransform::FitMode;
using BuildError = HighlightsTemplate::BuildError;

// Every clip starts at 0, which is enough because the tests that use it look at fit modes, not
// positions.
VideoClip fitted(Fit mode, double seconds = 2) {
  VideoClip clip = clipAt(sec(0), secs(seconds));
  clip.transform().fitMode = mode;
  return clip;
}

// Base lane (none, fill, stretch), an audio lane and an overlay lane whose clip carries a pinned title.
struct Layered {
  VideoProject project;
  platform::UUID overlayClip;

  // The overlay's id is shared by the clip in the lane and the title's pin, so emptying that lane
  // leaves the pin without a target.
  Layered() {
    VideoClip overlay = clipAt(sec(0), sec(1));
    overlayClip = overlay.id;
    project = projectWith({trackOf(VideoTrack::Kind::video, {fitted(Fit::none), fitted(Fit::fill), fitted(Fit::stretch)}),
                           trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(4))}),
                           trackOf(VideoTrack::Kind::video, {overlay}, true)});
    Title title(platform::UUID::random(), "Hi", sec(0), sec(1));
    title.pin = pinOn(overlay.id, sec(0));
    project.titles.push_back(title);
  }
};

// Lists the modes in lane order, so one comparison covers both the values and which clip has
// which.
std::vector<Fit> fitModes(const VideoTrack& track) {
  std::vector<Fit> modes;
  for (const auto& c : track.clips) modes.push_back(c.transform().fitMode);
  return modes;
}

// Only the clips go: the lane stays in place with its overlay flag, so track indices remain valid,
// and the audio lane is not touched. The title itself also survives and loses just its pin.
TEST(CreateViziApply, OverlaysAreEmptiedAndTheirPinsDropped) {
  const Layered layered;
  const VideoProject cleared = CreateViziApply::removingOverlayClips(layered.project);
  ASSERT_EQ(cleared.tracks.size(), 3u);
  EXPECT_TRUE(cleared.tracks[2].clips.empty());
  EXPECT_TRUE(cleared.tracks[2].isOverlay);
  EXPECT_EQ(cleared.tracks[1].clips.size(), 1u);
  EXPECT_FALSE(cleared.titles[0].pin);
  // Without overlay clips the project comes back as given, pins included.
  VideoProject plain = layered.project;
  // Removing the whole lane leaves the title pinned to a clip that is no longer there. With no
  // overlay clips to clear, the function must not tidy up that pin either.
  plain.tracks.pop_back();
  EXPECT_EQ(CreateViziApply::removingOverlayClips(plain), plain);
}

TEST(CreateViziApply, FitStepsTouchOnlyAQualifyingBaseLane) {
  const Layered layered;
  // Indices -1 and 3 lie outside the three lanes, 1 is the audio lane and 2 the overlay; none of
  // them may change anything.
  for (const int index : {-1, 1, 2, 3}) {
    EXPECT_EQ(CreateViziApply::fittingBaseTrack(layered.project, index, Fit::fit), layered.project) << index;
  }
  // Fitting overwrites the mode of every clip in the lane, whereas promoting changes only `none`
  // and so respects a fill or stretch that is already set.
  EXPECT_EQ(fitModes(CreateViziApply::fittingBaseTrack(layered.project, 0, Fit::fit).tracks[0]),
            (std::vector<Fit>{Fit::fit, Fit::fit, Fit::fit}));
  EXPECT_EQ(fitModes(CreateViziApply::promotingOriginalToFit(layered.project, 0).tracks[0]),
            (std::vector<Fit>{Fit::fit, Fit::fill, Fit::stretch}));
}

TEST(CreateViziApply, FinishingSetsTheCanvasOnlyWhenItDiffers) {
  Layered layered;
  // Starts from a portrait canvas, so that the 4:3 preset has to replace both dimensions.
  layered.project.setRenderWidth(1080);
  layered.project.setRenderHeight(1920);
  const VideoProject landscape =
      CreateViziApply::finishing(layered.project, 0, AspectPreset::landscape4x3, Fit::fill);
  EXPECT_EQ(landscape.renderWidth(), 1440);
  EXPECT_EQ(landscape.renderHeight(), 1080);
  EXPECT_TRUE(landscape.tracks[2].clips.empty());
  EXPECT_EQ(fitModes(landscape.tracks[0]), (std::vector<Fit>{Fit::fill, Fit::fill, Fit::fill}));
  // The manual variant takes no preset: it keeps 1080 × 1920 and only promotes `none` to fit.
  const VideoProject manual = CreateViziApply::finishingManual(layered.project, 0);
  EXPECT_EQ(manual.renderWidth(), 1080);
  EXPECT_EQ(manual.renderHeight(), 1920);
  EXPECT_EQ(fitModes(manual.tracks[0]), (std::vector<Fit>{Fit::fit, Fit::fill, Fit::stretch}));
}

// End slots get 1.2 times the even share and the middle ones split what is left. For 5 clips in 15
// s the share is 3 s, the ends are 3.6 s, and (15 − 7.2) / 3 = 2.6 s remains for each middle slot.
// Two clips have no middle and simply halve the target; a negative target gives zeros, and no
// clips give no slots.
TEST(HighlightsTemplate, EndSlotsAreLongerAndAllAddUpToTheTarget) {
  struct Case {
    int clips;
    double target;
    std::vector<double> slots;
  } cases[] = {
      {5, 15, {3.6, 2.6, 2.6, 2.6, 3.6}},
      {6, 30, {6, 4.5, 4.5, 4.5, 4.5, 6}},
      {2, 10, {5, 5}},
      {3, 10, {4, 2, 4}},
      {3, -1, {0, 0, 0}},
      {0, 10, {}},
  };
  for (const auto& c : cases) {
    const auto slots = HighlightsTemplate::slotSeconds(c.clips, c.target);
    ASSERT_EQ(slots.size(), c.slots.size()) << c.clips;
    for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_NEAR(slots[i], c.slots[i], 1e-9) << c.clips << " " << i;
  }
  const auto built = HighlightsTemplate::build(5, 15);
  ASSERT_TRUE(std::holds_alternative<ViziTemplate>(built));
  const auto& highlights = std::get<ViziTemplate>(built);
  EXPECT_EQ(highlights.name, "Highlights");
  // 3.6 s at a timescale of 600 is 2160.
  EXPECT_EQ(highlights.slots.front().targetDuration, CodableCMTime(2160, 600));
  EXPECT_FALSE(highlights.slots.front().transition);
  EXPECT_FALSE(highlights.music);
}

// No clips with a zero target breaks several rules at once and must report noClips, so that check
// comes before the range and the target. The range is 5 to 8 clips; 4 and 9 fall just outside it.
// Zero, negative, infinite and NaN targets share one error.
TEST(HighlightsTemplate, BuildRefusesInTheOrderOfItsChecks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    int clips;
    double target;
    BuildError error;
  } cases[] = {
      {4, 15, BuildError::outOfRange(5, 8, 4)}, {9, 15, BuildError::outOfRange(5, 8, 9)},
      {0, 0, BuildError::noClips()},            {6, 0, BuildError::invalidTarget()},
      {6, -2, BuildError::invalidTarget()},     {6, inf, BuildError::invalidTarget()},
      {6, nan, BuildError::invalidTarget()},
  };
  for (const auto& c : cases) {
    const auto built = HighlightsTemplate::build(c.clips, c.target);
    // std::get throws on the wrong alternative, so a row that built a template has to stop the
    // test here.
    ASSERT_TRUE(std::holds_alternative<BuildError>(built)) << c.clips << " " << c.target;
    EXPECT_EQ(std::get<BuildError>(built), c.error) << c.clips << " " << c.target;
  }
}

// Positions come from the order of the list alone. The first clip moves from 7 s to 0, the
// zero-length clip is dropped, and the last starts at 2 s, where the first ends. Ids and source
// starts are kept, so these are the given clips moved, not new ones.
TEST(ManualCutBuilder, ClipsGoEndToEndInTheGivenOrderWithoutTransitions) {
  VideoClip a = clipAt(sec(7), sec(2), sec(1));
  a.transitionToNext = CodableCMTime(secs(0.5));
  a.transitionKind = TransitionKind::pushLeft;
  a.speed = SpeedSpec(1.0);
  VideoClip empty = clipAt(sec(0), sec(0));
  VideoClip b = clipAt(sec(1), sec(3));
  // This clip is on the lane before the cut and is replaced by it; the title pinned to it shows
  // what happens to pins whose clip disappears.
  VideoClip stale = clipAt(sec(0), sec(1));
  VideoProject base = projectWith({trackOf(VideoTrack::Kind::video, {stale})});
  Title title(platform::UUID::random(), "Hi", sec(0), sec(1));
  title.pin = pinOn(stale.id, sec(0));
  base.titles.push_back(title);

  const VideoProject cut = ManualCutBuilder::makeProject({a, empty, b}, 0, base);
  const auto& clips = cut.tracks[0].clips;
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].id, a.id);
  EXPECT_EQ(clips[0].timelineStart.cmTime(), sec(0));
  EXPECT_EQ(clips[0].sourceStart.cmTime(), sec(1));
  EXPECT_FALSE(clips[0].transitionToNext);
  // Removing a transition clears its duration only; the kind stays on the clip.
  EXPECT_EQ(clips[0].transitionKind, TransitionKind::pushLeft);
  EXPECT_EQ(clips[1].id, b.id);
  EXPECT_EQ(clips[1].timelineStart.cmTime(), sec(2));
  EXPECT_FALSE(cut.titles[0].pin);  // its clip is no longer on the track

  // A track index outside the project, no clips, or only zero-length clips return the base as it
  // was, with its old clip and pin.
  EXPECT_EQ(ManualCutBuilder::makeProject({a}, 1, base), base);
  EXPECT_EQ(ManualCutBuilder::makeProject({}, 0, base), base);
  EXPECT_EQ(ManualCutBuilder::makeProject({empty}, 0, base), base);
}

}  // namespace
}  // namespace tamrin::test
