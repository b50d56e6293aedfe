/*
 * Checks which phase a title's pin is in at a given playhead. The tests edit a PinnedScene and ask
 * phase() with a CompositionPlan built after the edits, a controller state and the identity of the
 * source file. A controller busy with the title decides first; otherwise the phase follows from
 * the pin, the title shown at the playhead and the clip the pin is tied to. Phases are compared as
 * whole values, so a wrong detail fails as surely as a wrong kind. canReanalyze is also asked
 * directly, with the staleness reason passed in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/TitlePins/TitlePinPresentation.h"
#include "PinFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using namespace TitlePinPresentation;
using S = TitlePinFreshness::Staleness;

// Rebuilds the plan from the project on each call, so an edit made to the scene just before is
// already in it. By default no controller is active and the source file is found with the identity
// the pin expects; passing nullopt stands for a file that cannot be examined.
Phase phaseOf(const VideoProject& project, const platform::UUID& titleID, double playhead,
              const ControllerState& controller = {},
              const std::optional<TrackingSourceIdentity>& identity = identityOfA()) {
  return phase(titleID, project, CompositionPlan::make(project, false), sec(playhead), controller, identity);
}

TEST(TitlePinPhaseTest, ControllersComeFirst) {
  PinnedScene scene;
  const auto id = scene.title().id;
  const auto other = platform::UUID::random();
  struct Case {
    const char* name;
    ControllerState controller;
    Phase expected;
  };
  // The first row sets both a target session and a run for the same title and expects the session
  // to win. In the last row the run belongs to another title, so it is ignored and the pin is
  // judged on its own.
  const Case cases[] = {
      {"session wins over a run", {true, true, id, false, 0.5}, ChoosingTarget{true}},
      {"run not yet reading", {false, false, id, true, 0}, WaitingForMedia{}},
      {"run reporting", {false, false, id, false, 0.4}, Tracking{0.4}},
      {"another title's run", {false, false, other, false, 0.4}, Pinned{}},
  };
  for (const Case& c : cases) {
    Phase p = phaseOf(scene.project, id, 1.5, c.controller);
    // The table holds an empty Pinned{}, so the details are blanked first; a filled-in info would
    // make the comparison fail although the kind of phase is right.
    if (auto* pinned = std::get_if<Pinned>(&p)) pinned->info = {};
    EXPECT_EQ(p, c.expected) << c.name;
  }
}

TEST(TitlePinPhaseTest, UnpinnedSaysWhetherChoosingATargetWouldBeRefused) {
  PinnedScene scene;
  EXPECT_EQ(phaseOf(scene.project, platform::UUID::random(), 1),
            Phase(Unpinned{TitlePinAcquisition::Rejection::titleNotFound}));
  scene.title().pin.reset();
  EXPECT_EQ(phaseOf(scene.project, scene.title().id, 1), Phase(Unpinned{std::nullopt}));
  // The 2 s transition out of A covers 2 to 4 s, and the title now starts at 3 s inside it. The
  // playhead stays at 1 s, which shows that the refusal is judged at the title's start and not at
  // the playhead.
  scene.clipA().transitionToNext = CodableCMTime(sec(2));
  scene.title().start = CodableCMTime(sec(3));
  EXPECT_EQ(phaseOf(scene.project, scene.title().id, 1), Phase(Unpinned{TitlePinAcquisition::Rejection::dissolve}));
}

TEST(TitlePinPhaseTest, SplitPinOffersReanalysisOnlyWhileItsFileIsReachable) {
  PinnedScene scene;
  // Retargeting the pin, even to the clip it already has, marks it stale as a split does.
  scene.title().pin = scene.title().pin->retargeted(scene.a);
  EXPECT_EQ(phaseOf(scene.project, scene.title().id, 1.5), Phase(NeedsAnalysis{S::markedStale, true}));
  EXPECT_EQ(phaseOf(scene.project, scene.title().id, 1.5, {}, std::nullopt), Phase(NeedsAnalysis{S::markedStale, false}));

  // Another title shown at the playhead makes it dormant; past the composition's end it is judged.
  scene.project.titles.push_back(titleAt(4, 1));
  EXPECT_EQ(phaseOf(scene.project, scene.title().id, 4.5), Phase(Dormant{}));
  EXPECT_EQ(phaseOf(scene.project, scene.title().id, 30), Phase(NeedsAnalysis{S::markedStale, true}));
}

TEST(TitlePinPhaseTest, ReanalysisIsOfferedForThreeReasonsOnly) {
  PinnedScene scene;
  const TitlePin& pin = *scene.title().pin;
  // The reason is an argument, so an unchanged scene can be asked about each one. Source,
  // orientation and anchor still match here, which leaves the reason alone to decide.
  for (S s : {S::markedStale, S::analyzerVersionChanged, S::sourceWindowEscaped})
    EXPECT_TRUE(canReanalyze(pin, scene.project, s, identityOfA())) << static_cast<int>(s);
  for (S s : {S::sourceIdentityChanged, S::orientationChanged, S::dimensionsChanged, S::anchorOutsideSourceWindow,
              S::invalidRetime})
    EXPECT_FALSE(canReanalyze(pin, scene.project, s, identityOfA())) << static_cast<int>(s);

  auto changedFile = identityOfA();
  changedFile.modificationTimeNanoseconds += 1;
  EXPECT_FALSE(canReanalyze(pin, scene.project, S::markedStale, changedFile));
  PinnedScene turned;
  // A half turn maps the 1920 × 1080 frame onto itself, (x, y) to (1920 - x, 1080 - y), so the
  // orientation differs while the size stays the same.
  turned.clipA().sourceTransform = CodableCGAffineTransform(-1, 0, 0, -1, 1920, 1080);
  EXPECT_FALSE(canReanalyze(*turned.title().pin, turned.project, S::markedStale, identityOfA()));
  PinnedScene trimmed;
  trimmed.clipA().sourceStart = CodableCMTime(sec(3));  // the anchor at 2 s is gone
  EXPECT_FALSE(canReanalyze(*trimmed.title().pin, trimmed.project, S::sourceWindowEscaped, identityOfA()));
  PinnedScene gone;
  gone.project.tracks[0].clips.erase(gone.project.tracks[0].clips.begin());
  EXPECT_FALSE(canReanalyze(*gone.title().pin, gone.project, S::markedStale, identityOfA()));
}

TEST(TitlePinPhaseTest, PinnedDetailsNameTheClipCountKeysAndFollowTheLoss) {
  PinnedScene scene;
  // Lost at source 4, which clip A (source from 1 at timeline 0) shows at timeline 3.
  scene.title().pin = makePin(PinSpec{.clipID = scene.a, .keys = {{3, 0.1, 0}}, .loss = 4});
  scene.title().duration = CodableCMTime(sec(6));
  struct Case {
    double playhead;
    bool lost;
  };
  // Timeline 2.9 s is source 3.9 s, just before the loss; timeline 3 s is source 4 s, the loss
  // itself, and already counts as lost.
  for (const Case& c : {Case{0.5, false}, Case{2.9, false}, Case{3, true}, Case{3.9, true}}) {
    const Phase p = phaseOf(scene.project, scene.title().id, c.playhead);
    ASSERT_TRUE(std::holds_alternative<Pinned>(p)) << c.playhead;
    const PinnedInfo& info = std::get<Pinned>(p).info;
    EXPECT_EQ(info.isLostAtPlayhead, c.lost) << c.playhead;
    EXPECT_EQ(info.keyframeCount, 2);
    EXPECT_EQ(info.lossSeconds, std::optional<double>(4));
    EXPECT_EQ(info.baseClipName, "a.mov");
    EXPECT_FALSE(info.isCoveredAtPlayhead) << c.playhead;
  }
  // After the clip's end, over B where the title still shows, the badge stays on.
  const Phase after = phaseOf(scene.project, scene.title().id, 5);
  ASSERT_TRUE(std::holds_alternative<Pinned>(after));
  EXPECT_TRUE(std::get<Pinned>(after).info.isLostAtPlayhead);

  scene.clipA().source.displayName = "Beach take 3";
  EXPECT_EQ(std::get<Pinned>(phaseOf(scene.project, scene.title().id, 1)).info.baseClipName, "Beach take 3");
  scene.clipA().source.displayName = "";
  EXPECT_EQ(std::get<Pinned>(phaseOf(scene.project, scene.title().id, 1)).info.baseClipName, "a.mov");

  // A path that was never lost is never lost.
  PinnedScene steady;
  EXPECT_FALSE(std::get<Pinned>(phaseOf(steady.project, steady.title().id, 2)).info.isLostAtPlayhead);
  EXPECT_EQ(std::get<Pinned>(phaseOf(steady.project, steady.title().id, 2)).info.lossSeconds, std::nullopt);
}

TEST(TitlePinPhaseTest, CoveredWhereTheTitleShowsWithoutItsPinnedBase) {
  // A clip on a video track listed before A's hides A from 2 to 3 s; the title still shows there.
  PinnedScene scene;
  scene.project.tracks.insert(scene.project.tracks.begin(), videoTrack({clipShowing(platform::UUID::random(), 0, 1, 2)}));
  const auto plan = CompositionPlan::make(scene.project, false);
  for (const auto& [playhead, covered] : {std::pair{1.5, false}, std::pair{2.5, true}}) {
    const Phase p = phase(scene.title().id, scene.project, plan, sec(playhead), {}, identityOfA());
    ASSERT_TRUE(std::holds_alternative<Pinned>(p)) << playhead;
    EXPECT_EQ(std::get<Pinned>(p).info.isCoveredAtPlayhead, covered) << playhead;
  }
}

TEST(TitlePinPhaseTest, IneligiblePinsSayWhy) {
  PinnedScene scene;
  scene.clipA().isEnabled = false;
  EXPECT_EQ(phaseOf(scene.project, scene.title().id, 1.5), Phase(Ineligible{TitlePinIneligibility::clipDisabled}));
}

}  // namespace
}  // namespace tamrin
