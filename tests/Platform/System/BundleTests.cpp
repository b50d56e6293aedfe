/*
 * Checks that resources are found only inside their bundle folder, that property values keep their
 * types, and that resource reads respect a size cap and refuse what is not a regular file. The
 * bundle tests share a small folder tree with one file planted just outside it, while the parsing
 * tests use literal JSON. The main bundle test reads the resources folder of the running program,
 * so TAMRIN_RESOURCES_DIR must be set for it.
 */
#include "Platform/System/Bundle.h"
#include "Platform/System/InfoPlist.h"
#include "Platform/System/ResourceData.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using platform::Bundle;
using platform::InfoPlist;
using platform::InfoPlistError;
using platform::InfoValue;

void writeFile(const fs::path& path, const std::string& text) {
  // An output stream does not create missing folders and would fail without a word, so the parents
  // are made first.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class BundleFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "Info.json", "{}");
    writeFile(dir / "Looks" / "Warm.cube", "x");
    writeFile(dir / "en.lproj" / "Localizable.strings", "");
    fs::create_directories(dir / "pt-BR.lproj");
    writeFile(dir / "notes.lproj", "a file, not a language folder");
    // Sits next to the temporary folder and carries its name, so it is a real file that a "../"
    // name can reach and fixtures in differently named folders do not collide.
    writeFile(dir.path().parent_path() / (dir.path().filename().string() + "-outside.json"), "{}");
  }
  // The planted file lies outside dir and needs its own removal. The dir member is still alive
  // here, because the fixture is destroyed after TearDown.
  void TearDown() override { fs::remove(dir.path().parent_path() / (dir.path().filename().string() + "-outside.json")); }

  tamrin::test::TempDir dir{"tamrin-bundle"};
};

TEST_F(BundleFolder, FindsResourcesAndRefusesNamesThatLeaveTheFolder) {
  const auto bundle = Bundle::open(dir.path());
  ASSERT_TRUE(bundle);
  struct Case {
    const char* name;
    const char* type;
    const char* subdirectory;
    bool found;
  };
  // Names a file that exists, so a refusal comes from leaving the folder and not from a missing
  // file. The string must outlive the table, which keeps its c_str() pointer.
  const std::string outside = "../" + dir.path().filename().string() + "-outside";
  // The first four exist in the tree. "Info" without a type is not completed to Info.json, and
  // "Warm" without its subdirectory is not searched for deeper down. The last four try to get out
  // by name or by subdirectory.
  const Case cases[] = {
      {"Info", "json", "", true},
      {"Warm", "cube", "Looks", true},
      {"en", "lproj", "", true},
      {"Localizable", "strings", "en.lproj", true},
      {"Info", "", "", false},
      {"de", "lproj", "", false},
      {"Warm", "cube", "", false},
      {"..", "", "", false},
      {outside.c_str(), "json", "", false},
      {"Info", "json", "../" , false},
      {"Localizable", "strings", "/etc", false},
  };
  for (const auto& c : cases) {
    const auto path = bundle->pathForResource(c.name, c.type, c.subdirectory);
    EXPECT_EQ(path.has_value(), c.found) << c.name << "." << c.type << " in '" << c.subdirectory << "'";
    if (path) {
      EXPECT_TRUE(fs::exists(*path));
    }
  }
}

TEST_F(BundleFolder, ListsOnlyLanguageFolders) {
  // notes.lproj has the right suffix but is a plain file, so it is left out. The comparison also
  // fixes the order of the names.
  EXPECT_EQ(Bundle::open(dir.path())->localizations(), (std::vector<std::string>{"en", "pt-BR"}));
  EXPECT_FALSE(Bundle::open(dir / "Info.json"));
  EXPECT_FALSE(Bundle::open(dir / "missing"));
}

TEST(MainBundle, UsesTheResourcesFolderTheEnvironmentNames) {
  const auto& main = Bundle::main();
  ASSERT_TRUE(main.resourcesDirectory());
  // Both sides are made canonical so that links or a relative spelling in the variable do not
  // matter.
  EXPECT_EQ(fs::canonical(*main.resourcesDirectory()), fs::canonical(std::getenv("TAMRIN_RESOURCES_DIR")));
  EXPECT_EQ(main.bundlePath(), platform::executableDirectory());
  EXPECT_TRUE(main.pathForResource("Tamrin_Tamrin", "bundle"));
}

