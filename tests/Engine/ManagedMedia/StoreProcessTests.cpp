#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "Engine/ManagedMedia/ManagedMediaGC.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"
#include "Engine/ManagedMedia/StoreFiles.h"
#include "Engine/ManagedMedia/StoreFixture.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/Json/JSONReader.h"

namespace tamrin::test {
namespace {

using GC = ManagedMediaGC;

pid_t spawn(const std::vector<std::string>& arguments) {
  const fs::path driver = buildDir() / "tests" / "tamrin-store-driver";
  std::vector<char*> argv;
  std::vector<std::string> owned = arguments;
  owned.insert(owned.begin(), driver.string());
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

int exitStatus(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Every file carrying a consolidated name holds exactly the bytes its name promises.
void expectWholeArtifacts(const fs::path& folder, const std::string& strip = {}) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    auto name = entry.path().filename().string();
    if (name.starts_with("tmp-") || name.starts_with(".")) continue;
    if (!strip.empty() && name.starts_with(strip)) name = name.substr(strip.size() + 37);
    if (const auto digest = ManagedMediaInventory::embeddedContentSHA(name)) {
      EXPECT_EQ(ManagedMediaInventory::contentSHA256Hex(entry.path()), *digest) << entry.path();
    }
  }
}

TEST(ManagedMediaStoreProcesses, AKilledWriterLeavesOnlyWholeArtifactsAndReadableBookkeeping) {
  TempDir dir("store-kill");
  const ScopedHome home(dir.path());
  const auto store = dir / "RemuxedMedia";
  // A kill may come before a slow start (under the sanitizers) has made the store.
  fs::create_directories(store);
  std::mt19937 random(20261219);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t child = spawn({"churn", store.string(), (dir / "work").string(), std::to_string(round)});
    ASSERT_GT(child, 0);
    // Killed at a different moment of its work each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 400));
    ::kill(child, SIGKILL);
    ASSERT_EQ(exitStatus(child), -SIGKILL);

    expectWholeArtifacts(store);
    expectWholeArtifacts(store / "Trash");
    expectWholeArtifacts(store / "Trash" / ".PurgeStaging", "purge-");
    if (fs::exists(store / "gc-state.json")) {
      EXPECT_NO_THROW(platform::parseJSON(readBytes(store / "gc-state.json")));
    }
    const ManagedMediaProjectRegister projects(fs::canonical(store));
    std::vector<ManagedMediaProjectRegister::Entry> entries;
    if (fs::exists(store / "gc-projects.json")) {
      ASSERT_NO_THROW(entries = projects.loadEntries());
    }
    EXPECT_TRUE(projects.preservedCorruptRegisters().empty());

    // The next sweep keeps, or brings back, every artefact a registered document names.
    ImportRemuxService service(store);
    auto gc = std::make_shared<ManagedMediaGC>(store);
    ManagedMediaGC::SweepInputs inputs;
    inputs.now = Clock::now() + 400 * std::chrono::hours(24);
    ASSERT_TRUE(platform::syncWait(ManagedMediaGC::runSweep(gc, service, inputs)));
    for (const auto& entry : entries) {
      for (const auto& name : ManagedMediaInventory::referencedArtifactNames(fs::path(entry.path))) {
        EXPECT_TRUE(fs::exists(store / name)) << name;
      }
    }
  }
}

TEST(ManagedMediaStoreProcesses, TwoEditorsOnOneStoreLoseNoRegistrationAndDestroyNothing) {
  TempDir dir("store-two");
  const ScopedHome home(dir.path());
  const auto store = dir / "RemuxedMedia";
  fs::create_directories(store);
  // Two artefacts long due for the trash.
  const auto now = Clock::now() + 10 * std::chrono::hours(24);
  std::vector<std::string> due;
  for (const auto* bytes : {"due 1", "due 2"}) {
    due.push_back(artifactFor(bytes));
    writeBytes(store / due.back(), bytes);
  }
  GC::State seeded;
  const auto longAgo = std::chrono::floor<std::chrono::seconds>(Clock::now() - 100 * std::chrono::hours(24));
  for (const auto& name : due) seeded.pending[name] = longAgo;
  seeded.sweepLog = {longAgo};
  ASSERT_TRUE(GC::writeState(seeded, store / "gc-state.json"));

  const auto work = dir / "work";
  const pid_t a = spawn({"share", store.string(), work.string(), "a", "b", "25"});
  const pid_t b = spawn({"share", store.string(), work.string(), "b", "a", "25"});
  EXPECT_EQ(exitStatus(a), 0);
  EXPECT_EQ(exitStatus(b), 0);
  EXPECT_EQ(ManagedMediaProjectRegister(fs::canonical(store)).loadEntries().size(), 50u);
  for (const auto& name : due) EXPECT_TRUE(fs::exists(store / name)) << name;

  // Alone on the store, a sweep sets them aside.
  ImportRemuxService service(store);
  auto gc = std::make_shared<GC>(store);
  GC::Request request;
  request.now = now;
  EXPECT_EQ(platform::syncWait(gc->sweep(request))->quarantined, 2);
}

// The system call a thread of this process is blocked in, -1 when it is in none (read without
// allocating, so that the reading itself never makes another thread wait).
long blockedIn(pid_t thread) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(thread));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[32] = {};
  const auto read = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (read <= 0 || text[0] < '0' || text[0] > '9') return -1;
  return std::strtol(text, nullptr, 10);
}

TEST(ManagedMediaStoreProcesses, WaitingForAnotherEditorsStoreLockHoldsUpNoOtherStore) {
  TempDir dir("store-lock");
  fs::create_directories(dir / "busy");
  fs::create_directories(dir / "free");
  // Another editor's sweep holds the busy store (its own open file, as another process has).
  const int other = ::open((dir / "busy" / ".gc.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);

  std::atomic<pid_t> waiterThread = 0, probeThread = 0;
  std::atomic<bool> busyHeld = false, freeHeld = false;
  std::thread waiter([&] {
    waiterThread = ::gettid();
    const storefiles::StoreLock lock(dir / "busy");
    busyHeld = lock.held();
  });
  while (waiterThread == 0 || blockedIn(waiterThread) != SYS_flock) std::this_thread::yield();

  std::thread probe([&] {
    probeThread = ::gettid();
    const storefiles::StoreLock lock(dir / "free");
    freeHeld = lock.held();
  });
  // Either the other store's lock is taken, or the probe is stuck waiting behind the first.
  while (!freeHeld && (probeThread == 0 || blockedIn(probeThread) != SYS_futex)) std::this_thread::yield();
  EXPECT_TRUE(freeHeld);
  EXPECT_FALSE(busyHeld);

  ::close(other);
  waiter.join();
  probe.join();
  EXPECT_TRUE(busyHeld);
  EXPECT_TRUE(freeHeld);
}

}  // namespace
}  // namespace tamrin::test
