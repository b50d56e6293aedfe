// Quitting the editor while background work runs: the work ends before the process tears down
// what it reads (under the sanitizers, anything read after that fails the run).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "Engine/Document/VideoProject.h"
#include "Support/ChildProcess.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using tamrin::test::BackgroundProcess;

// The names in a folder, hidden ones too; none when it is missing.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) names.push_back(entry.path().filename().string());
  return names;
}

// A phone's HLG clip is built a preview proxy as soon as a project shows it. Quit while that build
// converts its pictures: it is cancelled and has ended, its temporary file gone, before the
// process ends.
TEST(TamrinQuit, DuringAPreviewProxyBuildTheBuildEndsFirst) {
  tamrin::test::TempDir home("tamrin-quit");
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all);
  // Long enough that its build is still converting when the quit comes, even on a fast machine.
  const fs::path clip = home / "hlg.mov";
  tamrin::test::runCommand("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=640x360:r=30:d=60 -c:v libx265 "
                           "-preset ultrafast -x265-params log-level=error -pix_fmt yuv420p10le -tag:v hvc1 "
                           "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc " +
                           tamrin::test::shellQuoted(clip));
  tamrin::VideoProject project;
  project.name = "quit";
  tamrin::VideoTrack track;
  track.kind = tamrin::VideoTrack::Kind::video;
  tamrin::VideoClip video(platform::UUID::random(), tamrin::MediaReference(std::nullopt, clip.string()),
                          platform::CMTimeMake(0, 600), platform::CMTimeMake(60 * 600, 600),
                          platform::CMTimeMake(0, 600));
  video.color().inputSpace = tamrin::InputColorSpace::hlg();
  track.clips = tamrin::SharedValueList<tamrin::VideoClip>(std::vector<tamrin::VideoClip>{video});
  project.tracks.push_back(std::move(track));
  const fs::path document = home / "quit.tamrin";
  std::ofstream(document) << project.encodedData();

  BackgroundProcess editor({(tamrin::test::buildDir() / "tamrin").string(), document.string()},
                           {{"XDG_RUNTIME_DIR", (home / "runtime").string()},
                            {"XDG_DATA_HOME", (home / "data").string()},
                            {"XDG_CACHE_HOME", (home / "cache").string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"QT_QPA_PLATFORM", "offscreen"}});
  const fs::path proxies = home / "cache" / "Tamrin" / "PreviewProxies";
  // The build's writer stages the proxy's temporary file from its first pictures on.
  const auto writing = [&] {
    const auto names = namesIn(proxies);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.find("tmp-") != name.npos; });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!writing() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(writing()) << "no proxy build started";

  editor.signal(SIGTERM);
  int signal = 0;
  EXPECT_EQ(editor.wait(&signal), 0) << "ended by signal " << signal;
  // Neither the staged file of a build cut off by the process's end, nor a proxy: the quit came
  // during the build, which ended, cancelled, and took its files away.
  EXPECT_EQ(namesIn(proxies), std::vector<std::string>{});
}

}  // namespace
