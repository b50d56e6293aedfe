/*
 * Runs the built editor as a child process and judges it by its exit code, its two output streams
 * and the files it leaves behind. The self-check tests arm it through the environment and compare
 * the complete report line, once with the build's own resources and once with a copy whose
 * contents the fixture controls. The handover test keeps one editor alive and sends it further
 * launches that share its environment, since the runtime folder is where they find each other. It
 * has to see the first editor's socket before it starts the next launch.
 */
#include "Engine/Document/VideoProject.h"
#include "Platform/System/InfoPlist.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using tamrin::test::EnvironmentChanges;
using tamrin::test::runProcess;

std::string tamrinPath() { return (tamrin::test::buildDir() / "tamrin").string(); }

// The editor as a user starts it: resources found beside the executable, no test overrides.
EnvironmentChanges plainStart(EnvironmentChanges changes) {
  // Emplacing leaves an existing key alone, so what the caller passed wins: the tests with
  // relocated resources keep their own TAMRIN_RESOURCES_DIR.
  changes.emplace("TAMRIN_RESOURCES_DIR", std::nullopt);
  // These three take precedence over LANG when the language of messages is chosen, so a value
  // inherited from the developer's shell would defeat the cases that set LANG.
  changes.emplace("LANGUAGE", std::nullopt);
  changes.emplace("LC_ALL", std::nullopt);
  changes.emplace("LC_MESSAGES", std::nullopt);
  return changes;
}

// Read from the property list instead of repeated here, so a change of wording does not break the
// tests. The key must be present, as the result is dereferenced unchecked.
std::string speechText() {
  return *platform::InfoPlist::main().stringForKey("NSSpeechRecognitionUsageDescription");
}

TEST(TamrinExecutable, AnswersVersionWithTheBundleVersion) {
  const auto result = runProcess({tamrinPath(), "--version"});
  EXPECT_EQ(result.exitCode, 0);
  // Equality covers the whole stream, so any extra line on standard output fails the test.
  EXPECT_EQ(result.out, "Tamrin " + *platform::InfoPlist::main().stringForKey("CFBundleShortVersionString") + "\n");
}

TEST(TamrinExecutable, ArmedSelfCheckReportsAndExits) {
  struct Case {
    std::string lang;
    std::string sample;
  };
  const Case cases[] = {{"de_DE.UTF-8", "Clips importieren …"}, {"C.UTF-8", "Import Clips…"}};
  // The report is compared with the path after symbolic links are resolved; canonical also throws
  // if the bundle is not there.
  const fs::path bundle = fs::canonical(tamrin::test::buildDir() / "Resources" / "Tamrin_Tamrin.bundle");
  for (const auto& c : cases) {
    const auto result = runProcess({tamrinPath()}, plainStart({{"TAMRIN_L10N_SMOKE", "1"}, {"LANG", c.lang}}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "L10N_SMOKE bundle=" + bundle.string() + " sample=" + c.sample + " speech=" + speechText() + "\n");
  }
}

// Each test gets a fixture object of its own and with it a fresh folder, so one test can delete
// the bundle without disturbing the other.
class RelocatedResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // TAMRIN_RESOURCES_DIR must be set for the test process itself, since it is the source of the
    // copy.
    fs::copy(fs::path(std::getenv("TAMRIN_RESOURCES_DIR")) / "Tamrin_Tamrin.bundle", dir / "Tamrin_Tamrin.bundle",
             fs::copy_options::recursive);
    // Only the identifier is given. The speech text is left out on purpose, and the report then
    // has to say <missing>.
    std::ofstream(dir / "Info.json") << R"({"CFBundleIdentifier": "com.velka.tamrin"})";
  }

  tamrin::test::TempDir dir{"tamrin-resources"};
};

