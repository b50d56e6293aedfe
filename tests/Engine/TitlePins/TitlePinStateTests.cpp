/*
 * Checks the two decisions behind a pinned title: whether a title may be pinned, and whether an
 * existing pin can move its title now. eligibleBase looks at the composition at the title's start
 * and returns the clip to pin to or a rejection. globalState judges a pin against project,
 * placements and source file; pinCandidates keeps the renderable pins with their placed base, and
 * trackingContext joins a candidate to one instruction and gives the title's shift. The plan is a
 * snapshot of the project, so it matters whether a test builds it before or after editing the
 * scene.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/TitlePins/TitlePinAcquisition.h"
#include "Engine/TitlePins/TitlePinStateResolver.h"
#include "PinFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using Rejection = TitlePinAcquisition::Rejection;
using I = TitlePinIneligibility;
using S = TitlePinFreshness::Staleness;

// Gives nothing when the title can be pinned, so the tables write an accepted title as nullopt.
// The plan is built here, after the caller's edits to the project.
std::optional<Rejection> rejectionFor(const VideoProject& project, const platform::UUID& titleID) {
  const auto result = TitlePinAcquisition::eligibleBase(titleID, CompositionPlan::make(project, false), project);
  if (const auto* r = std::get_if<Rejection>(&result)) return *r;
  return std::nullopt;
}

TEST(TitlePinAcquisitionTest, OneClipUnderTheTitleStartIsItsBase) {
  PinnedScene scene;
  scene.title().pin.reset();
  const auto plan = CompositionPlan::make(scene.project, false);
  const auto result = TitlePinAcquisition::eligibleBase(scene.title().id, plan, scene.project);
  ASSERT_TRUE(std::holds_alternative<PinnedBaseLayerRef>(result));
  const auto& base = std::get<PinnedBaseLayerRef>(result);
  EXPECT_EQ(base.clipID, scene.a);
  // A covers 0 to 4 s and plays from source 1 s. The end is not part of the range, which is why a
  // title starting at 4 s belongs to B below.
  EXPECT_EQ(base.clipTimeRange, platform::CMTimeRangeMake(sec(0), sec(4)));
  EXPECT_EQ(base.sourceStart, sec(1));
  EXPECT_EQ(base.sourceTransform, platform::CGAffineTransform::identity());

  // A title starting exactly where A ends and B begins is judged against B.
  scene.title().start = CodableCMTime(sec(4));
  const auto later = TitlePinAcquisition::eligibleBase(scene.title().id, CompositionPlan::make(scene.project, false),
                                                       scene.project);
  ASSERT_TRUE(std::holds_alternative<PinnedBaseLayerRef>(later));
  EXPECT_EQ(std::get<PinnedBaseLayerRef>(later).clipID, scene.b);
}

TEST(TitlePinAcquisitionTest, RejectionsInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void(PinnedScene&)> change;
    std::optional<Rejection> expected;
  };
  // With track set, the effect carries an amount track that holds no keys; without it there is no
  // track at all. The shake rows rely on that difference.
  const auto effect = [](ClipEffectKind kind, double amount, bool track) {
    return ClipEffect::make(kind, amount, track ? std::optional<KeyframeTrack<double>>(KeyframeTrack<double>())
                                                : std::nullopt);
  };
  // Rows start from a title that can be pinned and then change it or its surroundings. Shake with
  // amount 0 passes on its own but is refused once it has an amount track: the presence of the
  // track counts, not its keys. Blur passes even with a track, because it does not move the
  // picture.
  const Case cases[] = {
      {"eligible", [](PinnedScene&) {}, std::nullopt},
      {"starts in a transition",
       [](PinnedScene& s) {
         s.clipA().transitionToNext = CodableCMTime(sec(2));
         s.title().start = CodableCMTime(sec(3));
       },
       Rejection::dissolve},
      {"starts over a gap",
       [](PinnedScene& s) {
         s.title().start = CodableCMTime(sec(9));
       },
       Rejection::gap},
      {"starts where the composition has nothing",
       [](PinnedScene& s) {
         // Start and length change together: nothing in the plan reaches 20 s, and a title of zero
         // length adds nothing there. The row above, in contrast, finds an instruction but no clip
         // in it.
         s.title().start = CodableCMTime(sec(20));
         s.title().duration = CodableCMTime(sec(0));
       },
       Rejection::noInstruction},
      {"a picture-in-picture clip at the start",
       [](PinnedScene& s) { s.project.tracks.push_back(videoTrack({clipShowing(platform::UUID::random(), 0, 2, 0)}, true)); },
       Rejection::pipPresent},
      {"shake of amount 0 without a track", [&](PinnedScene& s) { s.clipA().effects().push_back(effect(ClipEffectKind::shake, 0, false)); },
       std::nullopt},
      {"the same shake with an empty amount track",
       [&](PinnedScene& s) { s.clipA().effects().push_back(effect(ClipEffectKind::shake, 0, true)); },
       Rejection::spatialEffect},
      {"zoom pulse with an amount",
       [&](PinnedScene& s) { s.clipA().effects().push_back(effect(ClipEffectKind::zoomPulse, 0.3, false)); },
       Rejection::spatialEffect},
      {"blur moves nothing", [&](PinnedScene& s) { s.clipA().effects().push_back(effect(ClipEffectKind::gaussianBlur, 1, true)); },
       std::nullopt},
      {"a speed map that cannot be built", [](PinnedScene& s) { s.clipA().speed = SpeedSpec(2.0); }, Rejection::invalidRetime},
  };
  for (const Case& c : cases) {
    // A fresh scene in each round keeps one row's change from reaching the next.
    PinnedScene scene;
    scene.title().pin.reset();
    c.change(scene);
    EXPECT_EQ(rejectionFor(scene.project, scene.title().id), c.expected) << c.name;
  }
  PinnedScene scene;
  EXPECT_EQ(rejectionFor(scene.project, platform::UUID::random()), Rejection::titleNotFound);
}

TEST(TitlePinAcquisitionTest, OnlyTheTitleTheInstructionShowsCanBePinned) {
  PinnedScene scene;
  scene.project.titles.push_back(titleAt(1, 2));
  const auto plan = CompositionPlan::make(scene.project, false);
  // The added title overlaps the scene's own. Which of the two is shown is read from the plan and
  // not assumed, so the test holds whichever one the plan prefers.
  const auto shown = plan.instructions[1].titleID;
  ASSERT_TRUE(shown);
  for (const Title& title : scene.project.titles) {
    const auto rejection = rejectionFor(scene.project, title.id);
    if (title.id == *shown) {
      EXPECT_EQ(rejection, std::nullopt);
    } else {
      EXPECT_EQ(rejection, Rejection::titleNotFirstActive);
    }
  }
}

TEST(TitlePinStateResolverTest, GlobalStateTestsInOrder) {
  struct Case {
    const char* name;
    std::function<void(PinnedScene&, std::optional<TrackingSourceIdentity>&)> change;
    TitlePinRenderState expected;
  };
  // Where several things are wrong, the expected value shows which test comes first: the stale
  // mark before a missing file and a hidden track, and the hidden track before the disabled clip.
  // A clip left on an audio track counts as missing, as a deleted one does.
  const Case cases[] = {
      {"renderable", [](PinnedScene&, auto&) {}, TitlePinRenderState::renderable()},
      {"clip deleted", [](PinnedScene& s, auto&) { s.project.tracks[0].clips.erase(s.project.tracks[0].clips.begin()); },
       TitlePinRenderState::ineligible(I::clipMissing)},
      {"clip only on an audio track",
       [](PinnedScene& s, auto&) { s.project.tracks[0].kind = VideoTrack::Kind::audio; },
       TitlePinRenderState::ineligible(I::clipMissing)},
      {"file cannot be examined", [](PinnedScene&, auto& identity) { identity.reset(); },
       TitlePinRenderState::needsAnalysis(S::sourceIdentityChanged)},
      {"split marks it stale whatever else changed",
       [](PinnedScene& s, auto& identity) {
         s.title().pin = s.title().pin->retargeted(s.a);
         identity.reset();
         s.project.tracks[0].isHidden = true;
       },
       TitlePinRenderState::needsAnalysis(S::markedStale)},
      {"hidden track, clip also disabled",
       [](PinnedScene& s, auto&) {
         s.project.tracks[0].isHidden = true;
         s.clipA().isEnabled = false;
       },
       TitlePinRenderState::ineligible(I::trackHidden)},
      {"overlay track", [](PinnedScene& s, auto&) { s.project.tracks[0].isOverlay = true; },
       TitlePinRenderState::ineligible(I::trackIsOverlay)},
      {"clip disabled", [](PinnedScene& s, auto&) { s.clipA().isEnabled = false; },
       TitlePinRenderState::ineligible(I::clipDisabled)},
      {"shake on the clip",
       [](PinnedScene& s, auto&) { s.clipA().effects().push_back(ClipEffect::make(ClipEffectKind::shake, 0.5)); },
       TitlePinRenderState::ineligible(I::spatialEffect)},
  };
  for (const Case& c : cases) {
    PinnedScene scene;
    std::optional<TrackingSourceIdentity> identity = identityOfA();
    // Made before the change, so the placements still contain clip A. A plan made afterwards could
    // have dropped it, and the row would no longer show the effect of the project's state alone.
    const auto plan = CompositionPlan::make(scene.project, false);
    c.change(scene, identity);
    // The raw size is half a pixel narrower than the recorded 1920, and the first row must still
    // be renderable: so small a difference is not a change of dimensions.
    EXPECT_EQ(TitlePinStateResolver::globalState(*scene.title().pin, scene.project, scene.project, plan.placements,
                                                 identity, platform::CGSize{1919.5, 1080}),
              c.expected)
        << c.name;
  }

  // A clip present in the render project but not in the validation project is missing.
  PinnedScene scene;
  // Clip A stays in the render project and in the plan's placements, so the pin can be refused
  // here on account of the validation project alone.
  VideoProject validation = scene.project;
  validation.tracks[0].clips.erase(validation.tracks[0].clips.begin());
  const auto plan = CompositionPlan::make(scene.project, false);
  EXPECT_EQ(TitlePinStateResolver::globalState(*scene.title().pin, scene.project, validation, plan.placements,
                                               identityOfA(), std::nullopt),
            TitlePinRenderState::ineligible(I::clipMissing));
  // No placement: the clip sits on the timeline but the plan does not place it.
  EXPECT_EQ(TitlePinStateResolver::globalState(*scene.title().pin, scene.project, scene.project, {}, identityOfA(),
                                               std::nullopt),
            TitlePinRenderState::ineligible(I::noPlacement));
}

TEST(TitlePinStateResolverTest, CandidatesAreExactlyTheRenderablePinsWithTheirPlacedBase) {
  PinnedScene scene;
  // The added titles drop out for different reasons: a pin to an unknown clip, a stale pin, and no
  // pin at all.
  Title unplaced = titleAt(5, 1, makePin(PinSpec{.clipID = platform::UUID::random()}));
  Title stale = titleAt(5, 1, *makePin(PinSpec{.clipID = scene.a}).retargeted(scene.a));
  scene.project.titles.push_back(unplaced);
  scene.project.titles.push_back(stale);
  scene.project.titles.push_back(titleAt(6, 1));
  const auto plan = CompositionPlan::make(scene.project, false);

  // The defaults take the identity recorded in the pin, so the source matches by construction. The
  // calls further down pass a size or an identity function to make the same pin drop out.
  const auto candidates = TitlePinStateResolver::pinCandidates(scene.project, plan);
  ASSERT_EQ(candidates.size(), 1u);
  const auto& candidate = candidates.at(scene.title().id);
  EXPECT_EQ(candidate.pin, *scene.title().pin);
  EXPECT_EQ(candidate.identity, scene.title().pin->fingerprint().sourceIdentity);  // the recorded one by default
  EXPECT_EQ(candidate.base.clipID, scene.a);
  EXPECT_EQ(candidate.base.clipTimeRange, platform::CMTimeRangeMake(sec(0), sec(4)));

  // Sizes are looked up by clip; a changed one drops the candidate.
  EXPECT_TRUE(TitlePinStateResolver::pinCandidates(scene.project, plan, nullptr, TitlePinStateResolver::recordedIdentity,
                                                   {{scene.a, platform::CGSize{1280, 720}}})
                  .empty());
  // The identity function decides freshness.
  EXPECT_TRUE(TitlePinStateResolver::pinCandidates(scene.project, plan, nullptr,
                                                   [](const TitlePin&) { return std::nullopt; })
                  .empty());

  // The instruction showing the title carries the same base the candidate was built with.
  const auto& showing = plan.instructions[1];
  ASSERT_EQ(showing.titleID, scene.title().id);
  const auto context = TitlePinStateResolver::trackingContext(&candidate, showing);
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->activeInInstruction);
  // The extra parentheses keep the macro from splitting the braces at their comma.
  EXPECT_EQ(context->rawSize, (platform::CGSize{1920, 1080}));
  EXPECT_EQ(context->anchorSourcePTS, sec(2));
  EXPECT_EQ(context->roi, scene.title().pin->roi());
  EXPECT_FALSE(TitlePinStateResolver::trackingContext(nullptr, showing));
  // An instruction that does not show the title still yields a context, but an inactive one; a
  // null candidate yields none.
  EXPECT_FALSE(TitlePinStateResolver::trackingContext(&candidate, plan.instructions[0])->activeInInstruction);
}

TEST(TitlePinStateResolverTest, PlannedContextMovesTheTitleWithItsObject) {
  // A shows source 1…5 from timeline 0; the object moves a tenth of the width by source 4.
  PinnedScene scene;
  scene.title().duration = CodableCMTime(sec(3));
  const auto plan = CompositionPlan::make(scene.project, false);
  const auto candidates = TitlePinStateResolver::pinCandidates(scene.project, plan);
  const auto& candidate = candidates.at(scene.title().id);
  const platform::CGSize render{1920, 1080};
  for (const auto& instruction : plan.instructions) {
    // A title can span several instructions, and the shift has to come out the same from whichever
    // of them shows it.
    if (instruction.titleID != scene.title().id) continue;
    const auto context = TitlePinStateResolver::trackingContext(&candidate, instruction);
    ASSERT_TRUE(context);
    const auto range = scene.title().timeRange();
    EXPECT_EQ(context->translation(sec(1), range, render), platform::CGAffineTransform::identity());  // the anchor
    // Timeline 3 s is source 4 s, where the object has moved by 0.1 of the width: 0.1 × 1920 = 192
    // pixels.
    const auto moved = context->translation(sec(3), range, render);
    EXPECT_NEAR(moved.tx, 192, 1e-9);
    EXPECT_NEAR(moved.ty, 0, 1e-9);
  }
}

TEST(TitlePinStateResolverTest, TransitionInstructionStillMovesAPinnedTitle) {
  PinnedScene scene;
  scene.clipA().transitionToNext = CodableCMTime(sec(2));
  scene.title().start = CodableCMTime(sec(3));
  const auto plan = CompositionPlan::make(scene.project, false);
  const auto candidates = TitlePinStateResolver::pinCandidates(scene.project, plan);
  // A title starting here would be refused a new pin with dissolve, but the pin it already has
  // stays a candidate.
  ASSERT_EQ(candidates.count(scene.title().id), 1u);
  const CompositionPlan::Instruction* transition = nullptr;
  // Two layers mark the instruction in which A and B overlap. The pointer refers into plan and is
  // good as long as plan lives.
  for (const auto& instruction : plan.instructions)
    if (instruction.layers.size() == 2 && instruction.titleID == scene.title().id) transition = &instruction;
  ASSERT_NE(transition, nullptr);
  EXPECT_TRUE(TitlePinStateResolver::trackingContext(&candidates.at(scene.title().id), *transition)->activeInInstruction);
}

TEST(TitlePinStateResolverTest, DormantWhereAnotherTitleOrNoneIsShown) {
  CompositionPlan::Instruction instruction;
  const platform::UUID id = platform::UUID::random();
  // A new instruction shows no title, which counts as dormant just as another title does.
  EXPECT_TRUE(TitlePinStateResolver::isDormant(id, instruction));
  instruction.titleID = platform::UUID::random();
  EXPECT_TRUE(TitlePinStateResolver::isDormant(id, instruction));
  instruction.titleID = id;
  EXPECT_FALSE(TitlePinStateResolver::isDormant(id, instruction));
}

}  // namespace
}  // namespace tamrin
