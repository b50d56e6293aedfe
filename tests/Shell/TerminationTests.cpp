// A running editor ended by the signals a desktop sends (a logout sends SIGTERM) quits the
// orderly way: the edit made just before is written to its document.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "Engine/Document/VideoProject.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;

bool appears(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(Termination, ASignalRightAfterAnEditLeavesTheEditOnDisk) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir("tamrin-termination");
    const auto project = dir / "p.tamrin";
    std::ofstream(project) << VideoProject().encodedData();
    const EnvironmentChanges environment{{"XDG_DATA_HOME", (dir / "data").string()},
                                         {"XDG_CACHE_HOME", (dir / "cache").string()},
                                         {"XDG_RUNTIME_DIR", dir.path().string()},
                                         {"QT_QPA_PLATFORM", "offscreen"}};
    BackgroundProcess child({(buildDir() / "tests" / "tamrin_edit_child").string(), project.string(),
                             (dir / "edited").string()},
                            environment);
    ASSERT_TRUE(appears(dir / "edited")) << "the child never made its edit";
    // Well inside the autosave's half second: only the quit's flush can write it.
    child.signal(signal);
    int endedBy = 0;
    EXPECT_EQ(child.wait(&endedBy), 0);
    EXPECT_EQ(endedBy, 0);
    std::ifstream in(project);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("edited just before the signal"), std::string::npos);
  }
}

}  // namespace
}  // namespace tamrin::test
