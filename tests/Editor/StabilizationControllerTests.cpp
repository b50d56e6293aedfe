/*
 * Drives the stabilization controller with a scripted analyzer whose answers the test holds back,
 * so edits, cancellations and newer analyses can be placed between the start of an analysis and
 * its end. The analyzer records each call and suspends it at a gate; the test then supplies a
 * result or an error and runs the main actor, so the controller takes it in before the checks.
 * Calls are addressed by the order in which they started, and that numbering runs on through a
 * whole test.
 */
#include <functional>
#include <mutex>

#include "PinControllerFixture.h"
#include "Engine/Analysis/StabilizationAnalyzer.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;

// One recorded call: the arguments it came with, and the answer the test gives it. Either the
// result or the error must be set before the gate opens, because the analyzer reads them as soon
// as it resumes.
struct StabilizerCall {
  std::filesystem::path url;
  platform::CMTimeRange range;
  bool tripod = false;
  StabilizationAnalyzer::Progress progress;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::optional<ClipStabilization> result;
  std::exception_ptr error;
};

// Called on the worker pool; answered from the test's thread.
class ScriptedStabilizer final : public StabilizationAnalyzing, public ScriptedCalls<StabilizerCall> {
 public:
  // The arguments are taken by value so that the coroutine keeps its own copies while it is
  // suspended.
  platform::Task<ClipStabilization> analyze(std::filesystem::path url, platform::CMTimeRange sourceRange, bool tripod,
                                            StabilizationAnalyzer::Progress progress) override {
    auto call = std::make_shared<StabilizerCall>();
    call->url = url;
    call->range = sourceRange;
    call->tripod = tripod;
    call->progress = progress;
    {
      // The lock covers only the append and is released before the wait. Held across the
      // suspension, it would block the test's thread in count() and waiting().
      std::lock_guard lock(mutex);
      calls.push_back(call);
    }
    co_await call->gate->wait();
    // An error takes precedence, so a failed call needs no result.
    if (call->error) std::rethrow_exception(call->error);
    co_return *call->result;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex);
    return calls.size();
  }
  // Counts the calls that have reached their gate. This can lag behind count(), since a call is
  // recorded before it starts to wait.
  std::size_t waiting() const {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const auto& call : calls) n += call->gate->isWaiting();
    return n;
  }
  void succeed(std::size_t index, ClipStabilization result) {
    answer(index, [&](StabilizerCall& call) { call.result = std::move(result); });
  }
  // Guards the list of calls between the worker pool and the test's thread; mutable because the
  // const counters lock it too.
  mutable std::mutex mutex;
};

// Builds a result with keys 1/30 s apart. Only the first key carries the given shift and cover,
// and the rest stay near neutral, so for larger arguments the maxima in the summary are known in
// advance.
ClipStabilization measured(std::size_t keys, double maxShift, double cover, bool tripod = false) {
  std::vector<Keyframe<StabilizationSample>> samples;
  for (std::size_t k = 0; k < keys; ++k) {
    const double tx = k == 0 ? maxShift : 0.001;
    samples.emplace_back(CMTimeMake(static_cast<std::int64_t>(k), 30), StabilizationSample{tx, 0, k == 0 ? cover : 1.0},
                         KeyframeEasing::linear);
  }
  ClipStabilization result;
  result.tripod = tripod;
  result.strength = 1.0;
  result.correction = KeyframeTrack<StabilizationSample>(samples);
  return result;
}

class StabilizationControllerTest : public PinControllerFixture {
 protected:
  StabilizationControllerTest() { state->setSelectedClipID(clipID); }
  // Drains the calls still held at their gates while the stabilizer and the controller's state are
  // both alive; members and base are destroyed only after this body.
  ~StabilizationControllerTest() override { stabilizer->drain(); }

  StabilizationController& controller() { return state->stabilization; }
  // Reads from the selected clip, so a clip must be selected when this is called.
  std::optional<ClipStabilization> stored() const { return state->selectedClip()->stabilization(); }
  // Starts an analysis and waits until it is reading, off the main actor.
  void start() {
    // Both counts are compared with their values from before, so this also works while an older
    // analysis is still waiting.
    const auto before = stabilizer->count();
    const auto waiting = stabilizer->waiting();
    controller().analyzeStabilization(stabilizer);
    ASSERT_TRUE(actor.runUntil([&] { return stabilizer->count() > before && stabilizer->waiting() > waiting; }));
  }
  void finish(std::size_t index, ClipStabilization result) {
    stabilizer->succeed(index, std::move(result));
    actor.runUntilIdle();
  }
  void editClip(const std::function<void(VideoClip&)>& edit) {
    state->modifyProject([&](VideoProject& p) { edit(p.tracks[0].clips[0]); });
  }

