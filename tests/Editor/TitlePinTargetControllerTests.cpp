/*
 * Drives the session in which a user picks the region a title gets pinned to, with a scripted
 * provider in place of real frame decoding. chooseTarget opens the session in loadingAnchor, the
 * provider's answer moves it to roiSelection, commitDrag sets or refuses a region, and analyze
 * closes the session and passes the region to the tracking controller. The request reaches the
 * provider only after the main actor has run, so the tests choose, run the actor until idle, and
 * then answer by call index. Project, playhead, status line and last error are shared through
 * state, so the table tests reset what a former case left there.
 */
#include <functional>

#include "PinControllerFixture.h"
#include "Engine/Tracking/TrackingAnalyzerError.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;
using Phase = TitlePinTargetController::Phase;

// Both a playhead that leaves the frame and the start of playback end a session with this text. It
// is compared as a whole, so a change of wording has to be made here too.
const char* const movedStatus = "Target selection canceled — the playhead moved.";

class TitlePinTargetControllerTest : public PinControllerFixture {
 protected:
  TitlePinTargetController& target() { return state->pinTarget; }
  // Refers to the live value, which becomes empty as soon as the session ends. Tests check it
  // before using the arrow, since reading through an empty optional is undefined.
  const std::optional<TitlePinTargetController::Session>& session() { return target().session.value(); }

  // Opens a session on the title and lets its anchor decode at `pts`.
  void openOn(const platform::UUID& title, platform::CMTime pts = sec(1)) {
    // The actor has to run between the choice and the answer. Until then the request is not in
    // calls, and with no earlier call size() - 1 would wrap around to a huge index.
    target().chooseTarget(title, anchors);
    actor.runUntilIdle();
    anchors->answer(anchors->calls.size() - 1, ScriptedAnchorProvider::grey(pts));
  }
  // A drag inside the frame, which an untransformed clip shows at its own size at the origin.
  void dragInside() { target().commitDrag(platform::CGRectMake(10, 8, 40, 20)); }
};

// The limit is half a frame, and exactly half still counts as inside. At 25 fps a frame lasts 40
// ms, so a move of 1/50 s (20 ms) keeps the session and 21 ms ends it. At NTSC 30 a frame lasts
// 1001/30000 s, so 1001/60000 s stays and 1002/60000 s does not.
TEST_F(TitlePinTargetControllerTest, PinTargetSessionEndsWhenThePlayheadLeavesItsFrame) {
  struct Case {
    std::int32_t fps;
    bool ntsc;
    platform::CMTime move;  // from the session's frame
    bool stays;
  };
  const Case cases[] = {
      {25, false, CMTimeMake(1, 50), true},
      {25, false, CMTimeMake(21, 1000), false},
      {30, true, CMTimeMake(1001, 60000), true},
      {30, true, CMTimeMake(1002, 60000), false},
  };
  for (const auto& c : cases) {
    // The frame rate is written before the session opens. Written later, it would be an edit made
    // during the session and would test something else.
    state->modifyProject([&](VideoProject& p) {
      p.fps = c.fps;
      p.ntsc = c.ntsc;
    });
    // The second case leaves the moved message behind. Without this reset the third case, which
    // stays open, would still find it and fail.
    state->setStatusMessage(std::nullopt);
    openOn(titleA);
    ASSERT_TRUE(session()) << c.fps;
    // The anchor decodes at 1 s, and the offset of each case counts from there.
    EXPECT_EQ(state->playback().currentTime.value(), sec(1));
    state->playback().seek(sec(1) + c.move);
    EXPECT_EQ(session().has_value(), c.stays) << c.fps << " " << c.move.seconds();
    EXPECT_EQ(state->statusMessage() == std::optional<std::string>(movedStatus), !c.stays);
    // Closes the sessions that were meant to stay open, so the next case starts without one. In
    // the other cases the session is already gone and there is nothing to close.
    target().cancel();
  }
}

