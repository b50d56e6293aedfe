/*
 * Runs import canonicalization over a temporary store, with the stream copy and the transcode
 * replaced by counting stubs, so each test can tell a conversion from a file found by name. A
 * source goes through the service, which either hands it back or admits a job, tries the copy, and
 * on certain refusals turns to the transcode. The tests then compare the returned path, the
 * reported phases, the stub counters and the names left in the store. The later tests cover the
 * override hook, the worker thread, cancellation while waiting for admission and the reference
 * built by DefaultImportRemuxer.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>

#include "Engine/Remux/ImportRemuxService.h"
#include "Engine/Remux/ImportRemuxing.h"
#include "Platform/Crypto/SHA256.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using Bytes = ImportRemuxService::Bytes;
constexpr auto kBalanced = TranscodeToCFRRemux::Quality::balanced;
using Phase = ImportCanonicalizationPhase;
using Snapshot = ImportRemuxGate::Snapshot;
constexpr std::uint64_t GiB = 1ull << 30;

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the caller goes on to import it.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened reads as an empty string, so a missing artefact shows up as a text
// mismatch.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ImportRemuxServiceLimit, DefaultJobLimitBudgetsThreeSourcesAgainstHalfTheMemory) {
  struct Case {
    std::uint64_t memory;
    std::int64_t maxSource;
    int expected;
  };
  const std::int64_t twoGiB = ImportRemuxService::defaultMaxSourceBytes;
  // The expected values follow memory / 2 / (3 * bound), held between 1 and 4. With a 2 GiB bound,
  // 36 GiB gives 18 / 6 = 3, 8 GiB gives 4 / 6 = 0 and is raised to 1, and 64 GiB gives 5 and is
  // cut to 4. A bound of zero or less counts as one byte: 24 bytes give 12 / 3 = 4. In the last
  // two cases tripling the bound would overflow, and the answer has to be 1.
  for (const Case c : {Case{8 * GiB, twoGiB, 1}, Case{16 * GiB, twoGiB, 1}, Case{24 * GiB, twoGiB, 2},
                       Case{32 * GiB, twoGiB, 2}, Case{36 * GiB, twoGiB, 3}, Case{48 * GiB, twoGiB, 4},
                       Case{64 * GiB, twoGiB, 4}, Case{24, 0, 4}, Case{5, 0, 1}, Case{64 * GiB, -7, 4},
                       Case{64 * GiB, INT64_MAX, 1}, Case{64 * GiB, INT64_MAX / 3 + 1, 1}}) {
    EXPECT_EQ(ImportRemuxService::defaultMaxConcurrentRemuxes(c.memory, c.maxSource), c.expected)
        << c.memory << " bytes, bound " << c.maxSource;
  }
  // An explicit limit below 1 is raised to 1, as a service with no slots could not admit a job.
  EXPECT_EQ(ImportRemuxService(std::nullopt, 100, kBalanced, 0).maxConcurrentRemuxes(), 1);
  EXPECT_EQ(ImportRemuxService(std::nullopt, 100, kBalanced, -3).maxConcurrentRemuxes(), 1);
}

// A service over a temporary store whose stream copy is a recorder: "MP4:" plus the source.
struct ServiceFixture : ::testing::Test {
  // Member order matters here: the store path needs the temporary folder, and the service
  // initialiser reads the store path. Destruction runs the other way, so the service goes before
  // the stubs and counters its callbacks reach through this.
  test::TempDir temp{"tamrin-remux-service"};
  fs::path store = temp / "store";
  // Atomic because the increment happens inside a job on the worker queue while the test thread
  // reads the count.
  std::atomic<int> copies{0};
  std::function<Bytes(std::span<const std::uint8_t>)> copy = [](std::span<const std::uint8_t> source) {
    const std::string text = "MP4:" + std::string(source.begin(), source.end());
    return Bytes(text.begin(), text.end());
  };
  // The transcode of a routed refusal: gives nothing unless a test says otherwise.
  std::atomic<int> transcodes{0};
  ImportRemuxService::Transcode transcode = [](std::span<const std::uint8_t>, TranscodeToCFRRemux::Quality) {
    return std::optional<Bytes>();
  };
  std::unique_ptr<ImportRemuxService> service = make(1 << 20, 2);

  std::unique_ptr<ImportRemuxService> make(std::int64_t maxBytes, int limit,
                                           TranscodeToCFRRemux::Quality quality = kBalanced) {
    // The callbacks look up copy and transcode at call time, so a test may replace either after
    // the service is built. The counter goes up before the stub runs, which means a stub that
    // throws is still counted.
    return std::make_unique<ImportRemuxService>(
        store, maxBytes, quality, limit,
        [this](std::span<const std::uint8_t> s) {
          ++copies;
          return copy(s);
        },
        [this](std::span<const std::uint8_t> s, TranscodeToCFRRemux::Quality q) {
          ++transcodes;
          return transcode(s, q);
        });
  }

  struct Run {
    fs::path result;
    std::vector<Phase> phases;
  };
  // Blocks until the task ends and returns the path with the phases in reporting order. The
  // callback shares ownership of the vector and its mutex, so a copy of it that outlives this call
  // still writes to live storage.
  Run canonicalize(const fs::path& source) {
    auto phases = std::make_shared<std::vector<Phase>>();
    auto lock = std::make_shared<std::mutex>();
    const fs::path result = platform::syncWait(service->canonicalized(source, [phases, lock](Phase p) {
      std::lock_guard guard(*lock);
      phases->push_back(p);
    }));
    return {result, *phases};
  }
  // A store that was not created counts as empty. Sorting is needed because directory iteration
  // has no defined order.
  std::vector<std::string> storeNames() const {
    std::vector<std::string> names;
    if (!fs::exists(store)) return names;
    for (const auto& e : fs::directory_iterator(store)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Expected for any admitted job whose copy is enough, and also when the artefact is already there,
// since the lookup by name happens after admission.
const std::vector<Phase> kAdmitted = {Phase::waitingForWorker, Phase::remuxing};

TEST_F(ServiceFixture, ConvertsMatroskaOnceAndFindsTheArtefactByContent) {
  // The upper-case extension is deliberate: the check for a convertible container must ignore
  // case.
  writeText(temp / "x.MKV", "matroska bytes");
  const Run first = canonicalize(temp / "x.MKV");
  const std::string hash = platform::sha256Hex(std::string_view("matroska bytes"));
  // The name comes from the source's bytes and not from its path, which is what lets the renamed
  // copy further down find the same file.
  EXPECT_EQ(first.result, store / (hash + "-v9.mov"));
  EXPECT_TRUE(std::regex_match(first.result.filename().string(), std::regex("[0-9a-f]{64}-v9\\.mov")));
  EXPECT_EQ(first.phases, kAdmitted);
  EXPECT_EQ(readText(first.result), "MP4:matroska bytes");
  EXPECT_EQ(copies, 1);

  // Again: admitted, found by name, nothing converted.
  const Run again = canonicalize(temp / "x.MKV");
  EXPECT_EQ(again.result, first.result);
  EXPECT_EQ(again.phases, kAdmitted);
  EXPECT_EQ(copies, 1);

  // The same bytes under another name share the artefact; a .webm qualifies too.
  writeText(temp / "copy.webm", "matroska bytes");
  EXPECT_EQ(canonicalize(temp / "copy.webm").result, first.result);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(storeNames(), (std::vector<std::string>{first.result.filename().string()}));

  // Three requests handed out one artefact, so the set holds one name. The window is in seconds,
  // counted back from the given time.
  const auto issued = service->issuedArtifactNames(60, std::chrono::system_clock::now());
  EXPECT_EQ(issued, (std::set<std::string>{first.result.filename().string()}));
}

TEST_F(ServiceFixture, OtherContainersAndOversizedSourcesPassThroughUntouched) {
  // A bound of 10 bytes puts exact.mkv right on the limit, which is still converted, and over.mkv
  // one byte past it.
  service = make(10, 2);
  writeText(temp / "clip.mp4", "0123456789");
  writeText(temp / "exact.mkv", "0123456789");
  writeText(temp / "over.mkv", "0123456789A");
  struct Case {
    const char* name;
    bool converted;
  };
  for (const Case c : {Case{"clip.mp4", false}, Case{"over.mkv", false}, Case{"missing.mp4", false},
                       Case{"exact.mkv", true}}) {
    const Run run = canonicalize(temp / c.name);
    EXPECT_EQ(run.result != temp / c.name, c.converted) << c.name;
    // A source that passes through reports no phase at all, not even waitingForWorker.
    EXPECT_EQ(run.phases, c.converted ? kAdmitted : std::vector<Phase>{}) << c.name;
  }
  EXPECT_EQ(copies, 1);
}

TEST_F(ServiceFixture, RefusalsEmptyOutputAndUnreadableSourcesKeepTheSource) {
  writeText(temp / "refused.mkv", "no video track");
  writeText(temp / "routed.mkv", "vfr");
  writeText(temp / "empty-out.mkv", "gives nothing");
  writeText(temp / "empty.mkv", "");
  fs::create_directories(temp / "folder.mkv");
  // The stub tells the sources apart by length: "no video track" has 14 bytes and "vfr" has 3. The
  // 13 bytes of empty-out.mkv fall through to the empty result.
  copy = [](std::span<const std::uint8_t> s) -> Bytes {
    if (s.size() == 14) throw RemuxError(RemuxError::Case::noVideoTrack);
    if (s.size() == 3) throw RemuxError(RemuxError::Case::variableFrameRate);  // a transcode route
    return {};
  };
  for (const char* name : {"refused.mkv", "routed.mkv", "empty-out.mkv", "empty.mkv", "folder.mkv", "gone.mkv"}) {
    const Run run = canonicalize(temp / name);
    EXPECT_EQ(run.result, temp / name) << name;
  }
  // Refused, routed and empty-out reach the copy. The empty file, the folder and the missing path
  // are turned away before it.
  EXPECT_EQ(copies, 3);
  EXPECT_EQ(transcodes, 1) << "the routed refusal was transcoded, to nothing";
  EXPECT_EQ(storeNames(), std::vector<std::string>{}) << "nothing left in the store";
  // Returning the source must not record an issued name, however wide the window.
  EXPECT_TRUE(service->issuedArtifactNames(1e9, std::chrono::system_clock::now()).empty());
}

// Each routed refusal names its artefact by route and quality and reports its phase once; a
// second request runs the copy again, finds the transcode by name and transcodes nothing.
TEST_F(ServiceFixture, RoutedRefusalsAreTranscodedOnceUnderTheirRouteAndQuality) {
  using C = RemuxError::Case;
  struct Case {
    C refusal;
    TranscodeToCFRRemux::Quality quality;
    // The variable frame rate route has no tag of its own, only the quality: "-bal". The other
    // routes put theirs directly before it, as in "-vp9" + "bal".
    const char* suffix;  // after "<hash>-v9"; empty: not transcoded
    // Empty for refusals that are not transcoded, and also for the geometry route, which does
    // transcode but reports no conversion phase.
    std::optional<Phase> phase;
  };
  const std::vector<Case> cases = {
      {C::variableFrameRate, kBalanced, "-bal.mov", Phase::convertingVariableFrameRate},
      {C::variableFrameRate, TranscodeToCFRRemux::Quality::visuallyLossless, "-vl.mov", Phase::convertingVariableFrameRate},
      {C::variableFrameRate, TranscodeToCFRRemux::Quality::compact, "-cmp.mov", Phase::convertingVariableFrameRate},
      {C::unsupportedVideoCodec, kBalanced, "-vp9bal.mov", Phase::convertingUnsupportedCodec},
      {C::unsupportedAudioCodec, kBalanced, "-audiobal.mov", Phase::convertingUnsupportedCodec},
      {C::aacRequiresDecodeReencode, TranscodeToCFRRemux::Quality::compact, "-aac-reencodecmp.mov",
       Phase::convertingUnsupportedCodec},
      {C::hdrNotSupported, kBalanced, "-hdrbal.mov", Phase::convertingHDRToSDR},
      {C::displayGeometryRequiresTranscode, kBalanced, "-geometrybal.mov", std::nullopt},
      {C::rangeRequiresTranscode, kBalanced, "-rangebal.mov", Phase::convertingUnsupportedCodec},
      {C::noVideoTrack, kBalanced, "", std::nullopt},
      {C::missingCodecPrivate, kBalanced, "", std::nullopt},
      {C::invalidAACConfiguration, kBalanced, "", std::nullopt},
  };
  // The output carries the quality tag, so reading the artefact back proves which quality reached
  // the transcoder, not just which one went into the file name.
  transcode = [](std::span<const std::uint8_t> s, TranscodeToCFRRemux::Quality q) {
    const std::string text = "HEVC:" + std::string(TranscodeToCFRRemux::keyTag(q)) + ":" + std::string(s.begin(), s.end());
    return std::optional<Bytes>(Bytes(text.begin(), text.end()));
  };
  for (const Case& c : cases) {
    // The name serves as the file's content too, so each combination of refusal and quality has
    // its own hash.
    const std::string name = std::string(RemuxError::caseName(c.refusal)) + std::string(TranscodeToCFRRemux::keyTag(c.quality));
    // Clearing the store and replacing the service keeps an artefact or issued name of the
    // previous case from satisfying this one.
    fs::remove_all(store);
    service = make(1 << 20, 2, c.quality);
    transcodes = 0;
    writeText(temp / (name + ".mkv"), name);
    // Three refusals are thrown through factories because they carry a detail, a codec identifier
    // or a reason. The rest need nothing beyond the case.
    copy = [refusal = c.refusal](std::span<const std::uint8_t>) -> Bytes {
      if (refusal == C::unsupportedVideoCodec) throw RemuxError::unsupportedVideoCodec("V_VP9");
      if (refusal == C::unsupportedAudioCodec) throw RemuxError::unsupportedAudioCodec("A_OPUS");
      if (refusal == C::aacRequiresDecodeReencode) throw RemuxError::aacRequiresDecodeReencode(AACTranscodeReason::activeSBR());
      throw RemuxError(refusal);
    };
    const Run first = canonicalize(temp / (name + ".mkv"));
    const std::string hash = platform::sha256Hex(std::string_view(name));
    // An empty suffix marks a refusal without a route: the source comes back after the two
    // admission phases and the transcoder is not called.
    if (*c.suffix == 0) {
      EXPECT_EQ(first.result, temp / (name + ".mkv")) << name;
      EXPECT_EQ(first.phases, kAdmitted) << name;
      EXPECT_EQ(transcodes, 0) << name;
      EXPECT_EQ(storeNames(), std::vector<std::string>{}) << name;
      continue;
    }
    std::vector<Phase> phases = kAdmitted;
    if (c.phase) phases.push_back(*c.phase);
    EXPECT_EQ(first.result, store / (hash + "-v9" + c.suffix)) << name;
    EXPECT_EQ(first.phases, phases) << name;
    EXPECT_EQ(readText(first.result), "HEVC:" + std::string(TranscodeToCFRRemux::keyTag(c.quality)) + ":" + name);
    // The copy has to refuse again before the route, and with it the artefact's name, is known.
    // Only then is the finished transcode found, so the counter stays at 1 over both runs.
    const Run again = canonicalize(temp / (name + ".mkv"));
    EXPECT_EQ(again.result, first.result) << name;
    EXPECT_EQ(again.phases, kAdmitted) << name << ": no conversion phase the second time";
    EXPECT_EQ(transcodes, 1) << name;
    EXPECT_EQ(storeNames(), std::vector<std::string>{first.result.filename().string()}) << name;
    EXPECT_TRUE(service->issuedArtifactNames(60, std::chrono::system_clock::now()).contains(first.result.filename().string()));
  }
}

TEST_F(ServiceFixture, ATranscodeThatGivesNothingOrEmptyBytesKeepsTheSourceAndLeavesNoFile) {
  writeText(temp / "vfr.mkv", "vfr source");
  copy = [](std::span<const std::uint8_t>) -> Bytes { throw RemuxError(RemuxError::Case::variableFrameRate); };
  // No value and an engaged but empty vector must both count as failure. Publishing the second
  // would leave a zero-length artefact in the store.
  for (const std::optional<Bytes>& answer : {std::optional<Bytes>(), std::optional<Bytes>(Bytes{})}) {
    transcode = [answer](std::span<const std::uint8_t>, TranscodeToCFRRemux::Quality) { return answer; };
    const Run run = canonicalize(temp / "vfr.mkv");
    EXPECT_EQ(run.result, temp / "vfr.mkv");
    // The conversion phase is reported before the transcode's outcome is known, so it appears even
    // though nothing comes of it.
    EXPECT_EQ(run.phases, (std::vector<Phase>{Phase::waitingForWorker, Phase::remuxing, Phase::convertingVariableFrameRate}));
    EXPECT_EQ(storeNames(), std::vector<std::string>{});
  }
  // A failed transcode is not remembered: the second request for the same source calls the
  // transcoder again.
  EXPECT_EQ(transcodes, 2);
}

TEST_F(ServiceFixture, OverrideHookDecidesTheJob) {
  writeText(temp / "a.mkv", "a");
  service->setRemuxJobOverride([](const fs::path&) { return ImportRemuxService::RemuxJobVerdict::handled(std::nullopt); });
  EXPECT_EQ(canonicalize(temp / "a.mkv").result, temp / "a.mkv");
  // The path is handed out as given, although it lies outside the store and no such file exists.
  // Its file name is recorded as issued like that of a real artefact.
  service->setRemuxJobOverride([&](const fs::path&) { return ImportRemuxService::RemuxJobVerdict::handled(temp / "made.mov"); });
  const Run handled = canonicalize(temp / "a.mkv");
  EXPECT_EQ(handled.result, temp / "made.mov");
  EXPECT_EQ(handled.phases, kAdmitted);
  EXPECT_TRUE(service->issuedArtifactNames(60, std::chrono::system_clock::now()).contains("made.mov"));
  service->setRemuxJobOverride([](const fs::path&) { return ImportRemuxService::RemuxJobVerdict::runReal(); });
  EXPECT_EQ(canonicalize(temp / "a.mkv").result.parent_path(), store);
  // Of the three requests, the one answered with runReal is the one that reaches the copy.
  EXPECT_EQ(copies, 1);
}

TEST_F(ServiceFixture, JobsRunOnTheLabelledWorkerQueue) {
  EXPECT_EQ(ImportRemuxService::queueLabel, "com.velka.tamrin.import.remux");
  EXPECT_EQ(service->workerQueue().label(), ImportRemuxService::queueLabel);
  writeText(temp / "a.mkv", "a");
  std::string threadName;
  service->setRemuxJobOverride([&](const fs::path&) {
    // Sixteen bytes hold the 15 characters and terminator that Linux allows for a thread name. The
    // last 15 characters of the label are "in.import.remux".
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    threadName = name;
    return ImportRemuxService::RemuxJobVerdict::handled(std::nullopt);
  });
  canonicalize(temp / "a.mkv");
  EXPECT_EQ(threadName, "in.import.remux") << "the label's end, as far as a thread name holds";
}

// The source is taken by value so that the coroutine frame owns it after the caller's temporary is
// gone. The service and the promise are references and must outlive the detached task, which the
// test ensures by waiting on each future.
platform::Task<void> canonicalizeInto(ImportRemuxService& service, fs::path source, std::promise<fs::path>& out) {
  out.set_value(co_await service.canonicalized(source));
}

// Limit 1: the first job is held inside the override hook; the second waits for admission, is
// cancelled there and gets its source back; the third is admitted normally once the first ends.
TEST_F(ServiceFixture, ACancelledWaiterGetsTheSourceAndLeavesNoLease) {
  service = make(1 << 20, 1);
  std::vector<Snapshot> reported;
  std::mutex reportedLock;
  auto subscription = service->observeQueueState([&](const Snapshot& s) {
    std::lock_guard guard(reportedLock);
    reported.push_back(s);
  });
  writeText(temp / "a.mkv", "a");
  writeText(temp / "b.mkv", "b");
  std::promise<void> entered, proceed;
  auto proceedF = proceed.get_future().share();
  // Only the first job to arrive stops here; later ones run straight through. The flag sits behind
  // a shared pointer because an atomic cannot be copied and would make the lambda uncopyable as
  // well.
  service->setRemuxJobOverride([&, first = std::make_shared<std::atomic<bool>>(true)](const fs::path& s) {
    if (first->exchange(false)) {
      entered.set_value();
      proceedF.wait();
    }
    (void)s;
    return ImportRemuxService::RemuxJobVerdict::runReal();
  });

  std::promise<fs::path> firstResult, cancelledResult;
  platform::detach(canonicalizeInto(*service, temp / "a.mkv", firstResult));
  // Once this returns, the first job occupies the only slot, so the second is certain to wait.
  entered.get_future().wait();

  platform::CancellationToken token;
  platform::detach(canonicalizeInto(*service, temp / "b.mkv", cancelledResult).withCancellation(token));
  // Nothing waits between the detach and this check, so the second request must already be counted
  // when detach returns. Compared with the first job alone, the second and fourth numbers go from
  // 0 to 1.
  EXPECT_EQ(service->queueSnapshot(), (Snapshot{1, 1, 1, 1}));
  EXPECT_FALSE(service->acquireDestructionLease());
  token.cancel();
  // The first job is still held at this point, so a cancelled waiter has to finish without waiting
  // for the slot to come free.
  EXPECT_EQ(cancelledResult.get_future().get(), temp / "b.mkv");

  proceed.set_value();
  EXPECT_EQ(firstResult.get_future().get().parent_path(), store);
  EXPECT_EQ(canonicalize(temp / "b.mkv").result.parent_path(), store) << "the next job is admitted normally";
  EXPECT_EQ(service->queueSnapshot(), Snapshot::idle());
  // The lease was refused while jobs were outstanding. Getting it now shows that the cancelled
  // waiter left no count behind, and it is given back at once.
  EXPECT_TRUE(service->acquireDestructionLease());
  service->releaseDestructionLease();

  std::lock_guard guard(reportedLock);
  // An assertion that stops the test, because the checks below index the first four entries.
  // Snapshots reported after those are not checked.
  ASSERT_GE(reported.size(), 4u);
  EXPECT_EQ(reported.front(), Snapshot::idle()) << "a subscriber gets the current snapshot at once";
  EXPECT_EQ(reported[1], (Snapshot{1, 0, 1, 0}));
  EXPECT_EQ(reported[2], (Snapshot{1, 1, 1, 1}));
  EXPECT_EQ(reported[3], (Snapshot{1, 0, 1, 0})) << "the cancelled waiter left";
}

TEST_F(ServiceFixture, DefaultRemuxerShowsTheChosenNameAndPointsAtTheArtefact) {
  writeText(temp / "Holiday.mkv", "holiday");
  writeText(temp / "Plain.mp4", "plain");
  DefaultImportRemuxer remuxer(*service);
  // A plain vector captured by reference is enough here, as syncWait keeps this frame alive until
  // the task has ended.
  std::vector<Phase> phases;
  const MediaReference converted =
      platform::syncWait(remuxer.canonicalized(temp / "Holiday.mkv", [&](Phase p) { phases.push_back(p); }));
  EXPECT_EQ(fs::path(converted.lastKnownPath).parent_path(), store);
  // The artefact's own name is a hash, so the name the user picked has to travel separately.
  EXPECT_EQ(converted.displayName, "Holiday.mkv");
  EXPECT_TRUE(converted.bookmark.has_value());
  EXPECT_EQ(converted.resolve(), fs::path(converted.lastKnownPath));
  EXPECT_EQ(phases, kAdmitted);

  const MediaReference plain = platform::syncWait(remuxer.canonicalized(temp / "Plain.mp4"));
  EXPECT_EQ(plain.lastKnownPath, (temp / "Plain.mp4").string());
  EXPECT_FALSE(plain.displayName.has_value()) << "the file's own name is not stored twice";
}

}  // namespace
}  // namespace tamrin