TEST(InfoPlistParse, KeepsTextsNumbersAndBooleans) {
  const auto plist = InfoPlist::parse(R"({"name": "Tamrin", "build": 42, "scale": 1.5, "beta": true,
                                          "big": 18446744073709551615, "list": [1], "nested": {"a": 1}})");
  EXPECT_EQ(plist.objectForInfoDictionaryKey("name"), InfoValue(std::string("Tamrin")));
  EXPECT_EQ(plist.objectForInfoDictionaryKey("build"), InfoValue(std::int64_t{42}));
  EXPECT_EQ(plist.objectForInfoDictionaryKey("scale"), InfoValue(1.5));
  EXPECT_EQ(plist.objectForInfoDictionaryKey("beta"), InfoValue(true));
  // 18446744073709551615 is 2^64 - 1, above the int64 maximum of 9223372036854775807, so it is
  // kept as a double, rounded to 2^64. The literal here rounds the same way.
  EXPECT_EQ(plist.objectForInfoDictionaryKey("big"), InfoValue(18446744073709551615.0));
  // Lists and nested objects are dropped one by one; the keys beside them still load.
  EXPECT_FALSE(plist.objectForInfoDictionaryKey("list"));
  EXPECT_FALSE(plist.objectForInfoDictionaryKey("nested"));
  EXPECT_FALSE(plist.objectForInfoDictionaryKey("absent"));
  EXPECT_EQ(plist.stringForKey("name"), "Tamrin");
  // The number 42 is not turned into the text "42".
  EXPECT_FALSE(plist.stringForKey("build"));
}

TEST(InfoPlistParse, RejectsWhatIsNotAnObject) {
  for (const char* text : {"", "[1, 2]", "\"text\"", "{\"a\": 1", "{} trailing"}) {
    try {
      InfoPlist::parse(text);
      // Reached only when parse did not throw. An exception of another type passes the handler and
      // fails the test.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const InfoPlistError& error) {
      EXPECT_EQ(error.code(), InfoPlistError::Code::malformed) << text;
    }
  }
  try {
    InfoPlist::load("/nonexistent/Info.json");
    ADD_FAILURE() << "loaded a missing file";
  } catch (const InfoPlistError& error) {
    EXPECT_EQ(error.code(), InfoPlistError::Code::unreadable);
  }
}

TEST(InfoPlistMain, HoldsTheApplicationKeys) {
  const auto& plist = InfoPlist::main();
  EXPECT_TRUE(plist.bundleIdentifier());
  EXPECT_TRUE(plist.stringForKey("CFBundleShortVersionString"));
  EXPECT_TRUE(plist.stringForKey("CFBundleVersion"));
  EXPECT_TRUE(plist.stringForKey("VELKAUpdateChannel"));
  // value_or makes a missing key fail just like an empty text.
  EXPECT_FALSE(plist.stringForKey("NSSpeechRecognitionUsageDescription").value_or("").empty());
}

TEST(ResourceData, RefusesFifosAndOversizedFiles) {
  tamrin::test::TempDir dir;
  writeFile(dir / "small", "12345");
  // The fifo has no writer, so an ordinary blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The cap is inclusive: five bytes pass with a cap of 5, and the same file is too large with a
  // cap of 4 below.
  EXPECT_EQ(platform::readResourceData(dir / "small", 5), "12345");

  struct Case {
    fs::path path;
    std::size_t cap;
    platform::ResourceDataError::Code code;
  };
  const Case cases[] = {
      {dir / "small", 4, platform::ResourceDataError::Code::tooLarge},
      {dir / "fifo", 100, platform::ResourceDataError::Code::notRegularFile},
      {dir.path(), 100, platform::ResourceDataError::Code::notRegularFile},
      {dir / "missing", 100, platform::ResourceDataError::Code::notFound},
  };
  for (const auto& c : cases) {
    try {
      platform::readResourceData(c.path, c.cap);
      ADD_FAILURE() << "read " << c.path;
    } catch (const platform::ResourceDataError& error) {
      EXPECT_EQ(error.code(), c.code) << c.path;
    }
  }
}

}  // namespace
