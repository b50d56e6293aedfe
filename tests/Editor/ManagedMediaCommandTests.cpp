#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "Editor/CommandFixture.h"
#include "Engine/History/ProjectHistoryStore.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/SHA256.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using Kind = VideoTrack::Kind;

std::string artifactFor(const std::string& bytes) {
  return platform::hexEncode(platform::SHA256::hash(bytes)) + "-c1.mov";
}

class ManagedMediaCommandTest : public CommandFixture {
 protected:
  ManagedMediaCommandTest() : dir("managed"), store(dir / "RemuxedMedia"), service(store) {
    state->managedMediaRemuxService = &service;
    // The editor's calendar runs days after every file here was made.
    const auto ahead = std::chrono::system_clock::now() + std::chrono::hours(72) -
                       std::chrono::system_clock::time_point(clock.wallNow().time_since_epoch());
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(ahead));
  }

  fs::path file(const std::string& name, const std::string& bytes) {
    const auto path = dir / name;
    writeFile(path, bytes);
    return path;
  }
  static VideoClip clipOf(const fs::path& source, std::int64_t at) {
    auto clip = clipAt(sec(at), sec(1));
    clip.source = MediaReference::make(source);
    return clip;
  }
  void settle() { settleBackgroundWork(actor); }
  std::vector<std::string> sources() const {
    std::vector<std::string> out;
    for (const auto& clip : state->project().tracks[0].clips) out.push_back(clip.source.lastKnownPath);
    return out;
  }
  ManagedMediaProjectRegister projectRegister() const { return ManagedMediaProjectRegister(fs::canonical(store)); }

  TempDir dir;
  fs::path store;
  ImportRemuxService service;
};

TEST_F(ManagedMediaCommandTest, ConsolidationCopiesRegistersAndRewritesInOneUndoStep) {
  state->setProject(projectWith({trackOf(Kind::video, {})}));
  state->consolidateProjectMedia();
  EXPECT_EQ(status(), "The media store isn't available in this session");
  EXPECT_FALSE(state->isConsolidatingMedia());

  state->armManagedMediaGC(store);
  const auto a = file("a.mov", "clip a"), b = file("b.mp4", "clip b"), song = file("song.ogg", "ogg");
  auto lost1 = clipAt(sec(3), sec(1));
  lost1.source = MediaReference(std::nullopt, (dir / "lost1.mov").string());
  auto lost2 = clipAt(sec(4), sec(1));
  lost2.source = MediaReference(std::nullopt, (dir / "lost2.mov").string());
  state->setProject(projectWith({trackOf(Kind::video, {clipOf(a, 0), clipOf(b, 1), clipOf(song, 2), lost1, lost2})}));
  const auto document = dir / "film.velka";
  state->saveProject(document);
  const auto before = state->project();
  std::ifstream saved(document, std::ios::binary);
  const std::string savedBytes{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(savedBytes.empty());

  state->consolidateProjectMedia();
  EXPECT_TRUE(state->isConsolidatingMedia());
  EXPECT_EQ(status(), "Consolidating 3 file(s)…");
  settle();
  EXPECT_FALSE(state->isConsolidatingMedia());
  EXPECT_FALSE(state->mediaMaintenanceTaskForTesting());
  EXPECT_EQ(status(),
            "Consolidated 2 file(s) into the media store (12 bytes copied) — 1 file(s) failed — 2 missing file(s) "
            "skipped (relink first)");
  const auto root = fs::canonical(store);
  EXPECT_EQ(sources()[0], (root / artifactFor("clip a")).string());
  EXPECT_EQ(sources()[1], (root / (platform::hexEncode(platform::SHA256::hash(std::string("clip b"))) + "-c1.mp4")).string());
  EXPECT_EQ(sources()[2], song.string());
  // The copies are issued names, so no sweep takes them before a document names them.
  EXPECT_TRUE(service.issuedArtifactNames(86400, std::chrono::system_clock::time_point(clock.wallNow().time_since_epoch()))
                  .contains(artifactFor("clip a")));
  // The saved document entered the register first, and the saved file went into the history.
  const auto entries = projectRegister().loadEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, fs::canonical(document).string());
  const auto snapshots = ProjectHistoryStore::snapshots(document);
  ASSERT_FALSE(snapshots.empty());
  const auto snapshot = ProjectHistoryStore::readSnapshot(snapshots.front(), document);
  EXPECT_EQ(std::string(snapshot.begin(), snapshot.end()), savedBytes);

  state->undo();
  EXPECT_EQ(state->project(), before);

  // Now everything present is in the store.
  state->redo();
  VideoProject stored = state->project();
  stored.tracks[0].clips.erase(stored.tracks[0].clips.begin() + 2, stored.tracks[0].clips.end());
  state->setProject(stored);
  state->consolidateProjectMedia();
  EXPECT_EQ(status(), "All project media is already in the media store");
  EXPECT_EQ(ViziState::consolidateNothingToDoText(2, std::nullopt),
            "Nothing consolidated — 2 missing file(s) need relinking first");
}

