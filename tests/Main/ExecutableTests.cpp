#include "Platform/System/InfoPlist.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using tamrin::test::EnvironmentChanges;
using tamrin::test::runProcess;

std::string tamrinPath() { return (tamrin::test::buildDir() / "tamrin").string(); }

// The editor as a user starts it: resources found beside the executable, no test overrides.
EnvironmentChanges plainStart(EnvironmentChanges changes) {
  changes.emplace("TAMRIN_RESOURCES_DIR", std::nullopt);
  changes.emplace("LANGUAGE", std::nullopt);
  changes.emplace("LC_ALL", std::nullopt);
  changes.emplace("LC_MESSAGES", std::nullopt);
  return changes;
}

std::string speechText() {
  return *platform::InfoPlist::main().stringForKey("NSSpeechRecognitionUsageDescription");
}

TEST(TamrinExecutable, AnswersVersionWithTheBundleVersion) {
  const auto result = runProcess({tamrinPath(), "--version"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Tamrin " + *platform::InfoPlist::main().stringForKey("CFBundleShortVersionString") + "\n");
}

TEST(TamrinExecutable, ArmedSelfCheckReportsAndExits) {
  struct Case {
    std::string lang;
    std::string sample;
  };
  const Case cases[] = {{"de_DE.UTF-8", "Clips importieren …"}, {"C.UTF-8", "Import Clips…"}};
  const fs::path bundle = fs::canonical(tamrin::test::buildDir() / "Resources" / "Tamrin_Tamrin.bundle");
  for (const auto& c : cases) {
    const auto result = runProcess({tamrinPath()}, plainStart({{"TAMRIN_L10N_SMOKE", "1"}, {"LANG", c.lang}}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "L10N_SMOKE bundle=" + bundle.string() + " sample=" + c.sample + " speech=" + speechText() + "\n");
  }
}

class RelocatedResources : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(std::getenv("TAMRIN_RESOURCES_DIR")) / "Tamrin_Tamrin.bundle", dir / "Tamrin_Tamrin.bundle",
             fs::copy_options::recursive);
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
  fs::remove_all(dir / "Tamrin_Tamrin.bundle");
  const auto result = runProcess({tamrinPath()}, plainStart({{"TAMRIN_L10N_SMOKE", "1"},
                                                             {"TAMRIN_RESOURCES_DIR", dir.path().string()}}));
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("unable to find bundle named Tamrin_Tamrin"), std::string::npos) << result.err;
}

}  // namespace
