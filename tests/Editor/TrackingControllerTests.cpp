/*
 * Runs the tracking controller against a scripted analyzer and a scripted reading of the source
 * file's identity. A request is checked first and then becomes the active run; once the actor has
 * run, the analyzer's call is recorded and a test answers it by index. A good result is written to
 * the title as a pin, unless the title, clip or file has changed since the run began, in which
 * case it is dropped silently. Progress arrives from another thread and is applied on the main
 * actor. The project and identities->current are shared by the cases of a test, so the loops
 * restore them before each one.
 */
#include <spdlog/sinks/ostream_sink.h>

#include <functional>
#include <sstream>
#include <thread>

#include "PinControllerFixture.h"
#include "Engine/Tracking/TrackingAnalyzerError.h"
#include "Platform/System/Log.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;
using platform::CMTimeRangeMake;

// Covers several causes alike: an unknown title or clip, a missing file, a file without an
// identity, and a reanalysis of a title that has no pin.
const char* const unavailable = "The pinned clip or its source file is no longer available.";
const char* const invalidTarget = "The tracking anchor or target region is invalid — choose a new target.";
// Used when the anchor comes from a stored pin that no longer fits. A bad anchor or region passed
// directly to analyze gives invalidTarget instead.
const char* const staleAnchor = "The stored tracking anchor no longer matches the source — choose a new target.";

class TrackingControllerTest : public PinControllerFixture {
 protected:
  TrackingController& tracking() { return state->tracking; }
  // The whole clip, taken as half-open: an anchor at 0 s would lie inside, one at 4 s lies
  // outside.
  const platform::CMTimeRange range = CMTimeRangeMake(platform::kCMTimeZero, sec(4));

  // Only starts the run. The analyzer has no call to answer until the actor has run.
  void analyzeA(platform::CMTime anchor = sec(1)) { tracking().analyze(titleA, clipID, roi, anchor, analyzer, identities); }
  // Reports from another thread, as the analyzer does, then lets the main actor apply it.
  void report(std::size_t call, double fraction) {
    // The thread borrows call and fraction by reference, so it has to be joined before this
    // function returns. The join also makes sure the report has been handed over before the actor
    // runs.
    std::thread([&] { analyzer->calls.at(call)->progress(fraction); }).join();
    actor.runUntilIdle();
  }
  // A pin of titleA tracked on the clip from 1 s, as the last run would have left it.
  TitlePin storedPin(bool needsReanalysis = false) const {
    const auto analysis = resultFrom(sec(1), range);
    TrackingFingerprint fingerprint;
    // From here on the fingerprint repeats what the controller would find for the unchanged clip
    // and file. A test can then alter one thing and know that this alone made the pin stale.
    fingerprint.sourceIdentity = identity();
    fingerprint.clipID = clipID;
    fingerprint.analyzedSourceRange = CodableCMTimeRange(range);
    fingerprint.rawWidth = 64;
    fingerprint.rawHeight = 36;
    fingerprint.anchorSourcePTS = CodableCMTime(sec(1));
    fingerprint.roi = roi;
    return TitlePin(clipID, CodableCMTime(sec(1)), roi, fingerprint, analysis.path, needsReanalysis);
  }
  void setPin(const platform::UUID& title, std::optional<TitlePin> pin) {
    state->updateTitle(title, [&](Title& t) { t.pin = pin; });
  }
  void editClip(const std::function<void(VideoClip&)>& edit) {
    state->modifyProject([&](VideoProject& p) { edit(p.tracks[0].clips[0]); });
  }
  // Leaves out trackingProgress on purpose, because the last value outlives the run.
  void expectIdle() {
    EXPECT_FALSE(tracking().isTracking.value());
    EXPECT_FALSE(tracking().isWaitingForMedia.value());
    EXPECT_FALSE(tracking().activeRunTitleID.value());
  }
};

