/*
 * Drives caption generation through the editor state with an engine that holds back its answer, so
 * that the time between start and finish can be checked too. A test installs a project and calls
 * start(), which runs the actor until the run waits at the engine's gate. answer() or fail() then
 * opens the gate, and a further runUntilIdle() carries the outcome into the captions, the status
 * line and the last error. The last test needs neither engine nor actor: it calls the mapping from
 * source time to timeline time directly.
 */
#include <fstream>

#include "PinControllerFixture.h"
#include "Engine/Analysis/TranscribeError.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

using platform::CMTime;
using platform::CMTimeMake;

// At 600 ticks a second a tenth of a second is 60 whole ticks, so 12.4 s is 7440 of them and
// mapped times can be compared for equality.
CMTime at(double seconds) { return platform::CMTimeMakeWithSeconds(seconds, 600); }

CaptionWord spoken(const std::string& text, double start, double duration = 0.3) {
  return CaptionWord(text, at(start), at(duration));
}

// An engine the test answers: each transcription waits until the test opens its gate.
class ScriptedTranscriber final : public SpeechTranscribing {
 public:
  platform::Task<void> prepare() override {
    ++prepares;
    co_return;
  }
  platform::Task<std::vector<CaptionWord>> transcribe(std::filesystem::path url) override {
    // Recorded before the wait, so a test can see which file was handed over while the run is
    // still open.
    urls.push_back(url);
    co_await gate.wait();
    // Read after the gate opens, so a failure wins over any words. The error is never cleared
    // here: an engine that has failed once fails on each later run.
    if (error) std::rethrow_exception(error);
    co_return words;
  }
  void answer(std::vector<CaptionWord> w) {
    // Stored before the gate opens, since a waiting transcription reads the words as soon as it
    // resumes.
    words = std::move(w);
    gate.open();
  }
  void fail(std::exception_ptr e) {
    error = std::move(e);
    gate.open();
  }

  Gate gate;
  std::vector<CaptionWord> words;
  std::exception_ptr error;
  std::vector<std::filesystem::path> urls;
  int prepares = 0;
};

class CaptionFixture : public EditorFixture {
 protected:
  CaptionFixture() {
    // The files have to exist for their references to resolve, but a few bytes of text are enough
    // because the scripted engine never reads them.
    for (const char* name : {"voice.wav", "picture.mp4"}) std::ofstream(dir / name) << "media";
  }
  ~CaptionFixture() override {
    // A run still waiting on the engine ends as the engine would after a cancel.
    if (engine->gate.isWaiting()) engine->fail(std::make_exception_ptr(platform::CancellationError()));
    // The body of a destructor runs before the members are destroyed, so the released run finishes
    // while the engine and the directory still exist.
    actor.runUntilIdle();
  }

  VideoClip clipOf(const char* name, double sourceStart, double duration, double timelineStart) {
    return VideoClip(platform::UUID::random(), MediaReference::make(dir / name), at(sourceStart), at(duration),
                     at(timelineStart));
  }
  // A voice clip over source 10-20 s placed at 5 s, a picture below it, and a title.
  VideoProject spokenProject() {
    // The voice clip moves source time back by 5 s: a word at 12 s in the file lands at 12 - 10 +
    // 5 = 7 s on the timeline.
    auto project = projectWith({trackOf(VideoTrack::Kind::video, {clipOf("picture.mp4", 0, 20, 0)}),
                                trackOf(VideoTrack::Kind::audio, {clipOf("voice.wav", 10, 10, 5)})});
    // Gives a test something other than a clip to change while a run is open.
    project.titles.emplace_back(platform::UUID::random(), "Hello", at(1), at(2));
    return project;
  }
  // The result is known at once, but the engine is reached only as the actor runs. On return a
  // started run is waiting at the gate and its file is in engine->urls.
  CaptionStartResult start() {
    const auto result = state->generateCaptions(engine);
    actor.runUntilIdle();
    return result;
  }
  std::optional<std::string> status() const { return state->statusMessage(); }

  TempDir dir{"tamrin-captions"};
  std::shared_ptr<ScriptedTranscriber> engine = std::make_shared<ScriptedTranscriber>();
};