// Something other than a document in the document's place (a FIFO that would wait for a writer,
// a device that never ends, a huge file, a link to a device) is refused at once when the document
// is read for the history before references change, and nothing is rewritten.
TEST_F(ManagedMediaCommandTest, ANonDocumentAtTheDocumentsPathStopsRelinkAndConsolidationAtOnce) {
  state->armManagedMediaGC(store);
  const auto document = dir / "film.velka";
  auto lost = clipAt(sec(1), sec(1));
  lost.source = MediaReference(std::nullopt, (dir / "lost.mov").string());
  state->setProject(projectWith({trackOf(Kind::video, {clipOf(file("a.mov", "clip a"), 0), lost})}));
  state->saveProject(document);
  const auto before = state->project();
  const auto replacement = dir / "b.mp4";
  fs::copy_file(mediaFixture(MediaFixture::h264BFrames), replacement);

  struct Case {
    const char* name;
    void (*place)(const fs::path& document);
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& d) { ASSERT_EQ(::mkfifo(d.c_str(), 0600), 0); }},
      {"device", [](const fs::path& d) { ASSERT_EQ(::mknod(d.c_str(), S_IFCHR | 0600, ::makedev(1, 5)), 0); }},
      {"link to a device", [](const fs::path& d) { fs::create_symlink("/dev/zero", d); }},
      {"10 GB sparse file", [](const fs::path& d) { ASSERT_EQ(::truncate((writeFile(d, ""), d).c_str(), 10ll << 30), 0); }},
  };
  for (const auto& c : cases) {
    // Only root may make a device node; elsewhere the link to one stands for it.
    if (c.name == std::string("device") && ::geteuid() != 0) continue;
    for (const bool relink : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (relink ? " relink" : " consolidate"));
      fs::remove(document);
      c.place(document);
      // Were the FIFO opened for reading, this writer would end the wait with a small document,
      // and the snapshot would go ahead on it.
      std::thread writer;
      if (c.name == std::string("FIFO")) {
        writer = std::thread([&] {
          // The refusing open may end this wait too and close at once: the write then fails
          // with EPIPE instead of ending the test process.
          sigset_t pipe;
          sigemptyset(&pipe);
          sigaddset(&pipe, SIGPIPE);
          ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
          const int fd = ::open(document.c_str(), O_WRONLY | O_CLOEXEC);
          if (fd < 0) return;
          [[maybe_unused]] const auto wrote = ::write(fd, "{}", 2);
          ::close(fd);
        });
      }
      state->setSelectedClipID(state->project().tracks[0].clips[1].id);
      if (relink) {
        state->relinkSelectedClip(replacement);
      } else {
        state->consolidateProjectMedia();
      }
      settle();
      if (writer.joinable()) {
        const int reader = ::open(document.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        ::close(reader);
      }
      ASSERT_TRUE(state->lastError());
      EXPECT_EQ(state->lastError()->title, relink ? "Couldn't relink" : "Couldn't consolidate");
      ASSERT_TRUE(state->lastError()->message.starts_with("History snapshot failed: ")) << state->lastError()->message;
      EXPECT_EQ(state->project(), before);
      EXPECT_FALSE(state->mediaMaintenanceTaskForTesting());
      state->setLastError(std::nullopt);
    }
  }
}

