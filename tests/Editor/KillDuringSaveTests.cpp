#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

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

// Whether the file holds a whole project document.
::testing::AssertionResult isWholeProject(const fs::path& path) {
  try {
    VideoProject::decode(readText(path));
    return ::testing::AssertionSuccess();
  } catch (const std::exception& error) {
    return ::testing::AssertionFailure() << path << ": " << error.what();
  }
}

// A process saving in a loop, killed at many different moments: each time the document is the
// old one or the new one, whole, and every snapshot of its history is a whole version too.
TEST(KillDuringSave, EverySavedDocumentAndSnapshotIsWhole) {
  TempDir temp("kill-during-save");
  const auto document = fs::canonical(temp.path()) / "Trip.tamrin";
  const std::string saver = (buildDir() / "tests" / "tamrin_save_loop").string();

  constexpr int kRounds = 30;
  int killedWhileSaving = 0;
  // Snapshots found whole in an earlier round, as they stood then: one still so is not read again.
  std::map<fs::path, FileState> wholeSnapshots;
  for (int round = 0; round < kRounds; ++round) {
    const auto before = inodeOf(document);
    BackgroundProcess child({saver, document.string()});
    // Once this child has published a save (each one replaces the file), the kill lands at a
    // different moment of its loop every round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (inodeOf(document) == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(inodeOf(document), before) << "round " << round << ": the saver never saved";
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

}  // namespace
}  // namespace tamrin::test
