// A running editor ended by the signals a desktop sends (a logout sends SIGTERM), or quit while
// background work or an export runs, quits the orderly way: the edit made just before is written
// to its document, an export stops and leaves nothing behind, and the process ends without a fault.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "Engine/Document/VideoProject.h"
#include "Engine/ExportServices/ExportServicesFixtures.h"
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

// A child's folders, all inside `dir`.
EnvironmentChanges childEnvironment(const TempDir& dir) {
  return {{"XDG_DATA_HOME", (dir / "data").string()},
          {"XDG_CACHE_HOME", (dir / "cache").string()},
          {"XDG_RUNTIME_DIR", dir.path().string()},
          {"QT_QPA_PLATFORM", "offscreen"}};
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the editing child on `document` ("-": untitled work) in `dir` and ends it with `signal`
// once it has made its edit. False when it never made it; `exitCode` and `endedBy` tell how it went.
bool editThenSignal(const TempDir& dir, const std::string& document, int signal, int& exitCode, int& endedBy) {
  BackgroundProcess child({(buildDir() / "tests" / "tamrin_edit_child").string(), document, (dir / "edited").string()},
                          childEnvironment(dir));
  if (!appears(dir / "edited")) return false;
  // Well inside the autosave's half second: only the quit's flush can write it.
  child.signal(signal);
  exitCode = child.wait(&endedBy);
  return true;
}

TEST(Termination, ASignalRightAfterAnEditLeavesTheEditOnDisk) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir("tamrin-termination");
    const auto project = dir / "p.tamrin";
    std::ofstream(project) << VideoProject().encodedData();
    int exitCode = -1, endedBy = -1;
    ASSERT_TRUE(editThenSignal(dir, project.string(), signal, exitCode, endedBy)) << "the child never made its edit";
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(endedBy, 0);
    EXPECT_NE(fileText(project).find("edited just before the signal"), std::string::npos);
  }
}

// Quit while title style previews are still painting on the worker pool, and go on painting
// past the quit's wait: what quitting must do is done (the edit reaches its document), and the
// previews, ending after the application is gone, reach nothing it tore down.
TEST(Termination, QuittingWhileBackgroundWorkRunsLeavesItNothingTornDownToReach) {
  TempDir dir("tamrin-quit");
  const auto project = dir / "p.tamrin";
  std::ofstream(project) << VideoProject().encodedData();
  const auto ended = runProcess({(buildDir() / "tests" / "tamrin_quit_child").string(), project.string()},
                                childEnvironment(dir), std::chrono::seconds(120));
  EXPECT_EQ(ended.signal, 0) << ended.err;
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_NE(fileText(project).find("edited just before quitting"), std::string::npos);
}

// Quit by the menu or by SIGTERM once the movie's first bytes are written: the export stops and
// its staging folder, partial movie and all, goes before the process ends; no movie is published.
TEST(Termination, QuittingDuringAnExportLeavesNothingBesideTheDestination) {
  // Long enough that the export is still writing when the quit reaches it, on any machine.
  const auto clip = madeClip("quit-during-export.mp4", "testsrc2=size=640x480:rate=30", 20);
  for (const std::string way : {"quit", "signal"}) {
    SCOPED_TRACE(way);
    TempDir dir("tamrin-quit-export");
    const auto project = dir / "p.tamrin";
    std::ofstream(project) << projectOf(clip, sec(20), 640, 480).encodedData();
    const auto out = dir / "out";
    fs::create_directory(out);
    const auto ended = runProcess(
        {(buildDir() / "tests" / "tamrin_export_child").string(), project.string(), (out / "Movie.mp4").string(), way},
        childEnvironment(dir), std::chrono::seconds(180));
    EXPECT_EQ(ended.signal, 0) << ended.err;
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    for (const auto& entry : fs::recursive_directory_iterator(out)) ADD_FAILURE() << "left behind: " << entry.path();
  }
}

// Nothing asks about untitled work on the way out: the window is not closed as by hand, and an
// untitled project is not written.
TEST(Termination, ASignalEndsUntitledWorkWithoutAskingOrWriting) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir("tamrin-termination");
    int exitCode = -1, endedBy = -1;
    ASSERT_TRUE(editThenSignal(dir, "-", signal, exitCode, endedBy)) << "the child never made its edit";
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(endedBy, 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      EXPECT_NE(entry.path().extension(), ".tamrin") << entry.path();
  }
}

}  // namespace
}  // namespace tamrin::test
