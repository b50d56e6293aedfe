#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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

  int killedWhileSaving = 0;
  for (int round = 0; round < 40; ++round) {
    BackgroundProcess child({saver, document.string()});
    // Spread the kills over the first writes and the steady loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + (round * 37) % 120));
    child.signal(SIGKILL);
    int signal = 0;
    const int status = child.wait(&signal);
    ASSERT_EQ(status, -1) << "the saver stopped on its own (a save failed?)";
    killedWhileSaving += signal == SIGKILL;

    if (!fs::exists(document)) continue;  // killed before its first save ever published
    ASSERT_TRUE(isWholeProject(document)) << "round " << round;
    const auto snapshots = ProjectHistoryStore::snapshots(document);
    EXPECT_LE(snapshots.size(), static_cast<std::size_t>(ProjectHistoryStore::defaultCap) + 1);
    for (const auto& snapshot : snapshots) ASSERT_TRUE(isWholeProject(snapshot)) << "round " << round;
  }
  EXPECT_EQ(killedWhileSaving, 40);
  ASSERT_TRUE(fs::exists(document));
  EXPECT_FALSE(ProjectHistoryStore::snapshots(document).empty());
}

}  // namespace
}  // namespace tamrin::test