// Calls notePlayhead directly, so the tolerance can be chosen freely instead of following from the
// frame rate.
TEST_F(TitlePinTargetControllerTest, TheLimitIsTheToleranceOrA120thOfASecond) {
  struct Case {
    const char* name;
    platform::CMTime time;
    platform::CMTime tolerance;
    bool stays;
  };
  // The distance counts in both directions: 1 s + 0.1 s is exactly at a tolerance of 0.1 s and
  // stays, while 1 s - 0.101 s is past it. A zero or negative tolerance falls back to 1/120 s,
  // which is 1000/120000, so 1001/120000 is just too far. An invalid time says nothing about the
  // playhead and must not end the session.
  const Case cases[] = {
      {"exactly the tolerance", sec(1) + CMTimeMake(1, 10), CMTimeMake(1, 10), true},
      {"past the tolerance", sec(1) - CMTimeMake(101, 1000), CMTimeMake(1, 10), false},
      {"zero means 1/120 s", sec(1) + CMTimeMake(1, 120), platform::kCMTimeZero, true},
      {"past 1/120 s", sec(1) + CMTimeMake(1001, 120000), CMTimeMake(-1, 1), false},
      {"an invalid report", platform::kCMTimeInvalid, CMTimeMake(1, 10), true},
  };
  for (const auto& c : cases) {
    openOn(titleA);
    target().notePlayhead(c.time, c.tolerance);
    EXPECT_EQ(session().has_value(), c.stays) << c.name;
    target().cancel();
  }
  // Playback ends a session in either phase, and nothing without one.
  target().notePlaybackStateChange(true);
  // The actor is not run here, so this session is still waiting for its anchor. A report that
  // playback stopped leaves it open, and a report that it started ends it.
  target().chooseTarget(titleA, anchors);
  target().notePlaybackStateChange(false);
  EXPECT_TRUE(session());
  target().notePlaybackStateChange(true);
  EXPECT_FALSE(session());
  EXPECT_EQ(state->statusMessage(), std::optional<std::string>(movedStatus));
}

TEST_F(TitlePinTargetControllerTest, TheDecodedAnchorOpensTheRegionChoice) {
  state->playback().seek(CMTimeMake(3, 2));
  // Playback is started on purpose, to show that choosing a target pauses it.
  state->playback().play();
  target().chooseTarget(titleA, anchors);
  EXPECT_FALSE(state->playback().isPlaying.value());
  ASSERT_TRUE(session());
  EXPECT_EQ(session()->phase, Phase::loadingAnchor);
  // Holds the time at which the playhead is expected to rest. At first that is where playback was
  // paused, 3/2 s, and after the decode it is the time of the decoded frame.
  EXPECT_EQ(session()->expectedPausedTime, CMTimeMake(3, 2));
  EXPECT_TRUE(target().hasAnchorTask());

  // While A's anchor decodes, every title sees the loading anchor, only A is choosing.
  EXPECT_TRUE(state->titlePinControllerState(titleA).isLoadingAnchor);
  EXPECT_TRUE(state->titlePinControllerState(titleB).isLoadingAnchor);
  EXPECT_TRUE(target().isChoosing(titleA));
  EXPECT_FALSE(target().isChoosing(titleB));
  EXPECT_EQ(state->titlePinPhase(titleA), TitlePinPresentation::Phase(TitlePinPresentation::ChoosingTarget{true}));
  EXPECT_FALSE(std::holds_alternative<TitlePinPresentation::ChoosingTarget>(state->titlePinPhase(titleB)));

  dragInside();  // no frame yet
  EXPECT_FALSE(target().effectiveROI.value());
  actor.runUntilIdle();
  ASSERT_EQ(anchors->calls.size(), 1u);
  // The provider is asked for source time 1 s while the playhead stands at 3/2 s, so the two must
  // not be taken for the same value.
  EXPECT_EQ(anchors->calls[0]->requested, sec(1));
  EXPECT_EQ(anchors->calls[0]->sourceRange, platform::CMTimeRangeMake(platform::kCMTimeZero, sec(4)));
  // The frame comes back at 31/30 s rather than at the requested 1 s. Session and playhead both
  // take over the time that was really decoded, so the picture shown and the anchor agree.
  anchors->answer(0, ScriptedAnchorProvider::grey(CMTimeMake(31, 30)));
  ASSERT_TRUE(session());
  EXPECT_EQ(session()->phase, Phase::roiSelection);
  EXPECT_EQ(session()->expectedPausedTime, CMTimeMake(31, 30));
  EXPECT_EQ(state->playback().currentTime.value(), CMTimeMake(31, 30));
  ASSERT_TRUE(session()->displayImage);
  EXPECT_EQ(session()->displayImage->width(), 1080);
  EXPECT_EQ(session()->displayImage->height(), 1920);
  EXPECT_FALSE(target().canAnalyze());
  EXPECT_FALSE(state->titlePinControllerState(titleB).isLoadingAnchor);

  ASSERT_TRUE(session());
  EXPECT_EQ(session()->phase, Phase::roiSelection);
  EXPECT_TRUE(session()->anchor);
  dragInside();
  EXPECT_TRUE(target().effectiveROI.value());
  EXPECT_TRUE(target().canAnalyze());
  // A refused drag also drops the region accepted before it. Otherwise analyze could run on a
  // region the user had just tried to replace.
  target().commitDrag(platform::CGRectMake(20, 10, 2, 2));  // refused after an accepted one
  EXPECT_FALSE(target().effectiveROI.value());
  EXPECT_EQ(target().roiRejection.value(), TitlePinROIMapping::Rejection::tooSmall);
  EXPECT_FALSE(target().canAnalyze());
  target().analyze();  // without a region: nothing
  EXPECT_TRUE(session());
  EXPECT_FALSE(state->lastError());
}

