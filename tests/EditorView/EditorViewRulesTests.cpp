// The editor window's pure rules: the transport readout, the backdrop's policy and geometry and
// its refresh steps, and what the bars enable and say.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "Engine/Timeline/TimelineFixtures.h"
#include "Support/TempDir.h"
#include "UI/EditorView/EditorBackdropPolicy.h"
#include "UI/EditorView/EditorViewRules.h"
#include "UI/EditorView/TransportTimecode.h"

namespace tamrin {
namespace {

using platform::CMTimeMake;
using platform::CMTimeMakeWithSeconds;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// About 29.97 frames a second. Frame 29 starts at 29 × 1001 / 30000 s, about 0.968 s, and has to
// read as .29 although the rate is not a whole number.
const double kNTSC30 = 30000.0 / 1001.0;

TEST(TransportTimecode, ReadsMinutesSecondsAndFramesOfTheSecond) {
  struct Case {
    platform::CMTime time;
    double fps;
    const char* expected;
  };
  // Minutes run on past 59 instead of turning into hours: 3725 s is 62 × 60 + 5 and reads 62:05.
  // The frame field is the part of a second times the rate, so 61.5 s at 30 gives 0.5 × 30 = 15. A
  // time that is not a number or lies below zero reads as zero, while a bad rate costs just the
  // frame field: 3/2 s at NaN or -30 still shows its one second.
  const Case cases[] = {
      {platform::kCMTimeZero, 30, "00:00.00"},
      {CMTimeMakeWithSeconds(61.5, 600), 30, "01:01.15"},
      {CMTimeMake(3725, 1), 25, "62:05.00"},
      {CMTimeMakeWithSeconds(75 * 60 + 3 + 12.0 / 30, 600), 30, "75:03.12"},
      // The frame field never runs ahead of the seconds field: 1.99 s is the 29th frame of 00:01.
      {CMTimeMake(199, 100), 30, "00:01.29"},
      {CMTimeMake(1, 30), 30, "00:00.01"},
      {CMTimeMake(29, 30), 30, "00:00.29"},
      // NTSC frame times land exactly on their frame, counted in the rounded rate.
      {CMTimeMake(1001 * 7, 30000), kNTSC30, "00:00.07"},
      {CMTimeMake(1001 * 29, 30000), kNTSC30, "00:00.29"},
      {CMTimeMake(1001 * 59, 60000), 60000.0 / 1001.0, "00:00.59"},
      // A rate below 1.5 has one frame a second.
      {CMTimeMake(1, 2), 1.2, "00:00.00"},
      {platform::kCMTimeInvalid, 30, "00:00.00"},
      {platform::kCMTimeIndefinite, 30, "00:00.00"},
      {platform::kCMTimeNegativeInfinity, 30, "00:00.00"},
      {CMTimeMake(-5, 1), 30, "00:00.00"},
      {CMTimeMake(3, 2), kNaN, "00:01.00"},
      {CMTimeMake(3, 2), -30, "00:01.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transportTimecode(c.time, c.fps), c.expected) << c.time.value << "/" << c.time.timescale << " @ " << c.fps;
  }
}

// The exact text is left open for times and rates too large to count; what matters is that the
// conversion to whole numbers ends in something to draw.
TEST(TransportTimecode, InfiniteTimesAndRatesStayDrawable) {
  EXPECT_FALSE(transportTimecode(platform::kCMTimePositiveInfinity, 30).empty());
  EXPECT_FALSE(transportTimecode(CMTimeMake(std::numeric_limits<std::int64_t>::max(), 1), 30).empty());
  const auto huge = transportTimecode(CMTimeMake(1, 2), kInf);
  // Half a second stays second zero whatever the rate, so the digits before the point are fixed
  // and the frame digits after it are not.
  EXPECT_EQ(huge.substr(0, 6), "00:00.");
  EXPECT_FALSE(transportTimecode(CMTimeMake(1, 2), 1e300).empty());
}

TEST(EditorBackdropRules, PolicyFollowsTransparencyAndContrast) {
  using P = EditorBackdropPolicy;
  // Of the four chrome surfaces listed here, liquid glass alone gets the frozen picture; the other
  // three fall back to the plain panel.
  EXPECT_EQ(P::resolve(ChromeSurfacePolicy::liquidGlass).kind, P::frozenFrame);
  for (const auto opaque : {ChromeSurfacePolicy::material, ChromeSurfacePolicy::opaque,
                            ChromeSurfacePolicy::highContrastOpaque})
    EXPECT_EQ(P::resolve(opaque).kind, P::solidPanel);
  // Default settings ask for neither less transparency nor more contrast. Either one set is enough
  // for the solid panel, and both together change nothing more.
  EXPECT_EQ(P::forSettings({}).kind, P::frozenFrame);
  EXPECT_EQ(P::forSettings({.reduceTransparency = true}).kind, P::solidPanel);
  EXPECT_EQ(P::forSettings({.increasedContrast = true}).kind, P::solidPanel);
  EXPECT_EQ(P::forSettings({.reduceTransparency = true, .increasedContrast = true}).kind, P::solidPanel);
}

TEST(EditorBackdropRules, BlurredSourceSizeAddsTwiceTheRadius) {
  using EditorBackdropGeometry::blurredSourceSize;
  // No radius is passed, so the default applies: 72 points are added to both sides, which is twice
  // 36, giving 100 + 72 and 50 + 72.
  EXPECT_EQ(blurredSourceSize({100, 50}), (platform::CGSize{172, 122}));
  // A radius that is zero, negative, infinite or not a number adds nothing, so the size comes back
  // as it was and no endless or NaN size reaches the layout.
  for (const double radius : {0.0, -4.0, kInf, kNaN}) EXPECT_EQ(blurredSourceSize({100, 50}, radius), (platform::CGSize{100, 50}));
  // One unusable side empties the whole size: 0 × 50 gives 0 × 0, not 72 × 122 and not 0 × 50.
  EXPECT_EQ(blurredSourceSize({0, 50}), (platform::CGSize{0, 0}));
  EXPECT_EQ(blurredSourceSize({100, -1}), (platform::CGSize{0, 0}));
  EXPECT_EQ(blurredSourceSize({kNaN, 50}), (platform::CGSize{0, 0}));
}

TEST(EditorBackdropRules, RefreshTokenAndSteps) {
  using namespace EditorAmbientCapture;
  const EditorBackdropPolicy frozen{EditorBackdropPolicy::frozenFrame};
  const EditorBackdropPolicy solid{EditorBackdropPolicy::solidPanel};
  // The token joins policy, flag, item or none, and the poster's path with bars. A change in one
  // of them changes the string; without a poster the last field is empty but its bar stays.
  EXPECT_EQ(refreshToken(frozen, false, true, std::string("/m/a.mov")), "frozenFrame|false|item|/m/a.mov");
  EXPECT_EQ(refreshToken(solid, true, false, std::nullopt), "solidPanel|true|none|");
  EXPECT_TRUE(allowsStillRefresh(false));
  EXPECT_FALSE(allowsStillRefresh(true));
  struct Case {
    EditorBackdropPolicy policy;
    bool playing, item, poster;
    RefreshStep expected;
  };
  // The rows fix which condition wins. A solid panel clears the still even while something plays;
  // a frozen one clears it when there is neither item nor poster, keeps it during play, and
  // captures when paused with an item or a poster.
  const Case cases[] = {
      {frozen, false, false, false, RefreshStep::clear},  {solid, false, true, true, RefreshStep::clear},
      {frozen, true, true, false, RefreshStep::keep},     {frozen, false, true, false, RefreshStep::capture},
      {frozen, false, false, true, RefreshStep::capture}, {solid, true, true, true, RefreshStep::clear},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refreshStep(c.policy, c.playing, c.item, c.poster), c.expected)
        << c.policy.caseName() << c.playing << c.item << c.poster;
}

TEST(EditorViewRules, TimelineHeightGrowsPerLane) {
  using EditorViewRules::timelineHeight;
  // A lane more adds 68 for the second argument and 86 for the first. One of each gives 296, which
  // leaves 142 for the rest: 86 + 68 + 142.
  EXPECT_EQ(timelineHeight(1, 1), 296);
  EXPECT_EQ(timelineHeight(1, 2), 296 + 68);
  EXPECT_EQ(timelineHeight(2, 1), 296 + 86);
  // Zero tracks count as one of each, so an empty project has the same height as one with a single
  // lane of both kinds.
  EXPECT_EQ(timelineHeight(0, 0), 296);
  // Worked out, 258 + 204 + 210 = 672, the same as 86 × 3 + 68 × 4 + 142: the fourth audio lane's
  // 68 is inside the 210.
  EXPECT_EQ(timelineHeight(3, 4), 86 * 3 + 68 * 3 + 210);
}

TEST(EditorViewRules, WhatTheBarsEnable) {
  using namespace EditorViewRules;
  using test::clipAt;
  using test::projectWith;
  using test::sec;
  using test::trackOf;
  using K = VideoTrack::Kind;
  const auto empty = projectWith({trackOf(K::video, {}), trackOf(K::audio, {})});
  auto titlesOnly = empty;
  titlesOnly.titles.emplace_back(platform::UUID::random(), "Hello", platform::kCMTimeZero, CMTimeMake(1, 1));
  const auto audioOnly = projectWith({trackOf(K::video, {}), trackOf(K::audio, {clipAt(sec(0), sec(1))})});
  const auto secondVideo = projectWith({trackOf(K::video, {}), trackOf(K::video, {clipAt(sec(0), sec(1))})});
  const auto firstVideo = projectWith({trackOf(K::audio, {}), trackOf(K::video, {clipAt(sec(0), sec(1))})});
  // The project is held by reference, so the projects above must stay alive as long as the table.
  struct Case {
    const char* name;
    const VideoProject& project;
    bool export_, createVizi;
  };
  // Export asks for a clip on some track, Create Vizi for one on the first video track. A clip on
  // the second video track is therefore not enough, while an audio track standing before the first
  // video track does not matter.
  const Case cases[] = {{"empty", empty, false, false},
                        {"titles only", titlesOnly, false, false},
                        {"audio only", audioOnly, true, false},
                        {"second video track", secondVideo, true, false},
                        {"first video track after an audio track", firstVideo, true, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(anyTrackHoldsClip(c.project), c.export_) << c.name;
    EXPECT_EQ(toolbarExportEnabled(c.project, false, false), c.export_) << c.name;
    EXPECT_EQ(firstVideoTrackHoldsClip(c.project), c.createVizi) << c.name;
  }
  // Either flag switches export off, even for a project that has a clip to export.
  EXPECT_FALSE(toolbarExportEnabled(audioOnly, true, false));
  EXPECT_FALSE(toolbarExportEnabled(audioOnly, false, true));
  EXPECT_FALSE(previousVersionsEnabled(false));
  EXPECT_TRUE(previousVersionsEnabled(true));

  // The library is offered when there is no document and no clip. Titles do not count as content
  // here, but a single audio clip does, and a document path is enough even when its project is
  // empty.
  EXPECT_TRUE(presentsLibraryAtStart(std::nullopt, titlesOnly));
  EXPECT_FALSE(presentsLibraryAtStart(std::nullopt, audioOnly));
  EXPECT_FALSE(presentsLibraryAtStart(std::filesystem::path("/p/a.tamrin"), empty));
  EXPECT_TRUE(shortcutHelpPresentation(true, false));
  EXPECT_FALSE(shortcutHelpPresentation(true, true));
  EXPECT_FALSE(shortcutHelpPresentation(false, false));
}

TEST(EditorViewRules, PillTexts) {
  using namespace EditorViewRules;
  EXPECT_EQ(canvasPillText(1080, 1920), "9:16 Vertical");
  EXPECT_EQ(canvasPillText(1920, 1080), "16:9 Landscape");
  EXPECT_EQ(canvasPillText(1920, 1920), "Custom");
  // The tempo is rounded, not cut: 127.6 reads 128.
  EXPECT_EQ(beatPillText(127.6), "128 BPM");
  EXPECT_EQ(beatPillText(std::nullopt), "Beat");
  EXPECT_EQ(musicPillText(true), "Music \u2713");
  EXPECT_EQ(musicPillText(false), "Music");
  EXPECT_EQ(captionsPillText(true), "Captions \u2713");
  EXPECT_EQ(progressPillText(false), "Progress");
}

TEST(EditorViewRules, AmbientPosterNeedsAResolvableFirstVideoClip) {
  test::TempDir dir("tamrin-poster");
  const auto file = dir / "clip.mov";
  { std::ofstream(file) << "x"; }
  VideoClip clip(platform::UUID::random(), MediaReference::make(file), CMTimeMake(3, 2), CMTimeMake(2, 1),
                 platform::kCMTimeZero);
  auto project = test::projectWith({test::trackOf(VideoTrack::Kind::video, {clip})});
  const auto poster = EditorViewRules::ambientPoster(project);
  ASSERT_TRUE(poster);
  EXPECT_EQ(poster->url, file);
  // Of the clip's three times, 3/2 s, 2 s and zero, the poster takes the first, so it is not
  // simply the start of the file.
  EXPECT_EQ(platform::CMTimeCompare(poster->time, CMTimeMake(3, 2)), 0);
  // The project still names the file, so the second answer shows that the rule looks at the disk
  // again at the call.
  std::filesystem::remove(file);
  EXPECT_FALSE(EditorViewRules::ambientPoster(project));
  EXPECT_FALSE(EditorViewRules::ambientPoster(VideoProject()));
}

}  // namespace
}  // namespace tamrin