TEST_F(ManagedMediaCommandTest, AFailedRegistrationRewritesNothing) {
  state->armManagedMediaGC(store);
  const auto a = file("a.mov", "clip a");
  state->setProject(projectWith({trackOf(Kind::video, {clipOf(a, 0)})}));
  state->saveProject(dir / "film.velka");
  const auto before = state->project();
  // The register's lock cannot be made: nothing may be recorded, so nothing may point at the store.
  fs::create_directories(store / ".gc.lock");
  state->consolidateProjectMedia();
  settle();
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Couldn't consolidate");
  EXPECT_EQ(state->lastError()->message, "Couldn't record the project in the media store — consolidation aborted");
  EXPECT_EQ(state->project(), before);
  EXPECT_FALSE(state->isConsolidatingMedia());
  // The copy stays in the store, for the collector to judge.
  EXPECT_TRUE(fs::exists(store / artifactFor("clip a")));
}

TEST_F(ManagedMediaCommandTest, SavingAProjectThatUsesTheStoreRegistersItOnce) {
  const auto plain = file("plain.mov", "p");
  state->setProject(projectWith({trackOf(Kind::video, {clipOf(plain, 0)})}));
  const auto document = dir / "film.velka";
  state->saveProject(document);
  settle();
  EXPECT_FALSE(fs::exists(store / "gc-projects.json"));  // no collector

  state->armManagedMediaGC(store);
  state->saveProject(document);
  settle();
  EXPECT_FALSE(fs::exists(store / "gc-projects.json"));  // no store artefact in it

  fs::create_directories(store);
  const auto stored = store / artifactFor("stored");
  writeFile(stored, "stored");
  state->setProject(projectWith({trackOf(Kind::video, {clipOf(plain, 0), clipOf(stored, 1)})}));
  state->saveProject(document);
  EXPECT_TRUE(state->waitForPendingProjectRegistration(std::chrono::seconds(10)));
  settle();
  ASSERT_EQ(projectRegister().loadEntries().size(), 1u);
  EXPECT_TRUE(state->registeredProjectPaths.contains(fs::canonical(document).string()));
}

TEST_F(ManagedMediaCommandTest, SchedulingsWithinTheDelayMakeOneSweepThatReportsTheCleanup) {
  state->armManagedMediaGC(store);
  fs::create_directories(store);
  const auto wall = [&] { return std::chrono::floor<std::chrono::seconds>(
                              std::chrono::system_clock::time_point(clock.wallNow().time_since_epoch())); };
  // Two artefacts recorded as pending 15 days ago by a logged sweep; one the document still uses.
  const auto pendingSince = std::chrono::system_clock::to_time_t(wall() - std::chrono::hours(24 * 15));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&pendingSince));
  std::string pending;
  for (const auto* bytes : {"one", "two", "used"}) {
    const auto name = artifactFor(bytes);
    writeFile(store / name, bytes);
    pending += std::string(pending.empty() ? "" : ", ") + "\"" + name + "\": \"" + stamp + "\"";
  }
  writeFile(store / "gc-state.json", "{\"schemaVersion\": 1, \"pending\": {" + pending +
                                         "}, \"quarantined\": {}, \"sweepLog\": [\"" + stamp + "\"]}");
  state->setProject(projectWith({trackOf(Kind::video, {clipOf(store / artifactFor("used"), 0)})}));

  state->scheduleManagedMediaGC(5);
  actor.advance(std::chrono::seconds(3));
  state->scheduleManagedMediaGC(5);
  actor.advance(std::chrono::seconds(3));
  settle();
  // The first scheduling was replaced before it fired.
  EXPECT_TRUE(fs::exists(store / artifactFor("one")));
  EXPECT_TRUE(state->managedMediaGCTaskForTesting());
  actor.advance(std::chrono::seconds(3));
  settle();
  EXPECT_EQ(status(), "Media cleanup: 2 unused file(s) set aside, 0 deleted (Zero KB freed)");
  EXPECT_TRUE(fs::exists(store / "Trash" / artifactFor("one")));
  EXPECT_TRUE(fs::exists(store / "Trash" / artifactFor("two")));
  EXPECT_TRUE(fs::exists(store / artifactFor("used")));
  EXPECT_FALSE(state->managedMediaGCTaskForTesting());

  // A summary that set nothing aside shows nothing.
  ManagedMediaGCSummary onlyNew;
  onlyNew.newlyPending = 3;
  EXPECT_FALSE(ViziState::managedMediaCleanupStatusText(onlyNew, std::nullopt));
}