TEST_F(TitlePinTargetControllerTest, AnAcceptedAnalysisHandsTheRegionToTracking) {
  openOn(titleA, CMTimeMake(31, 30));
  dragInside();
  // Copied before analyze, which clears effectiveROI along with the session.
  const auto region = target().effectiveROI.value()->roi;
  target().analyze();
  EXPECT_FALSE(session());
  EXPECT_FALSE(target().effectiveROI.value());
  EXPECT_FALSE(target().hasAnchorTask());
  EXPECT_FALSE(state->lastError());
  // The run is registered as soon as analyze returns, but the analyzer's call is recorded only
  // after the actor has run. That is why the call count is checked further down.
  EXPECT_EQ(state->tracking.activeRunTitleID.value(), titleA);
  actor.runUntilIdle();
  ASSERT_EQ(analyzer->calls.size(), 1u);
  EXPECT_EQ(analyzer->calls[0]->anchor, CMTimeMake(31, 30));
  EXPECT_EQ(analyzer->calls[0]->roi, region);
}

// Even an edit that has nothing to do with the title or its clip makes the session too old to
// analyze. The session closes, the user is told why, and no run starts.
TEST_F(TitlePinTargetControllerTest, AnyEditSinceTheSessionOpenedEndsItAtAnalysis) {
  openOn(titleA);
  dragInside();
  edit();  // far from the title
  target().analyze();
  EXPECT_FALSE(session());
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Can't pin title");
  EXPECT_EQ(lastMessage(), "The timeline changed — choose the target again.");
  EXPECT_FALSE(state->tracking.isTracking.value());
}

TEST_F(TitlePinTargetControllerTest, AnUnpinnableTitleKeepsTheOpenSession) {
  openOn(titleA);
  dragInside();
  // A title past the clip's end stands over a gap.
  const auto far = platform::UUID::random();
  state->modifyProject([&](VideoProject& p) { p.titles.emplace_back(far, "Far", sec(6), sec(1)); });
  // The edit above raised the project's revision. A session opened anew by chooseTarget would
  // carry the higher number, so an unchanged one proves that the first session is still in place.
  const auto revision = session()->projectRevision;
  target().chooseTarget(far, anchors);
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Can't pin title");
  // Asks the eligibility check itself for the reason, so the expected text follows from the same
  // rejection that chooseTarget meets.
  const auto refused = TitlePinAcquisition::eligibleBase(far, state->currentCompositionPlan(), state->project());
  ASSERT_TRUE(std::holds_alternative<TitlePinAcquisition::Rejection>(refused));
  EXPECT_EQ(lastMessage(), TitlePinPresentation::acquisitionText(std::get<TitlePinAcquisition::Rejection>(refused)));
  ASSERT_TRUE(session());
  EXPECT_EQ(session()->projectRevision, revision);
  EXPECT_TRUE(target().effectiveROI.value());
  EXPECT_EQ(anchors->calls.size(), 1u);

  // A pinnable one replaces it silently.
  state->setLastError(std::nullopt);
  target().chooseTarget(titleB, anchors);
  EXPECT_TRUE(target().isChoosing(titleB));
  // The region belongs to the session it was drawn in, so title B does not inherit the one drawn
  // for title A.
  EXPECT_FALSE(target().effectiveROI.value());
  EXPECT_FALSE(state->lastError());
}