TEST_F(TrackingControllerTest, ARunWritesThePinAndKeepsItsLastProgress) {
  analyzeA();
  EXPECT_TRUE(tracking().isTracking.value());
  // The run waits for media from its start until its first progress report, not merely until the
  // analyzer has been called.
  EXPECT_TRUE(tracking().isWaitingForMedia.value());
  EXPECT_EQ(tracking().activeRunTitleID.value(), titleA);
  actor.runUntilIdle();
  ASSERT_EQ(analyzer->calls.size(), 1u);
  EXPECT_EQ(analyzer->calls[0]->url, source);
  EXPECT_EQ(analyzer->calls[0]->sourceRange, range);
  EXPECT_EQ(analyzer->calls[0]->anchor, sec(1));

  report(0, 0.25);
  EXPECT_FALSE(tracking().isWaitingForMedia.value());
  EXPECT_EQ(tracking().trackingProgress.value(), 0.25);

  // The later reading has no volume id: the one read at the start is kept.
  identities->current = identity(1, std::nullopt);
  analyzer->succeed(0, resultFrom(sec(1), range));
  const auto pin = pinOf(titleA);
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->clipID(), clipID);
  EXPECT_FALSE(pin->needsReanalysis());
  EXPECT_EQ(pin->fingerprint().analyzerVersion, 1);
  EXPECT_EQ(pin->fingerprint().sourceIdentity.volumeFileID, "dev-1/ino-2");
  EXPECT_EQ(pin->fingerprint().analyzedSourceRange, CodableCMTimeRange(range));
  EXPECT_EQ(pin->fingerprint().rawWidth, 64);
  EXPECT_EQ(pin->path(), resultFrom(sec(1), range).path);
  expectIdle();
  EXPECT_EQ(tracking().trackingProgress.value(), 0.25);
  EXPECT_FALSE(state->lastError());

  // A report that arrives after its run ended changes nothing; the next run starts from 0.
  report(0, 0.9);
  EXPECT_EQ(tracking().trackingProgress.value(), 0.25);
  expectIdle();
  // Starts from the pin just written, which holds a volume id although the current reading has
  // none. A missing id on one side does not make the pin stale.
  tracking().reanalyze(titleA, analyzer, identities);
  EXPECT_EQ(tracking().trackingProgress.value(), 0.0);
}

TEST_F(TrackingControllerTest, AnalyzeChecksTheRequestAndLeavesAnActiveRunAlone) {
  // Keeps a run for title B active through all the refused requests, so that each can be shown to
  // leave it alone.
  tracking().analyze(titleB, clipID, roi, sec(2), analyzer, identities);
  const auto generation = tracking().generation();
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::function<platform::UUID()> title;
    NormalizedSourceRect roi;
    platform::CMTime anchor;
    const char* message;
  };
  auto a = [this] { return titleA; };
  // Each case breaks one condition. The range runs from 0 s up to but not including 4 s, so an
  // anchor at 4 s and one at -1/30 s are both outside, and a region of width 0 has nothing to
  // track.
  const Case cases[] = {
      {"unknown title", [] {}, [] { return platform::UUID::random(); }, roi, sec(1),
       unavailable},
      {"no identity", [this] { identities->current.reset(); }, a, roi, sec(1), unavailable},
      {"empty region", [] {}, a, NormalizedSourceRect{0.4, 0.4, 0, 0.2}, sec(1), invalidTarget},
      {"anchor at the range's end", [] {}, a, roi, sec(4), invalidTarget},
      {"anchor before the range", [] {}, a, roi, CMTimeMake(-1, 30), invalidTarget},
      {"invalid anchor", [] {}, a, roi, platform::kCMTimeInvalid, invalidTarget},
  };
  for (const auto& c : cases) {
    // Restored for each case, because the case without an identity clears it for good.
    identities->current = identity();
    state->setLastError(std::nullopt);
    c.setUp();
    tracking().analyze(c.title(), clipID, c.roi, c.anchor, analyzer, identities);
    ASSERT_TRUE(state->lastError()) << c.name;
    EXPECT_EQ(state->lastError()->title, "Title tracking failed") << c.name;
    EXPECT_EQ(lastMessage(), c.message) << c.name;
    // The request has to be checked before the active run is replaced. In the other order, a
    // faulty request for title A would end title B's run and raise the generation.
    EXPECT_EQ(tracking().activeRunTitleID.value(), titleB) << c.name;
    EXPECT_EQ(tracking().generation(), generation) << c.name;
  }
  // A missing clip and a missing file read the same.
  state->setLastError(std::nullopt);
  tracking().analyze(titleA, platform::UUID::random(), roi, sec(1), analyzer, identities);
  EXPECT_EQ(lastMessage(), unavailable);
  // The identity source still holds a reading at this point, so the refusal comes from the missing
  // file itself.
  std::filesystem::remove(source);
  state->setLastError(std::nullopt);
  tracking().analyze(titleA, clipID, roi, sec(1), analyzer, identities);
  EXPECT_EQ(lastMessage(), unavailable);
}