TEST_F(CaptionFixture, OneClipIsChosenOrTheStartIsRefused) {
  CaptionController orphan;
  EXPECT_EQ(orphan.generateCaptions(engine), CaptionStartResult::unavailable);
  EXPECT_EQ(orphan.lastCaptionError.value(), "Caption generation is unavailable.");
  EXPECT_FALSE(orphan.hasCaptions());

  struct Case {
    const char* name;
    std::vector<VideoTrack> tracks;
    CaptionStartResult expected;
    const char* captioned;  // the file the engine receives
  };
  const auto video = [&](const char* name, bool overlay = false) {
    return trackOf(VideoTrack::Kind::video, {clipOf(name, 0, 4, 0)}, overlay);
  };
  auto unresolvable = clipOf("voice.wav", 0, 4, 0);
  // Nothing creates gone.wav. Its case also holds a usable picture clip, so the refusal shows that
  // the clip is chosen first and that a missing source does not lead to the next candidate.
  unresolvable.source = MediaReference::make(dir / "gone.wav");
  const std::vector<Case> cases = {
      {"nothing at all", {}, CaptionStartResult::noEligibleClip, nullptr},
      {"overlays only", {video("picture.mp4", true)}, CaptionStartResult::noEligibleClip, nullptr},
      {"an empty audio track before a picture",
       {trackOf(VideoTrack::Kind::audio, {}), video("picture.mp4")}, CaptionStartResult::started, "picture.mp4"},
      {"the first audio track wins",
       {video("picture.mp4"), trackOf(VideoTrack::Kind::audio, {clipOf("voice.wav", 0, 4, 0)})},
       CaptionStartResult::started, "voice.wav"},
      {"a source that does not resolve", {trackOf(VideoTrack::Kind::audio, {unresolvable}), video("picture.mp4")},
       CaptionStartResult::sourceUnavailable, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that started leaves its run at the gate. It is cancelled, released and run out here,
    // or the next start would be refused as already running.
    state->cancelCaptions();
    if (engine->gate.isWaiting()) engine->fail(std::make_exception_ptr(platform::CancellationError()));
    actor.runUntilIdle();
    engine->urls.clear();
    state->setProject(projectWith(c.tracks));
    // Taken after the cancel and the new project, so that the difference measured below comes from
    // the start alone: one more when it starts, none when it is refused.
    const auto generation = state->caption.captionGeneration;
    EXPECT_EQ(start(), c.expected);
    if (c.captioned) {
      ASSERT_EQ(engine->urls.size(), 1u);
      EXPECT_EQ(engine->urls[0].filename(), c.captioned);
      EXPECT_EQ(state->caption.captionGeneration, generation + 1);
    } else {
      EXPECT_EQ(state->caption.captionGeneration, generation);
      EXPECT_FALSE(state->isGeneratingCaptions());
      EXPECT_EQ(state->lastCaptionError(), rejectionMessage(c.expected));
      EXPECT_EQ(status(), rejectionMessage(c.expected));
    }
  }
  EXPECT_EQ(rejectionMessage(CaptionStartResult::noEligibleClip), "Add a clip with speech first");
  EXPECT_EQ(wireRejectionReason(CaptionStartResult::noEligibleClip), "Add a clip with speech first.");
  EXPECT_EQ(wireRejectionReason(CaptionStartResult::started), std::nullopt);
}

TEST_F(CaptionFixture, RecognisedWordsBecomeCaptionsOnTheTimeline) {
  state->setProject(spokenProject());
  ASSERT_EQ(start(), CaptionStartResult::started);
  EXPECT_TRUE(state->isGeneratingCaptions());
  EXPECT_EQ(engine->prepares, 1);
  EXPECT_EQ(status(), "Transcribing…");
  EXPECT_EQ(state->generateCaptions(engine), CaptionStartResult::alreadyRunning);
  EXPECT_EQ(engine->urls.size(), 1u) << "the first run goes on alone";

  // The clip covers source 10-20 s. "early" starts at 9.8 s and is dropped whole, although it
  // lasts until 10.3 s. "hello" and "world" land at 7 s and 7.4 s, close enough for one caption.
  // "again" lands at 14.8 s, after a long pause, and so gets a caption of its own.
  engine->answer({spoken("early", 9.8, 0.5), spoken("hello", 12), spoken("world", 12.4), spoken("again", 19.8, 0.5)});
  actor.runUntilIdle();
  EXPECT_FALSE(state->isGeneratingCaptions());
  EXPECT_FALSE(state->caption.hasGenerationTask());
  EXPECT_EQ(status(), "Generated 2 caption segments");
  EXPECT_EQ(state->lastCaptionError(), std::nullopt);
  const auto& captions = state->project().captions;
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[0].text(), "hello world");
  EXPECT_EQ(captions[0].words[0].start.cmTime(), at(7));
  EXPECT_EQ(captions[1].words[0].start.cmTime(), at(14.8));
  EXPECT_EQ(captions[1].words[0].end(), at(15)) << "cut at the clip's end";

  // Editing one line: the same words write nothing, spaces delete it, an unknown id is ignored.
  const auto depth = state->undoDepth();
  state->updateCaption(captions[0].id, " hello   world ");
  state->updateCaption(platform::UUID::random(), "gone");
  EXPECT_EQ(state->undoDepth(), depth);
  state->updateCaption(captions[0].id, "hullo world");
  EXPECT_EQ(state->project().captions[0].text(), "hullo world");
  const auto second = state->project().captions[1].id;
  // U+2028 is the Unicode line separator, so a blank text is recognised beyond the ASCII spaces.
  state->updateCaption(second, " \n\u2028");
  ASSERT_EQ(state->project().captions.size(), 1u);

  // Generating again replaces every caption, the edited one too; a line holds at most 7 words.
  ASSERT_EQ(start(), CaptionStartResult::started);
  std::vector<CaptionWord> breath;
  // The words start 0.1 s apart and last 0.05 s, so no pause parts them and the word limit alone
  // makes the split into 7 and 1.
  for (int i = 0; i < 8; ++i) breath.push_back(spoken(std::string(1, char('a' + i)), 11 + 0.1 * i, 0.05));
  engine->answer(breath);
  actor.runUntilIdle();
  ASSERT_EQ(state->project().captions.size(), 2u);
  EXPECT_EQ(state->project().captions[0].text(), "a b c d e f g");
  EXPECT_EQ(state->project().captions[1].text(), "h");
}