  std::shared_ptr<ScriptedStabilizer> stabilizer = std::make_shared<ScriptedStabilizer>();
};

TEST_F(StabilizationControllerTest, AResultIsStoredWholeWithItsSummary) {
  // The old result is weakened and switched off, so the checks below can tell a full replacement
  // from one that keeps the earlier settings.
  editClip([](VideoClip& c) {
    ClipStabilization old = measured(3, 0.01, 1.02);
    old.strength = 0.4;
    old.enabled = false;
    c.stabilization() = old;
  });
  start();
  EXPECT_TRUE(controller().isStabilizing.value());
  EXPECT_EQ(state->statusMessage(), std::optional<std::string>("Analyzing stabilization…"));
  EXPECT_EQ(stabilizer->calls[0]->url, source);
  EXPECT_EQ(stabilizer->calls[0]->range, platform::CMTimeRangeMake(platform::kCMTimeZero, sec(4)));

  stabilizer->calls[0]->progress(0.5);
  actor.runUntilIdle();
  EXPECT_EQ(controller().stabilizationProgress.value(), 0.5);
  // The summary rounds these figures: a shift of 0.031 reads as 3.1% and a cover of 1.0651 as
  // 1.07×.
  finish(0, measured(37, 0.031, 1.0651));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->strength, 1.0);
  EXPECT_TRUE(stored()->enabled);
  EXPECT_EQ(stored()->correction.count(), 37u);
  EXPECT_FALSE(controller().isStabilizing.value());
  // The progress keeps its last reported value after the analysis ends.
  EXPECT_EQ(controller().stabilizationProgress.value(), 0.5);
  EXPECT_EQ(state->statusMessage(),
            std::optional<std::string>(
                "Stabilized: 37 keyframes · max 3.1% correction · Auto-Zoom 1.07× (Smooth Motion)"));

  // No motion found: the stored result goes.
  start();
  finish(1, ClipStabilization());
  EXPECT_FALSE(stored());
  EXPECT_EQ(state->statusMessage(),
            std::optional<std::string>("Stabilization: no motion detected (the clip is already steady — or "
                                       "texture/motion blur is too low for analysis)"));
}

TEST_F(StabilizationControllerTest, AResultFollowsOnlyTheClipItMeasured) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool kept;
  };
  // A colour change leaves the measured source frames as they were, so the result still fits. A
  // trim or a new speed changes which source the clip reads, and losing the selection also drops
  // the result.
  const Case cases[] = {
      {"colour changed", [this] { editClip([](VideoClip& c) { c.color().grade.exposureEV = 0.5; }); }, true},
      {"trimmed", [this] { editClip([](VideoClip& c) { c.duration = CodableCMTime(sec(3)); }); }, false},
      {"retimed", [this] { editClip([](VideoClip& c) { c.speed = SpeedSpec(2.0); }); }, false},
      {"another selection", [this] { state->setSelectedClipID(std::nullopt); }, false},
  };
  const VideoProject original = state->project();
  for (const auto& c : cases) {
    // Restoring the project removes the result the first case stored, which would otherwise make
    // the later cases look kept.
    state->setProject(original);
    state->setSelectedClipID(clipID);
    start();
    c.change();
    // Calls pile up over the cases, so the newest one is the last.
    finish(stabilizer->calls.size() - 1, measured(5, 0.02, 1.03));
    state->setSelectedClipID(clipID);
    EXPECT_EQ(stored().has_value(), c.kept) << c.name;
    EXPECT_FALSE(controller().isStabilizing.value()) << c.name;
  }
}

