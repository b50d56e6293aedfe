/*
 * Checks the volume ramps that CompositionBuilder writes for an audio fade and for a video clip's
 * crossfade, mute or keyframes. Most checks hand a new AudioMixInputParameters to the builder and
 * compare the ramps it then holds, including their order. An optional time window limits what is
 * written, and the last test exercises the cutting of a single ramp at such a window directly.
 */
#include <gtest/gtest.h>

#include "Engine/CompositionPlan/CompositionBuilder+VolumeRamps.h"
#include "PlanFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using platform::AudioMixInputParameters;
using platform::CMTime;
using platform::CMTimeRangeMake;
using platform::kCMTimeZero;
using Ramp = AudioMixInputParameters::Ramp;

// The second time is a duration, not an end: ramp(0.8f, 0, sec(13), sec(1)) ends at 14 s.
Ramp ramp(float from, float to, CMTime start, CMTime duration) { return {from, to, CMTimeRangeMake(start, duration)}; }

struct FadeCase {
  const char* name;
  std::optional<platform::CMTimeRange> window;
  std::vector<Ramp> expected;
};

TEST(VolumeRampWriter, TheFadePathFadesInHoldsAndFadesOutInsideItsWindow) {
  const CMTime at = sec(10);
  // The clip runs from 10 s to 14 s. A window ending at 13.5 s halves the last fade, so it stops
  // at 0.4, midway from 0.8 to 0. A window ending exactly at 10 s shares no time with the clip and
  // yields nothing.
  const std::vector<FadeCase> cases = {
      {"no window", std::nullopt,
       {ramp(0, 0.8f, sec(10), sec(1)), ramp(0.8f, 0.8f, sec(11), sec(2)), ramp(0.8f, 0, sec(13), sec(1))}},
      {"ending at +3.5 s", CMTimeRangeMake(sec(0), ms(13500)),
       {ramp(0, 0.8f, sec(10), sec(1)), ramp(0.8f, 0.8f, sec(11), sec(2)), ramp(0.8f, 0.4f, sec(13), ms(500))}},
      {"touching the first ramp at its start only", CMTimeRangeMake(sec(0), sec(10)), {}},
      {"after the clip", CMTimeRangeMake(sec(20), sec(5)), {}},
  };
  for (const auto& c : cases) {
    AudioMixInputParameters parameters(1);
    CompositionBuilder::addAudioFadeRamps(parameters, at, sec(4), 0.8f, sec(1), sec(1), c.window);
    EXPECT_EQ(parameters.ramps(), c.expected) << c.name;
  }
  // Fades that together exceed the clip are scaled to fit it; nothing for an empty clip.
  AudioMixInputParameters clamped(1);
  // 3 s + 3 s in a 4 s clip scales each fade by 4/6 to 2 s, which leaves no hold ramp between
  // them.
  CompositionBuilder::addAudioFadeRamps(clamped, at, sec(4), 1, sec(3), sec(3), std::nullopt);
  EXPECT_EQ(clamped.ramps(), (std::vector<Ramp>{ramp(0, 1, sec(10), sec(2)), ramp(1, 0, sec(12), sec(2))}));
  AudioMixInputParameters empty(1);
  CompositionBuilder::addAudioFadeRamps(empty, at, kCMTimeZero, 1, sec(1), sec(1), std::nullopt);
  EXPECT_TRUE(empty.ramps().empty());
}

TEST(VolumeRampWriter, AVideoClipCrossfadesOverItsTransitionsOrFollowsItsKeyframes) {
  const auto project = withTransitions({4000, 4000}, 1000);
  auto plan = CompositionPlan::make(project, false);
  auto outgoing = plan.placements[0];
  outgoing.fadeOut = ms(500);  // the transition is longer, so it wins
  AudioMixInputParameters parameters(1);
  CompositionBuilder::addVolumeRamps(parameters, outgoing, std::nullopt);
  EXPECT_EQ(parameters.ramps(), (std::vector<Ramp>{ramp(1, 1, kCMTimeZero, sec(3)), ramp(1, 0, sec(3), sec(1))}));

  auto muted = plan.placements[1];
  muted.isMuted = true;
  AudioMixInputParameters silent(2);
  CompositionBuilder::addVolumeRamps(silent, muted, std::nullopt);
  for (const auto& r : silent.ramps()) EXPECT_EQ(r.endVolume, 0.0f);

  // Keyframes: the envelope, with the incoming crossfade in twelve pieces; volume plays no part.
  auto keyed = plan.placements[1];
  keyed.audioVolume = 0.1;
  keyed.volumeKeyframes = KeyframeTrack<double>({Keyframe<double>(kCMTimeZero, 0.5, KeyframeEasing::linear)});
  AudioMixInputParameters envelope(2);
  // The second clip overlaps the first by the 1 s transition, so it spans 3 s to 7 s: twelve
  // pieces up to 4 s, then one hold at 0.5.
  CompositionBuilder::addVolumeRamps(envelope, keyed, CMTimeRangeMake(sec(3), sec(10)));
  // Must stop the test on failure, as front() and back() are undefined on an empty vector.
  ASSERT_EQ(envelope.ramps().size(), 13u);
  EXPECT_EQ(envelope.ramps().front().startVolume, 0.0f);
  EXPECT_EQ(envelope.ramps().back(), ramp(0.5f, 0.5f, sec(4), sec(3)));
}

TEST(VolumeRampWriter, CutsInterpolateTheGainAtTheWindowEdges) {
  const CompositionPlan::VolumeRamp down{1, 0, CMTimeRangeMake(sec(0), sec(4))};
  // The gain falls by 0.25 a second, giving 0.75 at 1 s and 0.25 at 3 s.
  const auto middle = CompositionBuilder::cut(down, CMTimeRangeMake(sec(1), sec(2)));
  ASSERT_TRUE(middle);
  EXPECT_FLOAT_EQ(middle->from, 0.75f);
  EXPECT_FLOAT_EQ(middle->to, 0.25f);
  EXPECT_EQ(middle->timeRange, CMTimeRangeMake(sec(1), sec(2)));
  // A window from -1 s to 8 s covers the whole ramp, which comes back unchanged.
  EXPECT_EQ(CompositionBuilder::cut(down, CMTimeRangeMake(sec(-1), sec(9))), down);
  EXPECT_FALSE(CompositionBuilder::cut(down, CMTimeRangeMake(sec(4), sec(1))));
  EXPECT_FALSE(CompositionBuilder::cut(down, platform::CMTimeRange{platform::kCMTimeInvalid, sec(1)}));
}

}  // namespace
}  // namespace tamrin