TEST_F(CaptionFixture, ARunEndsOnceWithWhatHappenedToIt) {
  struct Case {
    const char* name;
    // Null where nothing happens between the start and the engine's answer.
    std::function<void()> during;  // while the engine works
    std::function<void(ScriptedTranscriber&)> finish;
    std::optional<std::string> lastError;
    std::optional<std::string> status;  // the editor's status line shows a presented error too
    // Expected only where the engine itself fails. An empty result, a changed project and a cancel
    // are told by the status line without an error being presented.
    std::optional<std::string> presented;
  };
  const std::string changed = CaptionController::projectChangedTerminalReason();
  // This word lies inside the clip and would become a caption at 7 s, so finding no captions
  // afterwards proves that a late answer was discarded.
  const auto words = [](ScriptedTranscriber& e) { e.answer({spoken("hello", 12)}); };
  // An exception that is not a TranscribeError is reported with the recognitionFailed message, so
  // its own text, here "disk on fire", does not reach the user. A cancel by the user leaves no
  // last error at all, while a changed project leaves the same reason in both places.
  const std::vector<Case> cases = {
      {"only words outside the clip", nullptr, [](ScriptedTranscriber& e) { e.answer({spoken("before", 2)}); },
       "No speech was recognized in this clip.", "No speech detected", std::nullopt},
      {"the engine timed out", nullptr,
       [](ScriptedTranscriber& e) { e.fail(std::make_exception_ptr(TranscribeError(TranscribeError::Case::idleTimeout))); },
       TranscribeError(TranscribeError::Case::idleTimeout).userMessage(),
       "Captions failed: " + TranscribeError(TranscribeError::Case::idleTimeout).userMessage(),
       TranscribeError(TranscribeError::Case::idleTimeout).userMessage()},
      {"a foreign error", nullptr,
       [](ScriptedTranscriber& e) { e.fail(std::make_exception_ptr(std::runtime_error("disk on fire"))); },
       TranscribeError(TranscribeError::Case::recognitionFailed).userMessage(),
       "Captions failed: " + TranscribeError(TranscribeError::Case::recognitionFailed).userMessage(),
       TranscribeError(TranscribeError::Case::recognitionFailed).userMessage()},
      {"a title moved meanwhile",
       [this] { state->modifyProject([](VideoProject& p) { p.titles[0].position = TitlePosition::upperThird; }); },
       words, changed, changed, std::nullopt},
      {"cancelled by the user", [this] { state->cancelCaptions(); }, words, std::nullopt,
       "Caption generation cancelled", std::nullopt},
      {"a speed edit under the run",
       [&] { state->invalidateCaptionGeneration(changed); }, words, changed, changed,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each case, because an error set by an earlier one would still be thrown.
    engine = std::make_shared<ScriptedTranscriber>();
    state->setProject(spokenProject());
    // Cleared by hand, or an error presented in one case could be taken for the result of the
    // next.
    state->setLastError(std::nullopt);
    ASSERT_EQ(start(), CaptionStartResult::started);
    // Has to come before finish: once the engine has answered and the actor has run, no run is
    // left to cancel or invalidate.
    if (c.during) c.during();
    c.finish(*engine);
    actor.runUntilIdle();
    EXPECT_FALSE(state->isGeneratingCaptions());
    EXPECT_EQ(state->lastCaptionError(), c.lastError);
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(state->lastError() ? std::optional(state->lastError()->message) : std::nullopt, c.presented);
    if (c.presented) {
      EXPECT_EQ(state->lastError()->title, "Captions failed");
    }
    EXPECT_TRUE(state->project().captions.empty()) << "nothing written";
  }
}

TEST(CaptionTimeMapping, WordsFollowTheClipsPlacementAndSpeed) {
  // Source 10-20 s placed at 5 s, at normal and at double speed.
  VideoClip clip(platform::UUID::random(), MediaReference(), at(10), at(10), at(5));
  VideoClip fast = clip;
  fast.speed.rate = 2;
  fast.duration = CodableCMTime(at(5));
  // At double speed 5 s of timeline play 10 s of source, so the clip still covers 10-20 s of its
  // file.
  fast.sourceDurationOverride = CodableCMTime(at(10));
  struct Case {
    const VideoClip* clip;
    double start, duration;
    std::optional<std::pair<double, double>> expected;  // timeline start and duration
  };
  // Timeline time is 5 + (source - 10) / rate, and lengths are divided by the rate as well. For
  // the last case the word at 19 s is first cut at 20 s, which leaves 1 s of source; at double
  // speed it starts at 5 + 9 / 2 = 9.5 s and lasts 0.5 s.
  const std::vector<Case> cases = {
      {&clip, 9.8, 0.5, std::nullopt},    // starts before the in point
      {&clip, 12, 0.4, {{7, 0.4}}},
      {&clip, 19.8, 0.5, {{14.8, 0.2}}},  // cut at the out point
      {&clip, 20, 0.3, std::nullopt},     // at the out point
      {&fast, 12, 0.4, {{6, 0.2}}},
      {&fast, 19, 2, {{9.5, 0.5}}},
  };
  for (const auto& c : cases) {
    const auto mapped = CaptionController::mapToTimeline({spoken("word", c.start, c.duration)}, *c.clip);
    SCOPED_TRACE(testing::Message() << c.start << " at rate " << c.clip->speed.rate);
    ASSERT_EQ(mapped.size(), c.expected ? 1u : 0u);
    if (!c.expected) continue;
    EXPECT_NEAR(mapped[0].start.cmTime().seconds(), c.expected->first, 1e-9);
    EXPECT_NEAR(mapped[0].duration.cmTime().seconds(), c.expected->second, 1e-9);
    EXPECT_EQ(mapped[0].text, "word");
  }
  VideoClip broken = clip;
  broken.speed.rate = 2;  // retimed without the source duration it consumes
  // The same word maps well on both clips above, so the empty result comes from the inconsistent
  // retiming and not from the word's position.
  EXPECT_TRUE(CaptionController::mapToTimeline({spoken("word", 12)}, broken).empty());
}

}  // namespace
}  // namespace tamrin::test
