/*
 * Drives speech transcription without a real recogniser, permission prompt or clock. The fixture
 * makes a manual main actor the shared one and gives each transcriber timers on that actor and a
 * starter that captures the event handler. A test calls run(), which clears the old outcome and
 * starts the task, then sends events through the handler or moves the clock, and reads the
 * outcome. The policy gate and the standard timer are checked apart from such runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Analysis/SpeechTranscriber.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Json/SaturatingCast.h"
#include "Support/BackgroundWork.h"

namespace tamrin {
namespace {

using Status = SpeechTranscriber::AuthorizationStatus;
using Kind = TranscribeError::Case;
using Event = SpeechRecognitionEvent;

// Rounding keeps split waits exact: 6.99 s and 0.01 s must add up to 7 s to the nanosecond, or a
// timer due at 7 s would not fire yet.
std::chrono::nanoseconds seconds(double s) { return std::chrono::nanoseconds(platform::saturatingInt64(std::round(s * 1e9))); }

// Every word lasts 300/600, half a second; a start of 0.5 s becomes 300/600 too.
CaptionWord word(const std::string& text, double start) {
  return CaptionWord(text, platform::CMTimeMakeWithSeconds(start, 600), platform::CMTimeMake(300, 600));
}

// Counts instead of setting a flag, so that a test can tell one cancel from two, and from none.
struct CountingHandle final : SpeechRecognitionTaskHandle {
  std::atomic<int> cancels{0};
  void cancel() override { ++cancels; }
};

// A transcriber whose recogniser, timers and permission prompt the test drives on a manual main
// actor: timers are the actor's delayed jobs, so moving its clock fires them.
class TranscriberFixture : public ::testing::Test {
 protected:
  TranscriberFixture() { platform::MainActor::setShared(&actor); }
  ~TranscriberFixture() override {
    // Background work is settled while the actor is still the shared one. The actor is destroyed
    // after this body, so work finishing later would have nowhere to report.
    test::settleBackgroundWork(actor);
    platform::MainActor::setShared(nullptr);
  }

  // The returned function cancels the delayed job through its token. `scheduled` counts timers as
  // they are made, so a cancelled one still counts.
  SpeechTranscriber::Schedule manualSchedule() {
    return [this](double delay, std::function<void()> action) {
      ++scheduled;
      const auto token = actor.postAfter(seconds(delay), std::move(action));
      return [token] { token.cancel(); };
    };
  }

  SpeechTranscriber transcriber(double idle = 30, double max = 300) {
    SpeechTranscriber t(idle, max, manualSchedule(), [this](const std::filesystem::path&, SpeechTranscriber::EventHandler h) {
      // The handle is read when the recognition starts, so a test that wants a count of its own
      // replaces `handle` before run(). With `startsWith` set, the event arrives before the
      // starter has returned its handle.
      ++starts;
      handler = std::move(h);
      if (startsWith) handler(*startsWith);
      return handle;
    });
    t.onWatchdogArmed = [this] { ++armed; };
    return t;
  }

  // Starts `task` on the main actor; its outcome lands in `outcome`.
  void run(platform::Task<std::vector<CaptionWord>> task) {
    outcome.reset();
    // The task is bound to the token held at this moment. A cancelled token stays cancelled, so a
    // test that goes on after a cancellation assigns a new one before the next run.
    platform::detach(std::move(task).withCancellation(token), actor,
                     [this](platform::Outcome<std::vector<CaptionWord>> o) { outcome = std::move(o); });
    actor.runUntilIdle();
  }

  // Nothing is returned for a run that is still going, one that succeeded and one that ended with
  // another error, such as a cancellation. Tests check `outcome` as well where the difference
  // counts.
  std::optional<Kind> failure() const {
    if (!outcome || outcome->hasValue()) return std::nullopt;
    try {
      std::rethrow_exception(outcome->error());
    } catch (const TranscribeError& e) {
      return e.kind();
    } catch (...) {
    }
    return std::nullopt;
  }

  // Members are destroyed in reverse order, so the actor outlives the handler, the token and the
  // outcome declared below it.
  platform::ManualMainActor actor;
  platform::CancellationToken token;
  std::shared_ptr<CountingHandle> handle = std::make_shared<CountingHandle>();
  SpeechTranscriber::EventHandler handler;
  std::optional<Event> startsWith;
  std::optional<platform::Outcome<std::vector<CaptionWord>>> outcome;
  int scheduled = 0, starts = 0, armed = 0;
};

TEST_F(TranscriberFixture, AuthorizationPromptsOnlyWhileUndeterminedAndWaitsAtMostItsLimit) {
  struct Case {
    const char* name;
    Status current;
    std::optional<Status> answer;  // nothing: the prompt is never answered
    std::optional<Kind> expected;  // nothing: prepared
    int prompts;
  };
  const std::vector<Case> cases = {
      {"authorized", Status::authorized, std::nullopt, std::nullopt, 0},
      {"denied", Status::denied, std::nullopt, Kind::unauthorized, 0},
      {"restricted", Status::restricted, std::nullopt, Kind::unauthorized, 0},
      {"granted at the prompt", Status::notDetermined, Status::authorized, std::nullopt, 1},
      {"refused at the prompt", Status::notDetermined, Status::denied, Kind::unauthorized, 1},
      {"never answered", Status::notDetermined, std::nullopt, Kind::authorizationUnanswered, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scheduled = 0;
    int prompts = 0;
    std::function<void(Status)> pending;
    auto t = transcriber();
    // An override would skip the permission and the probes, so it is removed here.
    t.prepareOverride.reset();
    t.authorizationLimit = 7;  // the message still says 120
    t.preflightProbes = SpeechTranscriber::PreflightProbes{[] { return true; }, [] { return true; }};
    t.authorizationTransport = SpeechTranscriber::AuthorizationTransport{
        [&] { return c.current; }, [&](std::function<void(Status)> completion) {
          ++prompts;
          pending = std::move(completion);
        }};
    // The transcriber is passed as a parameter, which the coroutine keeps in its own frame. A
    // capture would live in the temporary lambda, which is gone by the time the task resumes after
    // the prompt.
    run([](SpeechTranscriber t) -> platform::Task<std::vector<CaptionWord>> {
      co_await t.prepare();
      co_return std::vector<CaptionWord>{};
    }(t));
    EXPECT_EQ(prompts, c.prompts);
    if (c.current != Status::notDetermined) {
      EXPECT_EQ(scheduled, 0) << "no timer without a prompt";
    }
    if (c.answer) pending(*c.answer);
    // 6.99 s and then 0.01 s bring the clock to the limit of 7 s, so the unanswered case is seen
    // on both sides of it.
    actor.advance(seconds(6.99));
    if (!c.answer && c.prompts) {
      EXPECT_FALSE(outcome) << "still waiting before the limit";
    }
    actor.advance(seconds(0.01));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(failure(), c.expected);
    if (c.expected == Kind::authorizationUnanswered) {
      EXPECT_NE(TranscribeError(Kind::authorizationUnanswered).userMessage().find("120 seconds"), std::string::npos);
      pending(Status::authorized);  // a late answer changes nothing
      actor.runUntilIdle();
      EXPECT_EQ(failure(), Kind::authorizationUnanswered);
    }
  }
}

TEST_F(TranscriberFixture, PreflightRefusesInOrderAndAnOverrideSkipsIt) {
  struct Case {
    Status status;
    bool available, onDevice;
    std::optional<Kind> expected;
  };
  // The rows with several refusals at once fix the order: permission comes first, then
  // availability, then on-device support.
  for (const auto& c : std::vector<Case>{{Status::authorized, true, true, std::nullopt},
                                         {Status::notDetermined, false, false, Kind::unauthorized},
                                         {Status::denied, true, true, Kind::unauthorized},
                                         {Status::authorized, false, false, Kind::unavailable},
                                         {Status::authorized, true, false, Kind::onDeviceUnsupported}}) {
    std::optional<Kind> got;
    try {
      SpeechTranscriber::evaluatePreflight(c.status, c.available, c.onDevice);
    } catch (const TranscribeError& e) {
      got = e.kind();
    }
    EXPECT_EQ(got, c.expected);
  }

  // With its own preparation neither the permission nor the probes are consulted.
  int consulted = 0;
  auto t = transcriber();
  t.prepareOverride = [&]() -> platform::Task<void> {
    ++consulted;
    co_return;
  };
  // The comma operator counts the call and then gives a refusing answer, so consulting a probe
  // would show in the count and also stop the run. The one count expected is the override's own.
  t.preflightProbes = SpeechTranscriber::PreflightProbes{[&] { return ++consulted, false; }, [] { return false; }};
  t.authorizationTransport = SpeechTranscriber::AuthorizationTransport{
      [&] { return ++consulted, Status::denied; }, [](std::function<void(Status)>) {}};
  run(t.transcribe("speech.wav"));
  EXPECT_EQ(consulted, 1);
  EXPECT_EQ(starts, 1);
}

TEST_F(TranscriberFixture, WatchdogsEndARunThatStopsProgressingOrNeverFinishes) {
  // Limits other than the standard ones; the messages still give the standard numbers.
  constexpr double idle = 10, max = 45;
  {
    SCOPED_TRACE("silence");
    run(transcriber(idle, max).transcribe("a.wav"));
    EXPECT_EQ(armed, 1);
    actor.advance(seconds(idle - 0.01));
    EXPECT_FALSE(outcome);
    actor.advance(seconds(0.01));
    EXPECT_EQ(failure(), Kind::idleTimeout);
    EXPECT_EQ(handle->cancels, 1) << "the recognition is cancelled before the error";
  }
  {
    SCOPED_TRACE("a partial just before the idle limit");
    handle = std::make_shared<CountingHandle>();
    run(transcriber(idle, max).transcribe("a.wav"));
    actor.advance(seconds(idle - 0.5));
    handler(Event::makePartial());
    // The partial came at 9.5 s, which moves the deadline to 19.5 s. This step ends at 19.49 s and
    // the next one reaches it.
    actor.advance(seconds(idle - 0.01));
    EXPECT_FALSE(outcome) << "the deadline moved to the partial plus the limit";
    actor.advance(seconds(0.01));
    EXPECT_EQ(failure(), Kind::idleTimeout);
  }
  {
    SCOPED_TRACE("partials that never end");
    handle = std::make_shared<CountingHandle>();
    run(transcriber(idle, max).transcribe("a.wav"));
    // Runs eight times, with `at` from 0 to 35, and leaves the clock at 40 s. The last partial
    // puts the idle deadline at 50 s, so the hard limit at 45 s is the one that fires.
    for (double at = 0; at + 5 < max; at += 5) {
      actor.advance(seconds(5));
      ASSERT_FALSE(outcome) << at;
      handler(Event::makePartial());
    }
    actor.advance(seconds(max - 40));  // 45 s after start()
    EXPECT_EQ(failure(), Kind::hardTimeout);
    EXPECT_EQ(handle->cancels, 1);
    handler(Event::makeFinalWords({word("late", 1)}));  // after the end: ignored
    actor.runUntilIdle();
    EXPECT_EQ(failure(), Kind::hardTimeout);
  }
  EXPECT_NE(TranscribeError(Kind::idleTimeout).userMessage().find("30s"), std::string::npos);
  EXPECT_NE(TranscribeError(Kind::hardTimeout).userMessage().find("300-second"), std::string::npos);
}

TEST_F(TranscriberFixture, TheFirstResultDecidesTheRun) {
  struct Case {
    const char* name;
    Event event;
    std::optional<Kind> expected;
  };
  const std::vector<Case> cases = {
      {"final words", Event::makeFinalWords({word("hello", 0.5), word("world", 1)}), std::nullopt},
      {"an empty final", Event::makeFinalWords({}), Kind::noResult},
      {"the recogniser's own error", Event::makeFailure(std::make_exception_ptr(std::runtime_error("boom"))),
       Kind::recognitionFailed},
      {"a refusal passed on", Event::makeFailure(std::make_exception_ptr(TranscribeError(Kind::unavailable))),
       Kind::unavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle = std::make_shared<CountingHandle>();
    run(transcriber().transcribe("a.wav"));
    handler(c.event);
    // Sent before the actor gets a turn, so the first event must win on arrival, not on delivery.
    // No case expects a hard timeout, so this one would be noticed if it got through.
    handler(Event::makeFailure(std::make_exception_ptr(TranscribeError(Kind::hardTimeout))));  // ignored
    actor.runUntilIdle();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(failure(), c.expected);
    if (!c.expected) {
      EXPECT_EQ(outcome->value().size(), 2u);
    }
    EXPECT_EQ(handle->cancels, 0) << "a delivered result drops the task without cancelling it";
    // 400 s is past both default limits, 30 and 300, so a watchdog left behind would have fired
    // and cancelled the handle.
    actor.advance(seconds(400));  // the watchdogs ended with the run
    EXPECT_EQ(failure(), c.expected);
    EXPECT_EQ(handle->cancels, 0);
  }

  // Whitespace-only segments make no words; times are clamped.
  platform::SpeechRecognitionResult result{true, {{" \n", 1, 1}, {" hi ", -0.4, 0.01}, {"there", 2, 0.5}}};
  const auto words = SpeechTranscriber::words(result);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "hi");
  EXPECT_EQ(words[0].start, CodableCMTime(0, 600));
  // 0.01 s would be 6/600, but a word gets at least 30/600, which is 0.05 s. The negative start
  // above becomes 0.
  EXPECT_EQ(words[0].duration, CodableCMTime(30, 600));
  EXPECT_EQ(words[1].start, CodableCMTime(1200, 600));
  EXPECT_EQ(words[1].duration, CodableCMTime(300, 600));
}

TEST_F(TranscriberFixture, CancellationStopsTheRecognitionAndSurfacesAsCancellation) {
  const auto isCancellation = [&] { return outcome && outcome->isCancelled(); };
  {
    SCOPED_TRACE("during recognition");
    run(transcriber().transcribe("a.wav"));
    ASSERT_EQ(starts, 1);
    token.cancel();
    actor.runUntilIdle();
    EXPECT_TRUE(isCancellation());
    EXPECT_EQ(handle->cancels, 1);
    // A recogniser may report an error because it was cancelled; that must not turn the
    // cancellation into a failure.
    handler(Event::makeFailure(std::make_exception_ptr(std::runtime_error("cancelled"))));  // ignored
    actor.runUntilIdle();
    EXPECT_TRUE(isCancellation());
  }
  {
    SCOPED_TRACE("while the permission prompt is open");
    token = platform::CancellationToken();
    starts = 0;
    std::function<void(Status)> pending;
    auto t = transcriber();
    t.prepareOverride.reset();
    t.preflightProbes = SpeechTranscriber::PreflightProbes{[] { return true; }, [] { return true; }};
    t.authorizationTransport = SpeechTranscriber::AuthorizationTransport{
        [] { return Status::notDetermined; }, [&](std::function<void(Status)> c) { pending = std::move(c); }};
    run(t.transcribe("a.wav"));
    token.cancel();
    actor.runUntilIdle();
    EXPECT_FALSE(outcome) << "the prompt is still awaited";
    // Permission is granted, yet the run ends as cancelled: the cancellation is noticed once the
    // answer ends the wait, before a recognition starts.
    pending(Status::authorized);
    actor.runUntilIdle();
    EXPECT_TRUE(isCancellation());
    EXPECT_EQ(starts, 0) << "no recognition after a cancellation";
  }
  {
    SCOPED_TRACE("a starter that fails at once");
    token = platform::CancellationToken();
    handle = std::make_shared<CountingHandle>();
    // The counters still hold the timers of the earlier blocks, so they are cleared to make the
    // zeros below meaningful.
    armed = 0;
    scheduled = 0;
    startsWith = Event::makeFailure(std::make_exception_ptr(TranscribeError(Kind::unavailable)));
    run(transcriber().transcribe("a.wav"));
    EXPECT_EQ(failure(), Kind::unavailable);
    EXPECT_EQ(handle->cancels, 1) << "its handle is cancelled as it arrives";
    EXPECT_EQ(armed, 0) << "no watchdog for a run that already ended";
    EXPECT_EQ(scheduled, 0);
  }
}

TEST(SpeechStarters, ThePolicyGateNeverStartsARecognitionOffTheDevice) {
  struct Case {
    bool available, onDevice;
    std::optional<Kind> refusal;
  };
  for (const auto& c : std::vector<Case>{{true, true, std::nullopt},
                                         {false, true, Kind::unavailable},
                                         {true, false, Kind::onDeviceUnsupported},
                                         {false, false, Kind::unavailable}}) {
    std::optional<bool> requiredOnDevice;
    std::optional<Kind> refused;
    // The inner starter only records what it is asked for. It never runs for a refused case, so
    // `requiredOnDevice` stays empty there.
    const auto start = SpeechTranscriber::makePolicyGatedStarter(
        [&] { return c.onDevice; }, [&] { return c.available; },
        [&](const std::filesystem::path&, bool onDevice, SpeechTranscriber::EventHandler) {
          requiredOnDevice = onDevice;
          return std::make_shared<CountingHandle>();
        });
    // Only a refusal calls this handler, and it carries an error to rethrow; the inner starter
    // above sends no events.
    const auto handle = start("a.wav", [&](Event e) {
      try {
        std::rethrow_exception(e.error);
      } catch (const TranscribeError& error) {
        refused = error.kind();
      }
    });
    EXPECT_EQ(refused, c.refusal);
    EXPECT_EQ(requiredOnDevice.has_value(), !c.refusal);
    if (requiredOnDevice) {
      EXPECT_TRUE(*requiredOnDevice);
    }
    // A refused start still returns a handle, an EmptyHandle, while an allowed one passes on the
    // inner starter's.
    EXPECT_EQ(dynamic_cast<EmptyHandle*>(handle.get()) != nullptr, c.refusal.has_value());
  }
  platform::SpeechURLRecognitionRequest request{"a.wav"};
  SpeechTranscriber::configureOnDeviceURLRequest(request);
  EXPECT_TRUE(request.requiresOnDeviceRecognition);
  EXPECT_TRUE(request.shouldReportPartialResults);
}

TEST_F(TranscriberFixture, TheStandardTimerRunsOnTheMainActorsClock) {
  std::atomic<int> fired{0};
  // The two timers add 1 and 10, so the sum tells which of them ran. The first is cancelled at 1.5
  // s, before it is due at 2 s. The second's cancel function is thrown away, which must not stop
  // it from firing at 3 s.
  const auto cancelFirst = TranscriptionRunGuard::defaultSchedule(2, [&] { ++fired; });
  TranscriptionRunGuard::defaultSchedule(3, [&] { fired += 10; });
  actor.advance(seconds(1.5));
  cancelFirst();
  actor.advance(seconds(2));
  ASSERT_TRUE(actor.runUntil([&] { return fired.load() != 0; }));
  // Gives a late run of the cancelled timer the chance to show up before the sum is checked.
  test::settleBackgroundWork(actor);
  EXPECT_EQ(fired.load(), 10);
}

}  // namespace
}  // namespace tamrin
