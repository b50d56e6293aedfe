/*
 * Checks which speed edits are refused, and with which error kind, and what an accepted edit plans
 * for the selected clip and its linked peers. A test builds a project, passes it with a selection,
 * a primary clip and a rate or intent to the plan, then reads the targets or the refusal. Planning
 * leaves the project as it was, so many edits can be tried against one project.
 */
#include "Editor/EditorFixture.h"
#include "Editor/InspectorSpeedEditPlan.h"
#include "Engine/Document/SpeedMap.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;
using platform::UUID;
using Case = InspectorSpeedEditPlanError::Case;
using Intent = InspectorSpeedEditIntent;
using Plan = InspectorSpeedEditPlan;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Gives the kind of error the plan throws, or nullopt when it throws nothing, so an edit that is
// wrongly accepted fails the comparison with an expected kind. An exception of another type passes
// through to the test.
std::optional<Case> refusal(const std::function<void()>& plan) {
  try {
    plan();
  } catch (const InspectorSpeedEditPlanError& e) {
    return e.kind();
  }
  return std::nullopt;
}

// A 4 s video clip at 2 s on the base lane and its linked sound starting 0.5 s later on an audio
// track, and an unrelated video clip.
struct LinkedPair {
  VideoProject project;
  UUID video, audio, other;
  LinkedPair(double rampFrom = 0, double rampTo = 0) {
    // Both linked clips end at 6 s: the video runs 2 to 6 and the sound 2.5 to 6. The unrelated
    // clip starts right there, at 6 s.
    auto v = clipAt(sec(2), sec(4));
    auto a = clipAt(CMTimeMake(25, 10), CMTimeMake(35, 10));
    auto o = clipAt(sec(6), sec(2));
    const auto link = UUID::random();
    v.linkID = link;
    a.linkID = link;
    // With the default arguments neither clip gets a ramp, which the constant-rate tests rely on.
    if (rampFrom > 0) {
      setRamp(v, rampFrom, rampTo);
      setRamp(a, rampFrom, rampTo);
    }
    video = v.id;
    audio = a.id;
    other = o.id;
    project = projectWith({trackOf(VideoTrack::Kind::video, {v, o}), trackOf(VideoTrack::Kind::audio, {a})});
  }
  const VideoClip& clip(const UUID& id) const {
    for (const auto& t : project.tracks)
      for (const auto& c : t.clips)
        if (c.id == id) return c;
    throw std::logic_error("no clip");
  }
};

TEST(InspectorSpeedEditPlan, RatesAreCheckedFirstAndConstantRatesReachLinkedPeers) {
  LinkedPair f;
  // Nothing is selected here, so getting invalidRate and not noSelection proves that the rate is
  // judged first. The finite values lie just outside 0.25 to 4.
  for (double bad : {0.2499, 4.0001, inf, nan}) {
    EXPECT_EQ(refusal([&] { Plan::makeConstant(f.project, {}, std::nullopt, bad); }), Case::invalidRate) << bad;
  }
  // Both limits are themselves allowed. Only the video is selected, yet the sound is a target too.
  for (double good : {0.25, 4.0}) {
    const auto plan = Plan::makeConstant(f.project, {f.video}, f.video, good);
    EXPECT_EQ(plan.targetIDs(), (std::set<UUID>{f.video, f.audio})) << good;
  }
  const auto both = Plan::makeConstant(f.project, {f.video, f.other}, f.other, 2);
  EXPECT_EQ(both.targets.size(), 3u);
  // The first target is the video although the other clip is the primary one: 4 s at rate 2 reads
  // 8 s of source, where the sound would read 7 s and the other clip 4 s.
  EXPECT_EQ(both.targets[0].sourceDurationOverride, CodableCMTime(sec(8)));
  EXPECT_EQ(refusal([&] { Plan::makeConstant(f.project, {f.video}, f.video, 1); }), Case::noChange);
  // An id that is not in the project counts as no selection, and so does a primary clip outside
  // the selection, as the next line checks.
  EXPECT_EQ(refusal([&] { Plan::makeConstant(f.project, {UUID::random()}, f.video, 2); }), Case::noSelection);
  EXPECT_EQ(refusal([&] { Plan::makeConstant(f.project, {f.other}, f.video, 2); }), Case::noSelection);

  LinkedPair ramped(1, 2);
  EXPECT_EQ(refusal([&] { Plan::makeConstant(ramped.project, {ramped.video}, ramped.video, 2); }),
            Case::rampMustBeCleared);
}