TEST_F(ManagedMediaCommandTest, TheBarrierVetoesLiveNamesAndWaitsOutRemuxJobs) {
  state->armManagedMediaGC(store);
  fs::create_directories(store);
  const auto onRedo = store / artifactFor("redo");
  const auto copied = store / artifactFor("clipboard");
  writeFile(onRedo, "redo");
  writeFile(copied, "clipboard");
  // One name only on the clipboard, one only on the redo stack.
  auto clip = clipOf(copied, 0);
  state->setProject(projectWith({trackOf(Kind::video, {clip})}));
  state->setSelectedClipID(clip.id);
  state->copySelected();
  const auto base = projectWith({trackOf(Kind::video, {})});
  state->setProject(base);
  state->clearUndoHistory();
  state->breakUndoCoalescing();
  state->setProject(projectWith({trackOf(Kind::video, {clipOf(onRedo, 0)})}));
  state->undo();
  ASSERT_TRUE(state->canRedo());
  EXPECT_TRUE(state->liveManagedArtifactNames().contains(onRedo.filename().string()));
  EXPECT_TRUE(state->liveManagedArtifactNames().contains(copied.filename().string()));

  auto barrier = state->makeManagedMediaDestructionBarrier(service);
  const auto decide = [&](const std::string& name) {
    std::optional<ManagedMediaGC::DestructionDecision> decision;
    int ran = 0;
    platform::detach(
        [](ManagedMediaGC::DestructionBarrier barrier, std::string name, int* ran,
           std::optional<ManagedMediaGC::DestructionDecision>* out) -> platform::Task<void> {
          auto deciding = barrier(name, [ran] {
            ++*ran;
            return true;
          });
          *out = co_await std::move(deciding);
        }(barrier, name, &ran, &decision));
    // Not until every pool is quiet: a remux job below holds a worker until it is released.
    actor.runUntil([&] { return decision.has_value(); }, std::chrono::seconds(20));
    return std::make_pair(decision, ran);
  };
  using Decision = ManagedMediaGC::DestructionDecision;
  for (const auto& name : {onRedo.filename().string(), copied.filename().string()}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(state->liveManagedReferencesContain(name));
    EXPECT_EQ(decide(name), std::make_pair(std::optional(Decision::vetoed()), 0));
  }
  EXPECT_EQ(decide(artifactFor("free")), std::make_pair(std::optional(Decision::performed(true)), 1));

  // While a remux job runs, the lease is refused and nothing is decided.
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false, release = false;
  service.setRemuxJobOverride([&](const fs::path&) {
    std::unique_lock lock(mutex);
    running = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return ImportRemuxService::RemuxJobVerdict::handled(std::nullopt);
  });
  const auto mkv = dir / "camera.mkv";
  writeFile(mkv, "matroska");
  platform::detach([](ImportRemuxService& service, fs::path source) -> platform::Task<void> {
    auto converting = service.canonicalized(source);
    co_await std::move(converting);
  }(service, mkv));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return running; }));
  }
  EXPECT_EQ(decide(artifactFor("free")), std::make_pair(std::optional(Decision::unavailable()), 0));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  settle();
}

}  // namespace
}  // namespace tamrin::test