TEST_F(TrackingControllerTest, ReanalyzeRunsOnlyWhileTheStoredAnchorFits) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    const char* message;  // nullptr: the run starts
  };
  // The transform in the turned case maps (x, y) to (36 - y, x), a quarter turn that makes the 64
  // x 36 picture 36 x 64, so the stored region no longer describes the same area. Trimming the
  // clip to 1 s leaves a range that ends just before the anchor at 1 s. An absent volume id is
  // tolerated, but a different one is not.
  const Case cases[] = {
      {"no pin", [this] { setPin(titleA, std::nullopt); }, unavailable},
      {"file of another size", [this] { identities->current = identity(2); }, staleAnchor},
      {"other volume id", [this] { identities->current = identity(1, "dev-1/ino-3"); }, staleAnchor},
      {"source turned",
       [this] { editClip([](VideoClip& c) { c.sourceTransform = CodableCGAffineTransform(0, 1, -1, 0, 36, 0); }); },
       staleAnchor},
      {"trimmed to end at the anchor",
       [this] { editClip([](VideoClip& c) { c.duration = CodableCMTime(sec(1)); }); }, staleAnchor},
      {"only the other volume id is missing", [this] { identities->current = identity(1, std::nullopt); }, nullptr},
  };
  for (const auto& c : cases) {
    tracking().cancel();
    state->setProject(state->project());
    // Clip, pin, identity and error are put back before setUp runs. In the other order the reset
    // would undo the very change the case is about.
    editClip([](VideoClip& clip) {
      clip.duration = CodableCMTime(sec(4));
      clip.sourceTransform.reset();
    });
    setPin(titleA, storedPin(true));
    identities->current = identity();
    state->setLastError(std::nullopt);
    c.setUp();
    tracking().reanalyze(titleA, analyzer, identities);
    if (c.message) {
      EXPECT_EQ(lastMessage(), c.message) << c.name;
      EXPECT_FALSE(tracking().isTracking.value()) << c.name;
    } else {
      EXPECT_FALSE(state->lastError()) << c.name;
      EXPECT_EQ(tracking().activeRunTitleID.value(), titleA) << c.name;
    }
  }
  // The run that started rewrites the marked pin, in one edit.
  actor.runUntilIdle();
  // Read after the setup edits, so the difference counts only the pin's write.
  const auto depth = state->undoDepth();
  // Moves the clock past the 0.4 s in which writes join one undo step. Without it the pin's write
  // could merge into the setup edits and the depth would not grow.
  advance(1);
  analyzer->succeed(analyzer->calls.size() - 1, resultFrom(sec(1), range, 0.07));
  ASSERT_TRUE(pinOf(titleA));
  EXPECT_FALSE(pinOf(titleA)->needsReanalysis());
  EXPECT_EQ(pinOf(titleA)->path(), resultFrom(sec(1), range, 0.07).path);
  EXPECT_EQ(state->undoDepth(), depth + 1);
}

TEST_F(TrackingControllerTest, ANewerRunSupersedesTheOlderSilently) {
  analyzeA();
  actor.runUntilIdle();
  // Starting a run does not wait for the one before it to end, so two analyzer calls are now open
  // and either can still be answered.
  tracking().analyze(titleB, clipID, roi, sec(2), analyzer, identities);
  actor.runUntilIdle();
  ASSERT_EQ(analyzer->calls.size(), 2u);
  EXPECT_EQ(tracking().activeRunTitleID.value(), titleB);

  report(0, 0.7);  // the older run's report
  EXPECT_TRUE(tracking().isWaitingForMedia.value());
  EXPECT_EQ(tracking().trackingProgress.value(), 0.0);
  analyzer->succeed(0, resultFrom(sec(1), range));  // wakes cancelled: ends without a word
  EXPECT_FALSE(pinOf(titleA));
  EXPECT_TRUE(tracking().isTracking.value());
  EXPECT_EQ(tracking().activeRunTitleID.value(), titleB);

  report(1, 0.4);
  EXPECT_EQ(tracking().trackingProgress.value(), 0.4);
  analyzer->succeed(1, resultFrom(sec(2), range));
  EXPECT_TRUE(pinOf(titleB));
  EXPECT_FALSE(state->lastError());
  expectIdle();
}

// Each change is made while the analyzer is working. The late result must then leave the title as
// it is, raise no error, and still bring the controller back to idle.
TEST_F(TrackingControllerTest, AResultIsDroppedWhenItsModelChanged) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"pin edited", [this] { setPin(titleA, storedPin()); }},
      {"file grew", [this] { identities->current = identity(5); }},
      {"file unreadable", [this] { identities->current.reset(); }},
      {"clip trimmed", [this] { editClip([](VideoClip& c) { c.duration = CodableCMTime(sec(3)); }); }},
      {"clip re-sourced", [this] { editClip([](VideoClip& c) { c.sourceStart = CodableCMTime(CMTimeMake(1, 2)); }); }},
      {"clip off the video tracks",
       [this] { state->modifyProject([](VideoProject& p) { p.tracks[0].kind = VideoTrack::Kind::audio; }); }},
      {"title deleted", [this] { state->modifyProject([](VideoProject& p) { p.titles.erase(p.titles.begin()); }); }},
  };
  // A copy taken before any run, in which title A has no pin. The check for a missing pin below
  // depends on that.
  const VideoProject original = state->project();
  for (const auto& c : cases) {
    state->setProject(original);
    identities->current = identity();
    analyzeA();
    actor.runUntilIdle();
    // Comes after the actor has run, so the run has already begun with the old model and the
    // change falls in the middle of it.
    c.change();
    report(analyzer->calls.size() - 1, 0.5);
    // Calls pile up across the cases, so the current one is the last and not call 0.
    analyzer->succeed(analyzer->calls.size() - 1, resultFrom(sec(1), range));
    const auto title = state->title(titleA);
    // Wrapped in std::string to compare the characters; two plain pointers would only be compared
    // by address.
    if (c.name == std::string("pin edited")) {
      EXPECT_EQ(tracking().trackingProgress.value(), 0.0) << "progress freezes for an edited pin";
      // The pin set during the run stays and is not overwritten by the result.
      EXPECT_EQ(title->pin, storedPin());
    } else if (title) {
      EXPECT_FALSE(title->pin) << c.name;
    }
    EXPECT_FALSE(state->lastError()) << c.name;
    expectIdle();
  }
}