TEST(InspectorSpeedEditPlan, RampPointsMapIntoEveryLinkedPeer) {
  LinkedPair f(1, 1.5);
  // 1 s into the video (3 s on the timeline) is 0.5 s into the sound.
  const auto plan = Plan::make(f.project, {f.video}, f.video, {Intent::UpsertPoint{sec(1), 2}});
  ASSERT_EQ(plan.targets.size(), 2u);
  // The second target is the sound. The new point is looked for among all its keys, since the
  // ramp's own keys are there too.
  const auto& audioKeys = plan.targets[1].speed.keyframes->keyframes();
  EXPECT_TRUE(std::any_of(audioKeys.begin(), audioKeys.end(),
                          [](const auto& k) { return k.time == CodableCMTime(CMTimeMake(1, 2)) && k.value == 2; }));
  struct Row {
    const char* name;
    Intent intent;
    std::set<UUID> selection;
    Case expected;
  };
  // Each row breaks one rule. In the first, 0.4 s into the video is 2.4 s on the timeline, 0.1 s
  // before the sound begins. The "no point" row uses 1 s, where the plan above put a point; the
  // project itself never received it.
  const Row rows[] = {
      {"before the sound", {Intent::UpsertPoint{CMTimeMake(4, 10), 2}}, {f.video}, Case::mappedTimeOutsidePeer},
      {"rate", {Intent::UpsertPoint{sec(1), 5}}, {f.video}, Case::invalidRate},
      {"two groups", {Intent::UpsertPoint{sec(1), 2}}, {f.video, f.other}, Case::incompatibleSelection},
      {"gone", {Intent::EnableRamp{}}, {f.video, UUID::random()}, Case::incompatibleSelection},
      {"two points", {Intent::RemovePoint{platform::kCMTimeZero}}, {f.video}, Case::tooFewPoints},
      {"no point", {Intent::SetPointRate{sec(1), 2}}, {f.video}, Case::pointNotFound},
      {"enabled", {Intent::EnableRamp{}}, {f.video}, Case::rampAlreadyEnabled},
      {"bad time", {Intent::RemovePoint{platform::kCMTimeInvalid}}, {f.video}, Case::invalidTime},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(refusal([&] { Plan::make(f.project, r.selection, f.video, r.intent); }), r.expected) << r.name;
  }
  EXPECT_EQ(Plan::availability(f.project, {}, std::nullopt), InspectorSpeedRampAvailability::noSelection);
  // The video and its linked sound count as one group, so selecting both still offers the ramp.
  EXPECT_EQ(Plan::availability(f.project, {f.video, f.audio}, f.video), InspectorSpeedRampAvailability::ramp);
  EXPECT_EQ(Plan::availability(f.project, {f.video, f.other}, f.video),
            InspectorSpeedRampAvailability::incompatibleSelection);

  LinkedPair plain;
  EXPECT_EQ(refusal([&] { Plan::make(plain.project, {plain.video}, plain.video, {Intent::UpsertPoint{sec(1), 2}}); }),
            Case::rampRequired);
  // The sound starts later: a ramp over the whole video cannot fit inside it.
  EXPECT_EQ(refusal([&] { Plan::make(plain.project, {plain.video}, plain.video, {Intent::EnableRamp{}}); }),
            Case::mappedTimeOutsidePeer);
}

TEST(InspectorSpeedEditPlan, PointLimitsAndClearingARampKeepsItsBaseRate) {
  // 256 points on one unlinked clip.
  auto clip = clipAt(sec(0), sec(4));
  std::vector<Keyframe<double>> keys;
  // Keys lie 1/64 s apart from 0 to 255/64 s, which leaves the clip's end at 4 s free for a 257th
  // point.
  for (int i = 0; i < 256; ++i) keys.emplace_back(CMTimeMake(i, 64), 1.0 + (i % 2) * 0.5, KeyframeEasing::linear);
  clip.speed = SpeedSpec(1.5, KeyframeTrack<double>(keys));
  // The source duration must agree with the ramp, so it is computed from the same keys.
  clip.sourceDurationOverride =
      CodableCMTime(*SpeedMap::nominalRampSourceDuration(clip.duration.cmTime(), clip.speed.keyframes->keyframes()));
  const auto project = projectWith({trackOf(VideoTrack::Kind::video, {clip})});
  EXPECT_EQ(refusal([&] { Plan::make(project, {clip.id}, clip.id, {Intent::UpsertPoint{sec(4), 2}}); }),
            Case::tooManyPoints);
  // A point already sits at 1/64 s, so this replaces its rate and the count stays at 256.
  EXPECT_NO_THROW(Plan::make(project, {clip.id}, clip.id, {Intent::UpsertPoint{CMTimeMake(1, 64), 2}}));
  EXPECT_EQ(refusal([&] {
              Plan::make(project, {clip.id}, clip.id, {Intent::MovePoint{CMTimeMake(1, 64), CMTimeMake(2, 64)}});
            }),
            Case::pointCollision);
  // Moving a point onto its own time is no change rather than a collision with itself.
  EXPECT_EQ(refusal([&] {
              Plan::make(project, {clip.id}, clip.id, {Intent::MovePoint{CMTimeMake(1, 64), CMTimeMake(1, 64)}});
            }),
            Case::noChange);

  const auto cleared = Plan::make(project, {clip.id}, clip.id, {Intent::ClearRamp{}});
  ASSERT_EQ(cleared.targets.size(), 1u);
  const auto& t = cleared.targets[0];
  EXPECT_EQ(t.speed.rate, 1.5);
  EXPECT_FALSE(t.speed.hasRamp());
  // The base rate of 1.5 over 4 s gives 6 s of source, whatever the ramp had read.
  const auto nominal = SpeedMap::nominalSourceDuration(sec(4), 1.5);
  ASSERT_TRUE(t.sourceDurationOverride && nominal);
  // The difference is counted in ticks of the retiming timescale, and one tick either way is
  // allowed for rounding.
  const auto diff = platform::CMTimeConvertScale(t.sourceDurationOverride->cmTime() - *nominal,
                                                 SpeedMap::retimeTimescale,
                                                 platform::CMTimeRoundingMethod::RoundHalfAwayFromZero);
  EXPECT_LE(std::llabs(diff.value), 1);
}

}  // namespace
}  // namespace tamrin::test