TEST_F(StabilizationControllerTest, ANewerAnalysisCancellationAndRemovalVoidTheOlder) {
  start();
  start();
  // Starting again does not end the older call; it still waits, and can report progress and a
  // result late.
  EXPECT_TRUE(stabilizer->calls[0]->gate->isWaiting());
  stabilizer->calls[0]->progress(0.9);
  finish(0, measured(5, 0.02, 1.03));  // superseded
  EXPECT_FALSE(stored());
  EXPECT_TRUE(controller().isStabilizing.value());
  // The late 0.9 from the older call did not reach the newer one's progress.
  EXPECT_EQ(controller().stabilizationProgress.value(), 0.0);
  // The key counts differ, 5 against 6, to show whose result was stored.
  finish(1, measured(6, 0.02, 1.03));
  EXPECT_EQ(stored()->correction.count(), 6u);

  // Removal during an analysis ends it as a cancellation does.
  start();
  controller().removeStabilization();
  EXPECT_FALSE(controller().isStabilizing.value());
  EXPECT_FALSE(controller().hasStabilizationTask());
  EXPECT_FALSE(stored());
  // The result arrives after the removal and must not bring the stabilization back.
  finish(2, measured(7, 0.02, 1.03));
  EXPECT_FALSE(stored());

  // A failure is presented; a cancellation is not.
  start();
  stabilizer->failWith(3, std::make_exception_ptr(StabilizationAnalyzer::AnalyzerError::noVideoTrack()));
  actor.runUntilIdle();
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Stabilization failed");
  EXPECT_EQ(lastMessage(),
StabilizationAnalyzer::AnalyzerError::noVideoTrack().errorDescription());
  // Cleared so that the check after the cancellation cannot see this failure.
  state->setLastError(std::nullopt);
  start();
  controller().cancelStabilization();
  finish(4, measured(7, 0.02, 1.03));
  EXPECT_FALSE(state->lastError());
  EXPECT_FALSE(controller().isStabilizing.value());
}

TEST_F(StabilizationControllerTest, EditsOfTheStoredSettings) {
  // Strength is kept within 0 to 1, so 1.5 becomes 1 and -0.2 becomes 0. NaN has its own row
  // because it compares false with both limits; it becomes 1.
  const struct {
    double in, out;
  } strengths[] = {{1.5, 1}, {-0.2, 0}, {std::nan(""), 1}, {0.35, 0.35}};
  editClip([](VideoClip& c) { c.stabilization() = measured(3, 0.01, 1.02); });
  for (const auto& s : strengths) {
    controller().setStabilizationStrength(s.in);
    EXPECT_EQ(stored()->strength, s.out) << s.in;
  }
  controller().setStabilizationEnabled(false);
  EXPECT_FALSE(stored()->enabled);

  // Tripod on a stabilized clip analyses again at once; on an unstabilized one it only chooses.
  controller().makeAnalyzer = [this] { return stabilizer; };
  // The setter starts the analysis itself and is handed no analyzer, so makeAnalyzer has to be
  // replaced beforehand.
  controller().setStabilizationTripod(true);
  ASSERT_TRUE(actor.runUntil([&] { return stabilizer->waiting() == 1; }));
  EXPECT_TRUE(stabilizer->calls[0]->tripod);
  finish(0, measured(4, 0.02, 1.1, true));
  EXPECT_NE(state->statusMessage()->find("(Tripod)"), std::string::npos);
  controller().removeStabilization();
  controller().setStabilizationTripod(false);
  EXPECT_FALSE(controller().stabilizationTripod.value());
  EXPECT_FALSE(controller().isStabilizing.value());
  // Still the single tripod call: the choice made after the removal started nothing.
  EXPECT_EQ(stabilizer->calls.size(), 1u);
}

TEST_F(StabilizationControllerTest, OnlyAVideoClipWithASourceCanBeStabilized) {
  EXPECT_TRUE(controller().canStabilize());
  start();
  EXPECT_TRUE(controller().canStabilize()) << "a running analysis does not matter";
  controller().cancelStabilization();
  // Whether the clip can be stabilized depends on its source file being there at the time of
  // asking.
  std::filesystem::remove(source);
  EXPECT_FALSE(controller().canStabilize());
  // Cleared so that the message below can only come from the refused analysis.
  state->setStatusMessage(std::nullopt);
  controller().analyzeStabilization(stabilizer);
  EXPECT_EQ(state->statusMessage(), std::optional<std::string>("Select a video clip to stabilize"));
  EXPECT_FALSE(controller().isStabilizing.value());
  // The file is put back so that the track's kind is the only reason left for a refusal.
  std::ofstream(source) << "x";
  state->modifyProject([](VideoProject& p) { p.tracks[0].kind = VideoTrack::Kind::audio; });
  EXPECT_FALSE(controller().canStabilize());
}

}  // namespace
}  // namespace tamrin::test
