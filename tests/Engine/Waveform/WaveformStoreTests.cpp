/*
 * Drives a WaveformStore from a hand-pumped main actor with extractions that stay suspended until
 * a test ends them, so the states between request and result can be checked one by one. A request
 * passes through the fixture to the store, and the extraction it starts parks itself in a map
 * keyed by path. Ending it there resumes the coroutine, and pumping the actor afterwards lets the
 * store settle. The last two tests leave the script aside and run the default extractor on tones
 * that the sox command line tool writes.
 */
#include "Engine/Waveform/WaveformStore.h"

#include "Engine/Document/VideoClip.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <map>
#include <stdexcept>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::Task;
using Policy = WaveformStore::FetchPolicy;

// Extractions that end when the test says so, with an envelope or a failure.
struct ScriptedExtractions {
  // One suspended extraction. The result pointer leads into the awaiter held by the suspended
  // coroutine, so it must be written before the handle is resumed and not touched afterwards.
  struct Running {
    std::coroutine_handle<> handle;
    std::optional<WaveformEnvelope>* result = nullptr;
  };
  // Each list is in start order, with the oldest extraction at the front.
  std::map<std::string, std::vector<Running>> running;
  // Counts starts, not completions, so a retry after a failure shows up as a second call.
  std::map<std::string, int> calls;

  // Suspends unconditionally and publishes the address of its own result slot, so it must stay
  // where it is until it is resumed. A slot still empty on resumption stands for a failure.
  class Wait {
   public:
    Wait(ScriptedExtractions* owner, std::string path) : owner_(owner), path_(std::move(path)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { owner_->running[path_].push_back({handle, &result_}); }
    std::optional<WaveformEnvelope> await_resume() { return std::move(result_); }

   private:
    ScriptedExtractions* owner_;
    std::string path_;
    std::optional<WaveformEnvelope> result_;
  };

  // Static with its arguments by value, so the coroutine frame owns the path and depends on
  // neither the calling lambda nor its temporary string.
  static Task<WaveformEnvelope> extract(ScriptedExtractions* owner, std::string path) {
    ++owner->calls[path];
    Wait waiting(owner, path);
    auto result = co_await waiting;
    if (!result) throw std::runtime_error("unreadable source");
    co_return *result;
  }
  WaveformStore::Extractor extractor() {
    return [this](fs::path url) { return extract(this, url.string()); };
  }
  // Ends the oldest running extraction of the path.
  void finish(const std::string& path, std::optional<WaveformEnvelope> result) {
    // Needs an extraction of this path that is still running: a path that was never started makes
    // at() throw, and an emptied list has no front.
    auto& list = running.at(path);
    const auto next = list.front();
    // The entry is copied out and erased before the resume, because the resumed code may start the
    // same path again and append to this very list.
    list.erase(list.begin());
    *next.result = std::move(result);
    next.handle.resume();
  }
  std::size_t runningCount() const {
    std::size_t count = 0;
    for (const auto& [path, list] : running) count += list.size();
    return count;
  }
};

// A single chosen peak lets a test recognise by value which extraction an envelope came from.
WaveformEnvelope envelopeOf(float peak) { return WaveformEnvelope({peak}, platform::CMTimeMake(1, 1), platform::kCMTimeZero); }

struct StoreFixture : ::testing::Test {
  // Members are destroyed in reverse order, so the store goes first, while the actor and the
  // script it was given still exist.
  platform::ManualMainActor main;
  ScriptedExtractions scripted;
  std::unique_ptr<WaveformStore> store = std::make_unique<WaveformStore>(main);
  std::map<std::string, int> resolves;

  void SetUp() override { store->setExtractor(scripted.extractor()); }

