#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Document/VideoProject.h"
#include "Engine/History/ProjectHistoryStore.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file as it stands on disk: written anew or in place, it is another.
struct FileState {
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileState& other) const {
    return inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};
FileState stateOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return {status.st_ino, status.st_size, status.st_mtim};
}
ino_t inodeOf(const fs::path& path) { return stateOf(path).inode; }

// Whether the file holds a whole project document; `project` receives it.
::testing::AssertionResult isWholeProject(const fs::path& path, VideoProject* project = nullptr) {
  try {
    auto decoded = VideoProject::decode(readText(path));
    if (project) *project = std::move(decoded);
    return ::testing::AssertionSuccess();
  } catch (const std::exception& error) {
    return ::testing::AssertionFailure() << path << ": " << error.what();
  }
}

const std::string& saverPath() {
  static const std::string path = (buildDir() / "tests" / "tamrin_save_loop").string();
  return path;
}

// Polls until `done` holds; false when it still does not after `limit`, a safety net for a
// saver that never gets there rather than a timing assumption.
template <class Condition>
bool eventually(const Condition& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// A process saving in a loop, killed at many different moments: each time the document is the
// old one or the new one, whole, and every snapshot of its history is a whole version too.
TEST(KillDuringSave, EverySavedDocumentAndSnapshotIsWhole) {
  TempDir temp("kill-during-save");
  const auto document = fs::canonical(temp.path()) / "Trip.tamrin";

  constexpr int kRounds = 30;
  int killedWhileSaving = 0;
  // Snapshots found whole in an earlier round, as they stood then: one still so is not read again.
  std::map<fs::path, FileState> wholeSnapshots;
  for (int round = 0; round < kRounds; ++round) {
    const auto before = inodeOf(document);
    BackgroundProcess child({saverPath(), document.string()});
    // Once this child has published a save (each one replaces the file), the kill lands at a
    // different moment of its loop every round.
    ASSERT_TRUE(eventually([&] { return inodeOf(document) != before; }))
        << "round " << round << ": the saver never saved";
    std::this_thread::sleep_for(std::chrono::microseconds(500 + (round * 4900) % 60000));
    child.signal(SIGKILL);
    int signal = 0;
    const int status = child.wait(&signal);
    ASSERT_EQ(status, -1) << "the saver stopped on its own (a save failed?)";
    killedWhileSaving += signal == SIGKILL;

    ASSERT_TRUE(isWholeProject(document)) << "round " << round;
    const auto snapshots = ProjectHistoryStore::snapshots(document);
    EXPECT_LE(snapshots.size(), static_cast<std::size_t>(ProjectHistoryStore::defaultCap) + 1);
    for (const auto& snapshot : snapshots) {
      const auto state = stateOf(snapshot);
      if (const auto known = wholeSnapshots.find(snapshot); known != wholeSnapshots.end() && known->second == state)
        continue;
      ASSERT_TRUE(isWholeProject(snapshot)) << "round " << round;
      wholeSnapshots[snapshot] = state;
    }
  }
  EXPECT_EQ(killedWhileSaving, kRounds);
  ASSERT_TRUE(fs::exists(document));
  EXPECT_FALSE(ProjectHistoryStore::snapshots(document).empty());
}

// The staging file of a write of the document under way (the atomic write names it "tmp-" and a
// UUID, beside the document), if there is one.
bool writeUnderWay(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().starts_with("tmp-")) return true;
  }
  return false;
}

// The numbers of the newest edit as the saver saw each of its document's replacements.
std::vector<long> landings(const fs::path& log) {
  std::istringstream lines(readText(log));
  std::vector<long> numbers;
  for (long number; lines >> number;) numbers.push_back(number);
  return numbers;
}

// A big document edited without pause, its autosaves written off the main thread back to back,
// killed in the middle of one of those writes: the document is whole, and recent. Each write
// starts, with the project of its moment, only once the one before it has landed, so the file
// holds at least the edit that was newest when the saver saw the replacement before the last:
// what is lost is the write under way and the edits waiting for it, never a run of writes.
TEST(KillDuringSave, ABigDocumentEditedSteadilyIsWholeAndAtMostTheWriteUnderWayBehind) {
  TempDir temp("kill-during-steady-editing");
  const auto base = fs::canonical(temp.path());

  constexpr int kRounds = 12;
  int killedInWrite = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto folder = base / std::to_string(round);
    fs::create_directory(folder);
    const auto document = folder / "Trip.tamrin";
    const auto log = base / ("landings-" + std::to_string(round));
    BackgroundProcess child({saverPath(), "--steady-editing", document.string(), log.string()});
    // A few autosaves have landed while the edits went on; the kill comes during the next write.
    ASSERT_TRUE(eventually([&] { return landings(log).size() >= 3; }))
        << "the autosaves of steady editing never reach the disk";
    ASSERT_TRUE(eventually([&] { return writeUnderWay(folder); }));
    child.signal(SIGKILL);
    int signal = 0;
    ASSERT_EQ(child.wait(&signal), -1) << "the saver stopped on its own (a save failed?)";
    ASSERT_EQ(signal, SIGKILL);
    killedInWrite += writeUnderWay(folder);

    VideoProject survivor;
    ASSERT_TRUE(isWholeProject(document, &survivor));
    ASSERT_TRUE(survivor.name.starts_with("edit ")) << survivor.name;
    const long kept = std::stol(survivor.name.substr(5));
    const auto seen = landings(log);
    EXPECT_GE(kept, seen[seen.size() - 2]) << "landings seen at edits " << ::testing::PrintToString(seen);
    fs::remove_all(folder);
  }
  // Most kills land inside the write itself (its staging file is left); the others just after it.
  EXPECT_GE(killedInWrite, kRounds / 2);
}

}  // namespace
}  // namespace tamrin::test
