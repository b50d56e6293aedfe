/*
 * Drives the store's garbage collector through simulated days and checks what each sweep keeps,
 * moves or deletes. An unreferenced artefact is first noted as pending, goes to the Trash folder
 * after 14 days and is deleted 30 days later, with the dates kept in gc-state.json between sweeps.
 * The time is part of each request, so the tests jump forwards and backwards without waiting.
 * Later tests cover the barrier asked before a destructive step, sweeps that overlap, and the
 * gathering of names still in use, where a project that cannot be accounted for stops the sweep.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Engine/ManagedMedia/ManagedMediaGC.h"
#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"
#include "Engine/ManagedMedia/StoreFixture.h"
#include "Engine/History/RecentEntry.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/System/Bookmark.h"

namespace tamrin::test {
namespace {

using GC = ManagedMediaGC;
using Decision = GC::DestructionDecision;
using std::chrono::hours;
using std::chrono::seconds;
constexpr auto kDay = hours(24);

class CollectorTest : public ::testing::Test {
 protected:
  CollectorTest() : dir("gc"), store(dir / "RemuxedMedia"), gc(std::make_shared<GC>(store)) {
    fs::create_directories(store);
  }

  // An artefact whose dates lie well before every `now` the tests use.
  std::string artifact(const std::string& bytes, const fs::path& folder = {}) {
    const auto name = artifactFor(bytes);
    const auto file = (folder.empty() ? store : folder) / name;
    writeBytes(file, bytes);
    setModified(file, start - 10 * kDay);
    return name;
  }
  GC::Request request(Clock::time_point now, GC::Names referenced = {}) {
    GC::Request r;
    r.referencedArtifactNames = std::move(referenced);
    r.now = now;
    return r;
  }
  // A sweep gives an empty result when another one is running. These calls come one after the
  // other, so the result can be dereferenced.
  ManagedMediaGCSummary sweepAt(Clock::time_point now, GC::Names referenced = {}) {
    return *platform::syncWait(gc->sweep(request(now, std::move(referenced))));
  }
  // Reads the file instead of asking the collector, so the tests see what was really saved.
  GC::State state() const { return GC::loadState(store / "gc-state.json").state; }

  TempDir dir;
  fs::path store;
  std::shared_ptr<GC> gc;
  // Creation dates are real; every sweep happens well after them.
  const Clock::time_point start = std::chrono::floor<seconds>(Clock::now()) + 3 * kDay;
};

TEST(ManagedMediaGCPolicy, DefaultsAreADayTwoWeeksAndThirtyDays) {
  const auto policy = ManagedMediaGCPolicy::defaults();
  // All three are in seconds: 14 times 86400 is 1209600 and 30 times 86400 is 2592000. The
  // boundary checks below use the same figures.
  EXPECT_EQ(policy.freshFileProtection, 86400);
  EXPECT_EQ(policy.quarantineGrace, 1209600);
  EXPECT_EQ(policy.trashRetention, 2592000);
}

TEST_F(CollectorTest, AnUnreferencedArtifactGoesToTheTrashAfterTheGraceAndIsPurgedAfterTheRetention) {
  const auto name = artifact("unused");
  const auto kept = artifact("kept");
  // The first sweep can only take note. The grace runs from this moment, not from the file's own
  // date, which lies ten days earlier.
  EXPECT_EQ(sweepAt(start, {kept}).newlyPending, 1);
  EXPECT_EQ(state().pending.at(name), start);
  EXPECT_EQ(state().sweepLog, (std::vector<Clock::time_point>{start}));

  // Nothing changes 13 days on: nothing is written, the log stays.
  const auto written = fs::last_write_time(store / "gc-state.json");
  EXPECT_EQ(sweepAt(start + 13 * kDay, {kept}), (ManagedMediaGCSummary{2, 0, 0, 0, 0, 0, 0, 0, false}));
  EXPECT_EQ(fs::last_write_time(store / "gc-state.json"), written);

  // One second before the grace it stays; exactly at it, it moves.
  EXPECT_EQ(sweepAt(start + seconds(1209599), {kept}).quarantined, 0);
  const auto moved = sweepAt(start + seconds(1209600), {kept});
  EXPECT_EQ(moved.quarantined, 1);
  EXPECT_EQ(moved.quarantinedBytes, 6);
  EXPECT_TRUE(fs::exists(store / "Trash" / name));
  EXPECT_FALSE(fs::exists(store / name));
  const auto trashedAt = start + seconds(1209600);
  // The retention counts from the move, not from the first note, so the file is deleted on day 44
  // at the earliest: 14 plus 30.
  EXPECT_EQ(state().quarantined.at(name), trashedAt);

  EXPECT_EQ(sweepAt(trashedAt + seconds(2592000 - 1), {kept}).purged, 0);
  std::vector<std::string> staged;
  // A new collector with a hook takes over in mid-course. That works because the dates are in the
  // state file and not in the old object.
  gc = std::make_shared<GC>(store, ManagedMediaGCPolicy::defaults(),
                            GC::ArtifactOperationHooks{[&](const fs::path& folder, const std::string& n) {
                              staged.push_back(folder.filename().string() + "/" + n);
                            }});
  const auto purged = sweepAt(trashedAt + seconds(2592000), {kept});
  EXPECT_EQ(purged.purged, 1);
  EXPECT_EQ(purged.purgedBytes, 6);
  EXPECT_EQ(staged, (std::vector<std::string>{"Trash/" + name}));
  // The whole folder is listed, so a leftover under a changed name would show up too.
  EXPECT_EQ(namesIn(store / "Trash"), std::vector<std::string>{});
  EXPECT_TRUE(state().quarantined.empty());
  EXPECT_TRUE(fs::exists(store / kept));
}

TEST_F(CollectorTest, NeededAgainItIsClearedOrRestoredAndOnlyArtifactsAreEverTouched) {
  const auto pending = artifact("pending");
  const auto trashed = artifact("trashed");
  sweepAt(start);
  // Both are due on day 14. The one now referenced loses its pending note, and the other is moved.
  sweepAt(start + 14 * kDay, {pending});
  EXPECT_FALSE(state().pending.contains(pending));
  EXPECT_TRUE(fs::exists(store / "Trash" / trashed));

  // One day in the trash is within the retention, so a new reference brings the file back into the
  // store.
  const auto back = sweepAt(start + 15 * kDay, {trashed});
  EXPECT_EQ(back.restored, 1);
  EXPECT_TRUE(fs::exists(store / trashed));

  // Entries that are not artefacts, or not regular files, are never counted or moved.
  writeBytes(store / ("tmp-" + std::string(36, 'A') + ".mov"), "t");
  // This folder and the link below have valid artefact names, so only the check of the file type
  // keeps them out of the count.
  fs::create_directories(store / (std::string(64, 'b') + "-c1.mov"));
  fs::create_symlink(store / trashed, store / (std::string(64, 'c') + "-c1.mov"));
  writeBytes(store / ("." + std::string(64, 'd') + "-c1.mov"), "hidden");
  const auto summary = sweepAt(start + 60 * kDay, {pending, trashed});
  EXPECT_EQ(summary.scanned, 2);
  EXPECT_EQ(summary.newlyPending, 0);
  EXPECT_TRUE(state().pending.empty());
}

TEST_F(CollectorTest, AClockSetBackRestartsTheWaitInsteadOfShorteningIt) {
  const auto pending = artifact("pending");
  const auto trashed = artifact("trashed");
  sweepAt(start);
  sweepAt(start + 15 * kDay, {pending});  // the second goes to the trash
  ASSERT_TRUE(fs::exists(store / "Trash" / trashed));
  // The log now ends with days 15 and 16, both later than the time used next.
  sweepAt(start + 16 * kDay);  // the first is pending again
  // The clock now reads earlier than the newest log entries.
  const auto now = start + 14 * kDay;
  const auto summary = sweepAt(now);
  EXPECT_EQ(summary.newlyPending, 1);
  EXPECT_EQ(summary.quarantined, 0);
  EXPECT_EQ(summary.purged, 0);
  // Both dates are set to the new present, day 14. The pending file waits until day 28 and the
  // trashed one until day 44, and the log starts over with this sweep.
  EXPECT_EQ(state().pending.at(pending), now);
  EXPECT_EQ(state().quarantined.at(trashed), now);
  EXPECT_EQ(state().sweepLog, (std::vector<Clock::time_point>{now}));
}

TEST_F(CollectorTest, TheStateFileKeepsWhatItCanAndDropsWhatIsNotAnArtifact) {
  const auto file = store / "gc-state.json";
  const std::string D(64, 'd');
  // One bad key and one bad value among good entries: notes.txt is not an artefact name, and 5 is
  // not a date string. Each is dropped alone, and the rest of the file still loads.
  writeBytes(file, "{\"schemaVersion\": 7, \"pending\": {\"notes.txt\": \"2026-01-01T00:00:00Z\", \"" + D +
                       "-c1.mov\": \"2026-01-02T00:00:00Z\"}, \"quarantined\": {\"" + D +
                       "-c1.png\": 5}, \"sweepLog\": [\"2026-01-01T00:00:00Z\"]}");
  const auto loaded = GC::loadState(file);
  EXPECT_TRUE(loaded.droppedHostileKeys);
  EXPECT_EQ(loaded.state.schemaVersion, 7);
  EXPECT_EQ(loaded.state.pending.size(), 1u);
  EXPECT_TRUE(loaded.state.quarantined.empty());
  EXPECT_EQ(loaded.state.sweepLog.size(), 1u);

  GC::State many;
  // Writing and loading keep all 300 entries. The limit of 256 is applied by the sweep, as the
  // loop further down shows.
  for (int i = 0; i < 300; ++i) many.sweepLog.push_back(start + seconds(i));
  ASSERT_TRUE(GC::writeState(many, file));
  EXPECT_EQ(GC::loadState(file).state, many);
  const auto text = readBytes(file);
  EXPECT_LT(text.find("\"pending\""), text.find("\"quarantined\""));
  EXPECT_LT(text.find("\"schemaVersion\""), text.find("\"sweepLog\""));

  // After 300 sweeps that each changed something, the newest 256 remain.
  writeBytes(file, "{}");
  for (int i = 0; i < 300; ++i) {
    // A new artefact in each round gives the sweep something to record. A sweep that changes
    // nothing leaves the log as it is.
    artifact("a" + std::to_string(i));
    sweepAt(start + seconds(i));
  }
  const auto log = state().sweepLog;
  ASSERT_EQ(log.size(), 256u);
  // 300 minus 256 is 44, so entries 0 to 43 have fallen out.
  EXPECT_EQ(log.front(), start + seconds(44));
  EXPECT_EQ(log.back(), start + seconds(299));

  const std::vector<Clock::time_point> oldest{start};
  // The first argument is restarted when it lies after the second, when the log is empty, or when
  // it is older than the oldest log entry. The last call passes: its date equals the oldest entry
  // and lies a day before the second argument.
  EXPECT_TRUE(GC::needsReclock(start + seconds(1), start, oldest));
  EXPECT_TRUE(GC::needsReclock(start, start, {}));
  EXPECT_TRUE(GC::needsReclock(start - seconds(1), start + kDay, oldest));
  EXPECT_FALSE(GC::needsReclock(start, start + kDay, oldest));
}

TEST_F(CollectorTest, TheBarrierDecidesEachDestructiveStep) {
  const auto a = artifact("a");
  const auto b = artifact("b");
  sweepAt(start);
  std::vector<std::string> offered;
  const auto barrierAnswering = [&](Decision answer) {
    // The answer is captured by copy because the function that makes the barrier has returned by
    // the time the sweep calls it. The list of offered names is shared, so the test can see how
    // far the sweep got.
    return [&, answer](std::string name, GC::DestructiveStep step) -> platform::Task<Decision> {
      offered.push_back(name);
      // The collector hands the move over as a step, and nothing happens unless the barrier runs
      // it. The step's own result is passed back, so a failed move is not reported as done.
      if (answer.kind == Decision::Kind::performed) co_return Decision::performed(step());
      co_return answer;
    };
  };
  auto r = request(start + 14 * kDay);
  r.destructionBarrier = barrierAnswering(Decision::unavailable());
  auto summary = *platform::syncWait(gc->sweep(r));
  EXPECT_TRUE(summary.cancelled);
  // Two files were due, but the first unavailable answer ends the sweep, so the second is never
  // offered.
  EXPECT_EQ(offered.size(), 1u);
  EXPECT_EQ(state().sweepLog.size(), 1u);  // a stopped sweep is not logged
  EXPECT_TRUE(fs::exists(store / a) && fs::exists(store / b));

  offered.clear();
  r.destructionBarrier = barrierAnswering(Decision::vetoed());
  summary = *platform::syncWait(gc->sweep(r));
  // A veto counts as proof of use: the file stays and its pending note is removed, so a later wait
  // begins from zero.
  EXPECT_EQ(summary.clearedPending, 2);
  EXPECT_TRUE(state().pending.empty());

  // An absent fresh keep set stops the sweep before anything is offered.
  sweepAt(start + 20 * kDay);
  offered.clear();
  r = request(start + 40 * kDay);
  r.destructionBarrier = barrierAnswering(Decision::performed(true));
  r.freshKeepSet = []() -> platform::Task<std::optional<GC::Names>> { co_return std::nullopt; };
  EXPECT_TRUE(platform::syncWait(gc->sweep(r))->cancelled);
  EXPECT_TRUE(offered.empty());

  // A name the keep set answers with is kept; the other is moved by the barrier.
  r.freshKeepSet = [a]() -> platform::Task<std::optional<GC::Names>> { co_return GC::Names{a}; };
  summary = *platform::syncWait(gc->sweep(r));
  EXPECT_EQ(summary.quarantined, 1);
  EXPECT_EQ(offered, (std::vector<std::string>{b}));
  EXPECT_TRUE(fs::exists(store / a));
}

TEST_F(CollectorTest, ASweepDuringAnotherWaitsAndOnlyTheLatestRequestFollows) {
  artifact("a");
  sweepAt(start);
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, release = false;
  std::atomic<int> laterRuns = 0;
  auto blocking = request(start + 14 * kDay);
  // Waits off the collector, as the editor's barrier does on its main actor.
  platform::SerialExecutor elsewhere;
  blocking.destructionBarrier = [&](std::string, GC::DestructiveStep) -> platform::Task<Decision> {
    // The wait below blocks its thread. On the collector's own executor it would also hold up the
    // two later calls, which must be answered while this sweep is stuck.
    co_await platform::continueOn(elsewhere);
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    co_return Decision::vetoed();
  };
  std::optional<ManagedMediaGCSummary> first;
  std::thread running([&] { first = platform::syncWait(gc->sweep(blocking)); });
  {
    std::unique_lock lock(mutex);
    // Only when the barrier has been entered is the first sweep certain to be running, so the next
    // two calls are sure to overlap it.
    changed.wait(lock, [&] { return entered; });
  }
  const auto counting = [&](int mark) {
    auto r = request(start + 15 * kDay);
    r.shouldContinue = [&, mark] {
      // Each request sets its own bit: a final 2 means that only the second one ran, while 1 or 3
      // would show that the first ran too.
      laterRuns.fetch_or(mark);
      return true;
    };
    return r;
  };
  // An empty result means that the request was set aside, not carried out. The second call then
  // takes its place.
  EXPECT_FALSE(platform::syncWait(gc->sweep(counting(1))));
  EXPECT_FALSE(platform::syncWait(gc->sweep(counting(2))));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  running.join();
  // The other thread writes this value, and the join before it makes it visible here without a
  // lock.
  ASSERT_TRUE(first);
  // The follow-up was queued on the collector before this query.
  platform::syncWait(gc->registerContainsProject("/x"));
  EXPECT_EQ(laterRuns.load(), 2);
}

TEST_F(CollectorTest, TheRequestIsGatheredOnlyWhenEveryProjectIsAccountedFor) {
  ImportRemuxService service(store);
  const auto document = dir / "film.velka";
  const std::string used = std::string(64, 'a') + "-c1.mov";
  writeBytes(document, "{\"clip\": \"" + used + "\"}");
  GC::SweepInputs inputs;
  inputs.now = start;
  inputs.liveReferences = {"live"};
  // Captures the inputs by reference and gathers anew on each call, so each change to the inputs
  // or the files below shows in the next result.
  const auto gather = [&] { return GC::gatherRequest(*gc, service, inputs); };

  // Names issued less than a day ago are protected.
  service.recordIssuedArtifact(store / "recent.mov", start - hours(23));
  service.recordIssuedArtifact(store / "older.mov", start - hours(25));
  ASSERT_TRUE(gather());
  EXPECT_EQ(gather()->protectedArtifactNames, (GC::Names{"recent.mov"}));
  EXPECT_EQ(gather()->referencedArtifactNames, (GC::Names{"live"}));

  // Projects in the register are read; one that is neither found nor proven gone refuses.
  const ManagedMediaProjectRegister projects(store);
  ASSERT_TRUE(projects.registerProject(document, start));
  // Nothing passes this name in: it is found by reading the registered project's file.
  EXPECT_EQ(gather()->referencedArtifactNames, (GC::Names{"live", used}));
  // The folder that should hold this project does not exist either, so its absence proves nothing;
  // the volume may just not be mounted. Treating it as deleted could cost a project its media.
  writeBytes(projects.fileURL(), "{\"schemaVersion\": 1, \"projects\": [{\"path\": \"/nonexistent-volume/x.velka\", "
                                 "\"registeredAt\": \"2026-01-01T00:00:00Z\"}]}");
  EXPECT_FALSE(gather());
  // Here the parent folder exists and the file is not in it, which is accepted as proof that the
  // project was deleted.
  writeBytes(projects.fileURL(), "{\"schemaVersion\": 1, \"projects\": [{\"path\": \"" + (dir / "gone.velka").string() +
                                 "\", \"registeredAt\": \"2026-01-01T00:00:00Z\"}]}");
  EXPECT_EQ(gather()->confirmedDeletedRegisterPaths, (GC::Names{(dir / "gone.velka").string()}));
  // The sweep then drops that entry.
  ASSERT_TRUE(platform::syncWait(gc->sweep(*gather())));
  EXPECT_TRUE(projects.loadEntries().empty());

  // A recents file read strictly: one entry without "lastOpened" refuses the sweep.
  const auto recents = dir / "recents.json";
  inputs.recentsFileURL = recents;
  // A recents file that does not exist is no obstacle. Only one that exists and cannot be read in
  // full refuses.
  EXPECT_TRUE(gather());
  writeBytes(recents, "[{\"id\": \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\", \"name\": \"a\", \"lastKnownPath\": \"" +
                          document.string() + "\", \"lastOpened\": 700000000}]");
  // The register is empty by now, so the name can only come from the project listed in the
  // recents.
  EXPECT_EQ(gather()->referencedArtifactNames, (GC::Names{"live", used}));
  writeBytes(recents, "[{\"id\": \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\", \"name\": \"a\", \"lastKnownPath\": \"" +
                          document.string() + "\"}]");
  EXPECT_FALSE(gather());
  // Taken away, so that the next refusal has a single possible cause.
  fs::remove(recents);

  // A project that exists but cannot be read refuses too.
  inputs.currentProjectURL = dir / "broken.velka";
  writeBytes(dir / "broken.velka", "not json");
  EXPECT_FALSE(gather());
  inputs.currentProjectURL.reset();

  // A preserved corrupt register blocks every sweep while it exists.
  writeBytes(store / "gc-projects.corrupt-1-A.json", "{");
  EXPECT_FALSE(gather());
  EXPECT_FALSE(platform::syncWait(GC::runSweep(gc, service, inputs)));
}

// A save writes a new file beside the old one and renames it over, so the file number changes.
void saveAtomically(const fs::path& file, const std::string& bytes) {
  // The operator appends to the file name without a separator, and it works on a copy, so file
  // still names the target of the rename. Being in the same folder, the new file can replace the
  // old one in one step.
  writeBytes(fs::path(file) += ".saving", bytes);
  fs::rename(fs::path(file) += ".saving", file);
}

TEST_F(CollectorTest, ClosedProjectsThatMovedKeepTheirCopiesAndOnlyADeletedOnesGo) {
  const ScopedHome home(dir.path());
  ImportRemuxService service(store);
  const ManagedMediaProjectRegister projects(store);
  const auto docs = dir / "docs";
  fs::create_directories(docs / "2024");
  fs::create_directories(dir / "other");
  struct Project {
    std::string name, copy;
  };
  std::vector<Project> all;
  // The order counts: the checks below treat the first three as survivors and index 3 as the
  // deleted one.
  for (const std::string name : {"into-sub-folder", "to-sibling-folder", "renamed-after-two-saves", "deleted"}) {
    const auto copy = artifact(name);
    writeBytes(docs / (name + ".velka"), "{\"clip\": \"" + copy + "\"}");
    ASSERT_TRUE(projects.registerProject(docs / (name + ".velka"), start));
    all.push_back({name, copy});
  }
  // The second save is not registered again; only the recents learn the new file.
  const auto twice = docs / "renamed-after-two-saves.velka";
  // The register still holds what it learned about the file before this save. Without the recents
  // it could not recognise the new one after a rename.
  saveAtomically(twice, "{\"clip\": \"" + all[2].copy + "\", \"saved\": 2}");
  GC::SweepInputs inputs;
  inputs.recents = {RecentEntry::make(twice, std::nullopt, start)};

  for (int day = 0; day <= 45; ++day) {
    SCOPED_TRACE(day);
    // The sweep of day 0 has run with the files still in place and the recents filled in. From
    // here on, the moved projects can be found only through what was recorded by then.
    if (day == 1) {
      fs::rename(docs / "into-sub-folder.velka", docs / "2024" / "into-sub-folder.velka");
      fs::rename(docs / "to-sibling-folder.velka", dir / "other" / "to-sibling-folder.velka");
      fs::rename(twice, docs / "final cut.velka");
      fs::remove(docs / "deleted.velka");
      inputs.recents.clear();  // it has left the recents
    }
    inputs.now = start + day * kDay;
    ASSERT_TRUE(platform::syncWait(GC::runSweep(gc, service, inputs)));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(fs::exists(store / all[i].copy)) << all[i].name;
    // The deleted project is first missed on day 1, so its copy goes to the trash on day 15, 14
    // days later, and is deleted on day 45, after 30 more.
    const bool deletedTrashed = day >= 15 && day < 45;
    EXPECT_EQ(fs::exists(store / all[3].copy), day < 15);
    EXPECT_EQ(fs::exists(store / "Trash" / all[3].copy), deletedTrashed);
    // Each later day builds on the state of the one before, so going on after a failure would only
    // repeat it.
    if (HasFailure()) break;
  }
  // Only the deleted project left the register.
  EXPECT_EQ(projects.loadEntries().size(), 3u);
}

}  // namespace
}  // namespace tamrin::test