// An edit made while the anchor decodes closes the session without a message. The same edit made
// after the decode is reported once analyze is called.
TEST_F(TitlePinTargetControllerTest, LateOrFailedDecodes) {
  struct Case {
    const char* name;
    std::function<void()> between;  // after the request, before the answer
    std::function<void(ScriptedAnchorProvider&)> answer;
    const char* message;  // nullptr: nothing shown
    bool open;            // the session is in roiSelection afterwards
  };
  // Call 0 is the current case's own request, because the loop replaces the provider's contents
  // before each choice.
  auto grey = [](ScriptedAnchorProvider& a) { a.answer(0, ScriptedAnchorProvider::grey(sec(1))); };
  const Case cases[] = {
      {"cancelled", [this] { target().cancel(); }, grey, nullptr, false},
      {"project edited", [this] { edit(); }, grey, nullptr, false},
      {"decode failed", [] {},
       [](ScriptedAnchorProvider& a) {
         a.failWith(0, std::make_exception_ptr(TrackingAnalyzerError(TrackingAnalyzerError::Case::anchorDecodeFailed)));
       },
       "", false},
      {"decode cancelled", [] {},
       [](ScriptedAnchorProvider& a) { a.failWith(0, std::make_exception_ptr(platform::CancellationError())); },
       nullptr, true},
  };
  for (const auto& c : cases) {
    *anchors = ScriptedAnchorProvider();
    state->setLastError(std::nullopt);
    target().chooseTarget(titleA, anchors);
    actor.runUntilIdle();
    c.between();
    c.answer(*anchors);
    // The table only tells null from non-null. The one non-null case is the failed decode, and its
    // expected text is taken from the error itself.
    if (!c.message) {
      EXPECT_FALSE(state->lastError()) << c.name;
    } else {
      ASSERT_TRUE(state->lastError()) << c.name;
      EXPECT_EQ(lastMessage(), TrackingAnalyzerError(TrackingAnalyzerError::Case::anchorDecodeFailed).errorDescription());
    }
    // A cancelled decode leaves its session loading; every other outcome closes it.
    EXPECT_EQ(session().has_value(), c.open) << c.name;
    target().cancel();
  }
}

// Both requests are pending at once, with A's as call 0 and B's as call 1. A's late answer must
// neither open the region choice nor move B's session out of loading.
TEST_F(TitlePinTargetControllerTest, ASecondChoiceWinsOverTheFirstDecode) {
  target().chooseTarget(titleA, anchors);
  actor.runUntilIdle();
  target().chooseTarget(titleB, anchors);
  actor.runUntilIdle();
  anchors->answer(0, ScriptedAnchorProvider::grey(sec(1)));
  ASSERT_TRUE(session());
  EXPECT_EQ(session()->phase, Phase::loadingAnchor);
  EXPECT_TRUE(target().isChoosing(titleB));
  anchors->answer(1, ScriptedAnchorProvider::grey(CMTimeMake(3, 2)));
  EXPECT_EQ(session()->phase, Phase::roiSelection);
  EXPECT_EQ(session()->expectedPausedTime, CMTimeMake(3, 2));
}

TEST_F(TitlePinTargetControllerTest, ADisplayImageNeedsARenderSizeOfOnePixel) {
  const auto sample = ScriptedAnchorProvider::grey(sec(1));
  // std::get throws if title A cannot be pinned, so the fixture's title has to stand over a usable
  // clip.
  const auto base = std::get<PinnedBaseLayerRef>(
      TitlePinAcquisition::eligibleBase(titleA, state->currentCompositionPlan(), state->project()));
  EXPECT_FALSE(TitlePinTargetController::renderDisplayImage(sample, base, platform::CGSize{0.5, 100}));
  // Comparisons with NaN are false, so a check that only refuses sides below 1 would let this size
  // through. The check has to demand a side of at least 1 instead.
  EXPECT_FALSE(TitlePinTargetController::renderDisplayImage(sample, base, platform::CGSize{100, std::nan("")}));
  EXPECT_TRUE(TitlePinTargetController::renderDisplayImage(sample, base, platform::CGSize{16, 16}));
}

}  // namespace
}  // namespace tamrin::test