TEST_F(TrackingControllerTest, FailuresAreReportedUnderTheTrackingTitle) {
  std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  // From here the log lines also go to captured, which the checks after the loop search.
  platform::Log::addSink(sink);
  struct Case {
    const char* name;
    std::function<void(ScriptedAnalyzer&, std::size_t)> answer;
    std::string message;  // empty: nothing shown
  };
  // The last case answers a run anchored at 1 s with a path that starts at 2 s. The analyzer
  // reports success, yet the controller treats it as a failure, shows a general message and writes
  // the detail to the log.
  const Case cases[] = {
      {"tracker error",
       [](ScriptedAnalyzer& a, std::size_t i) {
         a.failWith(i, std::make_exception_ptr(TrackingAnalyzerError(TrackingAnalyzerError::Case::roiTooSmall)));
       },
       TrackingAnalyzerError(TrackingAnalyzerError::Case::roiTooSmall).errorDescription()},
      {"other error",
       [](ScriptedAnalyzer& a, std::size_t i) { a.failWith(i, std::make_exception_ptr(std::runtime_error("disk gone"))); },
       "disk gone"},
      {"cancellation",
       [](ScriptedAnalyzer& a, std::size_t i) { a.failWith(i, std::make_exception_ptr(platform::CancellationError())); },
       ""},
      {"path not seeded at the anchor",
       [this](ScriptedAnalyzer& a, std::size_t i) { a.succeed(i, resultFrom(sec(2), range)); },
       "Object tracking failed. (Details in the log)"},
  };
  for (const auto& c : cases) {
    state->setLastError(std::nullopt);
    analyzeA();
    actor.runUntilIdle();
    c.answer(*analyzer, analyzer->calls.size() - 1);
    if (c.message.empty()) {
      EXPECT_FALSE(state->lastError()) << c.name;
    } else {
      ASSERT_TRUE(state->lastError()) << c.name;
      EXPECT_EQ(state->lastError()->title, "Title tracking failed");
      EXPECT_EQ(lastMessage(), c.message) << c.name;
    }
    EXPECT_FALSE(pinOf(titleA)) << c.name;
    expectIdle();
  }
  // The sink keeps a reference to captured, so it has to leave the log before that stream is
  // destroyed at the end of the test.
  platform::Log::removeSink(sink);
  EXPECT_NE(captured.str().find("anchorSeedMismatch"), std::string::npos) << captured.str();
  EXPECT_EQ(captured.str().find(source.string()), std::string::npos) << "file names stay out of the log";
}

TEST_F(TrackingControllerTest, ClearAndCancel) {
  setPin(titleB, storedPin());
  analyzeA();
  actor.runUntilIdle();
  tracking().clear(titleB);  // another title: its pin goes, the run goes on
  EXPECT_FALSE(pinOf(titleB));
  EXPECT_EQ(tracking().activeRunTitleID.value(), titleA);

  // Taken while title A's run is active. Clearing that title raises it by one, and the cancel at
  // the end by one more.
  const auto generation = tracking().generation();
  tracking().clear(titleA);
  EXPECT_EQ(tracking().generation(), generation + 1);
  EXPECT_FALSE(tracking().hasTrackingTask());
  expectIdle();
  // Answers the call after its run was cleared. The late result must not bring a pin back.
  analyzer->succeed(0, resultFrom(sec(1), range));
  EXPECT_FALSE(pinOf(titleA));

  // Idle: only the generation moves.
  const auto announced = tracking().objectWillChange.count();
  tracking().cancel();
  EXPECT_EQ(tracking().generation(), generation + 2);
  EXPECT_EQ(tracking().objectWillChange.count(), announced);
}

}  // namespace
}  // namespace tamrin::test