  // Asks, without letting the main actor run.
  std::optional<WaveformEnvelope> askNow(const std::string& path, Policy policy) {
    // The resolver holds its own copy of the path, so it can still be called after this function
    // has returned.
    return store->envelope(path, policy, [this, path]() -> std::optional<fs::path> {
      ++resolves[path];
      return fs::path(path);
    });
  }
  // Returns the answer given at the moment of asking. Pumping the actor afterwards cannot change
  // it, so a request that has to start an extraction yields nothing here.
  std::optional<WaveformEnvelope> ask(const std::string& path, Policy policy) {
    auto result = askNow(path, policy);
    main.runUntilIdle();
    return result;
  }
  // Runs the store's gate commands as a detached task until the actor is idle, so that the effects
  // of an earlier cancelPrefetches can be checked on the next line.
  void drainCommands() {
    platform::detach(store->drainGateCommands());
    main.runUntilIdle();
  }
};

TEST_F(StoreFixture, CachedEnvelopesAnswerEveryPolicyAndCachedOnlyNeverStartsAnything) {
  EXPECT_FALSE(ask("/m/a.wav", Policy::cachedOnly()));
  EXPECT_EQ(resolves["/m/a.wav"], 0);
  int changes = 0;
  auto subscription = store->subscribe([&](const WaveformStore::Cache&) { ++changes; });
  EXPECT_FALSE(ask("/m/a.wav", Policy::visible()));
  scripted.finish("/m/a.wav", envelopeOf(1));
  main.runUntilIdle();
  EXPECT_EQ(changes, 1);
  for (const auto& policy : {Policy::cachedOnly(), Policy::visible(), Policy::prefetch(), Policy::fetch(TaskPriority::high)}) {
    EXPECT_EQ(ask("/m/a.wav", policy), envelopeOf(1));
  }
  EXPECT_EQ(scripted.calls["/m/a.wav"], 1);
  EXPECT_EQ(store->inFlightCount(), 0u);
  // An empty path is refused even under the visible policy and leaves no task behind.
  EXPECT_FALSE(ask("", Policy::visible()));
  EXPECT_EQ(store->inFlightCount(), 0u);
}

TEST_F(StoreFixture, RepeatedVisibleRequestsShareOneTaskAndResolveOnceForTheWant) {
  // The first request starts the extraction, the second records a want, and the third finds the
  // want in place and does not resolve again.
  ask("/m/a.wav", Policy::visible());
  ask("/m/a.wav", Policy::visible());
  ask("/m/a.wav", Policy::visible());
  EXPECT_EQ(scripted.calls["/m/a.wav"], 1);
  EXPECT_EQ(resolves["/m/a.wav"], 2);  // the start, then the want once
  EXPECT_EQ(store->wantedVisibleCount(), 1u);
  scripted.finish("/m/a.wav", envelopeOf(0.5f));
  main.runUntilIdle();
  EXPECT_EQ(store->wantedVisibleCount(), 0u);
  EXPECT_EQ(scripted.calls["/m/a.wav"], 1);
}

TEST_F(StoreFixture, AVisibleRequestPromotesAPrefetchOutOfTheReachOfCancellation) {
  ask("/m/p.wav", Policy::prefetch());
  EXPECT_TRUE(store->isPrefetchTierInFlight("/m/p.wav"));
  ask("/m/p.wav", Policy::visible());
  EXPECT_FALSE(store->isPrefetchTierInFlight("/m/p.wav"));
  // An empty keep set spares no prefetch, so the path survives only because the visible request
  // moved it out of that tier.
  store->cancelPrefetches({});
  drainCommands();
  scripted.finish("/m/p.wav", envelopeOf(1));
  main.runUntilIdle();
  EXPECT_EQ(ask("/m/p.wav", Policy::cachedOnly()), envelopeOf(1));
}

TEST_F(StoreFixture, TwelveInFlightRefusePrefetchesWhileAVisibleRequestDisplacesTheNewestWaitingPrefetch) {
  // p0 to p2 take the three decode slots while p3 to p11 wait, which fills all twelve places.
  for (int i = 0; i < 12; ++i) ask("/m/p" + std::to_string(i), Policy::prefetch());
  EXPECT_EQ(store->inFlightCount(), 12u);
  EXPECT_EQ(scripted.runningCount(), 3u);  // the gate lets three decode
  EXPECT_FALSE(ask("/m/extra", Policy::prefetch()));
  // The refusal comes before the path is resolved, so a turned-away prefetch costs no lookup.
  EXPECT_EQ(resolves["/m/extra"], 0);
  EXPECT_EQ(store->inFlightCount(), 12u);

  // The extra request makes thirteen until the drain ends p11, the newest waiting prefetch, which
  // brings the count back to twelve.
  ask("/m/extra", Policy::visible());
  drainCommands();
  // The newest waiting prefetch was turned away and its task ended; the visible one waits.
  EXPECT_FALSE(store->inFlightPriority("/m/p11"));
  EXPECT_EQ(store->inFlightPriority("/m/extra"), TaskPriority::userInitiated);
  EXPECT_EQ(store->inFlightCount(), 12u);
  // The first freed slot goes to the visible request, ahead of older prefetches.
  scripted.finish("/m/p0", envelopeOf(1));
  main.runUntilIdle();
  EXPECT_EQ(scripted.calls["/m/extra"], 1);
  EXPECT_EQ(scripted.calls["/m/p3"], 0);
}

TEST_F(StoreFixture, AWithdrawnPrefetchWantedAsVisibleIsStartedAgainOnceUnlessTheKeepSetExcludesIt) {
  // Three visible requests occupy the gate, so the prefetches below are withdrawn while still
  // waiting and have not begun to extract.
  for (const auto* busy : {"/m/v0", "/m/v1", "/m/v2"}) ask(busy, Policy::visible());
  ask("/m/p.wav", Policy::prefetch());
  ask("/m/q.wav", Policy::prefetch());
  store->cancelPrefetches({});
  // Pumping the actor here would end the withdrawn task first, and the request would then be a
  // plain new start instead of a want.
  askNow("/m/p.wav", Policy::visible());  // before its task has ended: a want
  store->cancelPrefetches({"/m/p.wav"});
  drainCommands();
  // The withdrawn task ended; healing restarted it, visible tier at userInitiated.
  EXPECT_EQ(store->inFlightPriority("/m/p.wav"), TaskPriority::userInitiated);
  EXPECT_FALSE(store->isPrefetchTierInFlight("/m/p.wav"));
  EXPECT_FALSE(store->inFlightPriority("/m/q.wav"));
  EXPECT_EQ(store->wantedVisibleCount(), 0u);

  // The same, but the last keep set leaves the path out: the want is dropped.
  ask("/m/r.wav", Policy::prefetch());
  store->cancelPrefetches({"/m/p.wav"});
  askNow("/m/r.wav", Policy::visible());
  EXPECT_EQ(store->wantedVisibleCount(), 1u);
  drainCommands();
  EXPECT_FALSE(store->inFlightPriority("/m/r.wav"));
  EXPECT_EQ(store->wantedVisibleCount(), 0u);
  EXPECT_EQ(scripted.calls["/m/r.wav"], 0);
}

TEST_F(StoreFixture, ACancelledExtractionDropsItsEnvelopeAndReleasesItsSlot) {
  ask("/m/p.wav", Policy::prefetch());
  // The cancellation arrives while the extraction is running, so the script still has to end it
  // before its slot can come free.
  EXPECT_EQ(scripted.runningCount(), 1u);  // admitted and extracting
  store->cancelPrefetches({});
  drainCommands();
  scripted.finish("/m/p.wav", envelopeOf(1));
  main.runUntilIdle();
  EXPECT_FALSE(ask("/m/p.wav", Policy::cachedOnly()));
  EXPECT_EQ(store->inFlightCount(), 0u);
  EXPECT_EQ(store->decodeGate().running(), 0);
}

TEST_F(StoreFixture, AWantedPathThatFailsIsTriedTwiceInAll) {
  ask("/m/bad.wav", Policy::visible());
  // The second request records the want that earns one retry. The first failure uses it up, so the
  // second failure starts nothing more.
  ask("/m/bad.wav", Policy::visible());
  scripted.finish("/m/bad.wav", std::nullopt);
  main.runUntilIdle();
  EXPECT_EQ(scripted.calls["/m/bad.wav"], 2);
  scripted.finish("/m/bad.wav", std::nullopt);
  main.runUntilIdle();
  EXPECT_EQ(scripted.calls["/m/bad.wav"], 2);
  EXPECT_EQ(store->inFlightCount(), 0u);
  EXPECT_FALSE(ask("/m/bad.wav", Policy::cachedOnly()));
}

TEST_F(StoreFixture, AResetStartsANewEpochAndKeepsCacheAndRunningWork) {
  ask("/m/a.wav", Policy::visible());
  scripted.finish("/m/a.wav", envelopeOf(1));
  // Asking twice leaves b.wav both running and wanted. The reset drops the want but not the
  // running extraction, whose envelope still reaches the cache.
  ask("/m/b.wav", Policy::visible());
  ask("/m/b.wav", Policy::visible());
  store->resetRequestState();
  drainCommands();
  EXPECT_EQ(store->currentRequestEpoch(), 1u);
  EXPECT_EQ(store->wantedVisibleCount(), 0u);
  EXPECT_EQ(store->inFlightCount(), 1u);
  EXPECT_EQ(ask("/m/a.wav", Policy::cachedOnly()), envelopeOf(1));
  scripted.finish("/m/b.wav", envelopeOf(0.25f));
  main.runUntilIdle();
  bool drained = false;
  // The pointers are parameters rather than captures, because captures live in the lambda object
  // while parameters are copied into the coroutine frame.
  auto draining = [](WaveformStore* s, bool* done) -> Task<void> {
    auto waiting = s->drainInFlight();
    co_await waiting;
    *done = true;
  };
  platform::detach(draining(store.get(), &drained));
  main.runUntilIdle();
  EXPECT_TRUE(drained);
  EXPECT_EQ(ask("/m/b.wav", Policy::cachedOnly()), envelopeOf(0.25f));
}

TEST(WaveformStore, ExtractsARealFileOnTheMainActorThroughTheDefaultExtractor) {
  test::TempDir dir{"waveform-store"};
  const auto file = dir / "tone.wav";
  ASSERT_EQ(std::system(("sox -D -n -r 48000 -c 2 -b 16 '" + file.string() + "' synth 0.3 sine 220").c_str()), 0);
  platform::ManualMainActor main;
  WaveformStore store(main);
  const auto resolve = [&]() -> std::optional<fs::path> { return file; };
  EXPECT_FALSE(store.envelope(file.string(), Policy::visible(), resolve));
  ASSERT_TRUE(main.runUntil([&] { return store.inFlightCount() == 0; }));
  const auto envelope = store.envelope(file.string(), Policy::cachedOnly(), resolve);
  ASSERT_TRUE(envelope);
  // 0.3 s at 48000 Hz is 14400 frames, so each of the 600 peaks covers 24 frames here.
  EXPECT_EQ(envelope->peaks.size(), 600u);
  EXPECT_EQ(*std::max_element(envelope->peaks.begin(), envelope->peaks.end()), 1.0f);
}

TEST(WaveformStore, AClipsCachedEnvelopeIsReadInPlaceAndAnUncachedOneIsFetchedByItsPolicy) {
  test::TempDir dir{"waveform-store"};
  const auto file = dir / "tone.wav";
  ASSERT_EQ(std::system(("sox -D -n -r 48000 -c 1 -b 16 '" + file.string() + "' synth 0.3 sine 220").c_str()), 0);
  platform::ManualMainActor main;
  WaveformStore store(main);
  const VideoClip clip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero,
                       platform::CMTimeMake(1, 1), platform::kCMTimeZero);
  EXPECT_EQ(store.cachedEnvelope(clip, Policy::cachedOnly()), nullptr);
  EXPECT_EQ(store.inFlightCount(), 0u);
  EXPECT_EQ(store.cachedEnvelope(clip, Policy::visible()), nullptr);
  EXPECT_EQ(store.inFlightCount(), 1u);
  ASSERT_TRUE(main.runUntil([&] { return store.inFlightCount() == 0; }));
  const WaveformEnvelope* cached = store.cachedEnvelope(clip, Policy::cachedOnly());
  ASSERT_NE(cached, nullptr);
  // Comparing addresses rather than values shows that the cached envelope itself is handed out,
  // even under a policy that may fetch.
  EXPECT_EQ(store.cachedEnvelope(clip, Policy::visible()), cached);
  EXPECT_EQ(cached->peaks, store.envelope(clip, Policy::cachedOnly())->peaks);
}

}  // namespace
}  // namespace tamrin