TEST_F(RelocatedResources, SelfCheckWithoutSpeechTextSaysMissing) {
  const auto result = runProcess({tamrinPath()}, plainStart({{"TAMRIN_L10N_SMOKE", "1"},
                                                             {"TAMRIN_RESOURCES_DIR", dir.path().string()},
                                                             {"LANG", "C"}}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "L10N_SMOKE bundle=" + (dir / "Tamrin_Tamrin.bundle").string() +
                            " sample=Import Clips… speech=<missing>\n");
}

TEST_F(RelocatedResources, MissingResourceBundleStopsTheProcess) {
  // Info.json stays in place, so the missing bundle is the one difference from the test above.
  fs::remove_all(dir / "Tamrin_Tamrin.bundle");
  const auto result = runProcess({tamrinPath()}, plainStart({{"TAMRIN_L10N_SMOKE", "1"},
                                                             {"TAMRIN_RESOURCES_DIR", dir.path().string()}}));
  EXPECT_NE(result.exitCode, 0);
  // Empty output shows that the process stopped before it printed any report.
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("unable to find bundle named Tamrin_Tamrin"), std::string::npos) << result.err;
}

// One editor per user: a second launch hands its document to the first and ends at once.
TEST(TamrinExecutable, ASecondLaunchHandsItsDocumentToTheRunningEditor) {
  tamrin::test::TempDir home("tamrin-handover");
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all);
  // All launches below use this one environment; a different runtime folder would give a launch no
  // running editor to find.
  const EnvironmentChanges environment = plainStart({{"XDG_RUNTIME_DIR", (home / "runtime").string()},
                                                     {"XDG_DATA_HOME", (home / "data").string()},
                                                     {"XDG_CACHE_HOME", (home / "cache").string()},
                                                     {"QT_QPA_PLATFORM", "offscreen"}});
  // Writes a project under the given name and returns its path. The stream is a temporary, so the
  // file is complete before the path reaches a command line.
  const auto writeProject = [&](const std::string& name) {
    tamrin::VideoProject project;
    project.name = name;
    std::ofstream(home / (name + ".tamrin")) << project.encodedData();
    return (home / (name + ".tamrin")).string();
  };
  const fs::path recents = home / "data" / "Tamrin" / "recents.json";
  // Whether the running editor has opened the document: it is among its recent projects.
  const auto opened = [&](const std::string& fileName) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      // The file is opened anew each round to see the latest contents, and one that does not exist
      // yet simply reads as empty text.
      std::ifstream in(recents);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find(fileName) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  tamrin::test::BackgroundProcess editor({tamrinPath(), writeProject("first")}, environment);
  const fs::path socket = home / "runtime" / "tamrin" / "open-documents.sock";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(socket)) << "the first editor never listened";

  EXPECT_TRUE(opened("first.tamrin")) << "the editor did not open the document it was started with";

  // runProcess returning with code 0 is itself part of the proof: a launch that became an editor
  // would keep running.
  const auto second = runProcess({tamrinPath(), writeProject("some")}, environment, std::chrono::seconds(30));
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.err.find("handed 1 document(s) to the running editor"), std::string::npos) << second.err;
  EXPECT_TRUE(opened("some.tamrin")) << "the running editor never opened the handed-over document";

  // A file name that is not UTF-8 is handed over like any other.
  const std::string latin1 = (home / "caf\xe9.tamrin").string();
  std::ofstream(latin1) << tamrin::VideoProject().encodedData();
  const auto foreign = runProcess({tamrinPath(), latin1}, environment, std::chrono::seconds(20));
  EXPECT_EQ(foreign.exitCode, 0) << foreign.err;
  EXPECT_NE(foreign.err.find("handed 1 document(s) to the running editor"), std::string::npos) << foreign.err;

  // A list too long to hand over is refused, and that launch ends instead of becoming a second
  // editor beside the running one.
  std::vector<std::string> tooMany{tamrinPath()};
  // Each name is a slash, 3999 letters and a running number, so 4001 bytes or slightly more. The
  // loop runs 263 times, as 262 × 4001 = 1048262 is still within 1048576, and the list ends just
  // above 1 MiB. Many medium names are used because Linux limits a single argument to 128 KiB.
  for (std::size_t total = 0; total <= (std::size_t(1) << 20); total += 4001) {
    tooMany.push_back("/" + std::string(3999, 'a') + std::to_string(tooMany.size()));
  }
  const auto refused = runProcess(tooMany, environment, std::chrono::seconds(20));
  // Exit code 1 tells a refusal from the 0 of a successful handover.
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find("an editor is already running"), std::string::npos) << refused.err;
}

}  // namespace
