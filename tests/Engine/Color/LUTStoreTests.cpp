/*
 * Runs the look library, the LUT importer and the recents list against real files. The fixture
 * points XDG_DATA_HOME at a temporary folder before each test, so the default stores land there
 * and the user's own data stays untouched. The library tests follow a look from its name or path
 * to a readable file, the import tests follow a picked file into a store keyed by its content, and
 * the recents tests follow entries through the JSON file and back. Files are created for real
 * because the code under test looks at the disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "ColorTestSupport.h"
#include "Engine/Color/InputLUTImport.h"
#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/LUTLibrary.h"
#include "Engine/Color/LUTRecentStore.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/System/Folders.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using FK = InputLUTImport::FailureKind;

// Per-user data in a temporary folder for the length of a test.
class UserData : public ::testing::Test {
 protected:
  // The old value is copied into a string before setenv, since the pointer from getenv may not
  // survive a change of the variable.
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) previous = old;
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    fs::create_directories(home.path() / "data");
  }
  // A variable that was not set before is removed again and not left empty, so later tests in the
  // same process see the environment they would have had.
  void TearDown() override {
    if (previous) {
      setenv("XDG_DATA_HOME", previous->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  fs::path appSupport() const { return platform::applicationSupportDirectory(); }

  test::TempDir home{"tamrin-luts"};
  std::optional<std::string> previous;
};

// Turns the importer's exception into a value that a table can hold: nullopt means the import
// succeeded. An exception of another type is not caught and fails the test.
std::optional<FK> importFailure(const fs::path& file, const fs::path& store) {
  try {
    InputLUTImport::importFile(file, store);
  } catch (const InputLUTImport::Failure& f) {
    return f.kind();
  }
  return std::nullopt;
}

TEST_F(UserData, LibraryListsBuiltInAndUserLooks) {
  const auto builtIn = LUTLibrary::builtIn();
  // This stops the test on a wrong count, because entries are read by index further down.
  ASSERT_EQ(builtIn.size(), 11u);
  for (const auto& e : builtIn) EXPECT_TRUE(e.valid) << e.name;
  EXPECT_EQ(builtIn[1].name, "02-TealOrange.cube");

  // A built-in look is found by its bare name or its full file name, in either letter case. Part
  // of a name is not enough: "Teal" does not find 02-TealOrange.cube.
  for (const char* name : {"night", "NIGHT", "07-night.CUBE"}) {
    const auto e = LUTLibrary::builtInEntry(name);
    ASSERT_TRUE(e) << name;
    EXPECT_EQ(e->name, "07-Night.cube");
  }
  EXPECT_FALSE(LUTLibrary::builtInEntry("Teal"));

  const auto resource = LUTLibrary::resolvedURL("02-TealOrange.cube");
  ASSERT_TRUE(resource);
  EXPECT_EQ(*resource, *LUTLibrary::bundledURL("02-TealOrange.cube"));
  EXPECT_FALSE(LUTLibrary::resolvedURL("99-Missing.cube"));
  // A built-in look is stored by file name only, while a user look is stored by its path. That
  // keeps the two apart below, where the look folder holds a file with the same name as a built-in
  // one.
  EXPECT_EQ(LUTLibrary::persistedPath(builtIn[1]), "02-TealOrange.cube");

  // The program's look folder is always readable; other folders only once the user picked them.
  const fs::path looks = LUTAccessPolicy::lookFolder();
  fs::create_directories(looks / "sub");
  // The hidden file, the one in a subfolder and the text file must not be listed. The others sort
  // without regard to case and with digits compared as numbers, so "look 2" comes before "Look
  // 10".
  for (const char* name : {"Look 10.cube", "look 2.CUBE", "Look 1.cube", ".x.cube", "sub/y.cube", "02-TealOrange.cube"}) {
    test::writeText(looks / name, test::identityCube(2));
  }
  test::writeText(looks / "notes.txt", "x");
  // The header promises 2 × 2 × 2 = 8 rows and none follow. Such a file stays in the list, marked
  // invalid with size 0, so the user can still see it.
  test::writeText(looks / "broken.cube", "LUT_3D_SIZE 2\n");
  const auto listed = LUTLibrary::scan(looks);
  std::vector<std::string> names;
  for (const auto& e : listed) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"02-TealOrange.cube", "broken.cube", "Look 1.cube", "look 2.CUBE", "Look 10.cube"}));
  EXPECT_FALSE(listed[1].valid);
  EXPECT_EQ(listed[1].size, 0);
  EXPECT_TRUE(listed[2].valid);
  EXPECT_EQ(listed[2].size, 2);
  EXPECT_EQ(LUTLibrary::persistedPath(listed[0]), (looks / "02-TealOrange.cube").string());
  EXPECT_EQ(LUTLibrary::resolvedURL((looks / "02-TealOrange.cube").string()), looks / "02-TealOrange.cube");

  const fs::path elsewhere = home.path() / "elsewhere";
  fs::create_directories(elsewhere);
  test::writeText(elsewhere / "a.cube", test::identityCube(2));
  // Before the grant, a path in this folder does not resolve, and scan lists the file but marks it
  // invalid although its content is a good cube.
  EXPECT_FALSE(LUTLibrary::resolvedURL((elsewhere / "a.cube").string()));
  EXPECT_FALSE(LUTLibrary::scan(elsewhere)[0].valid);
  LUTAccessPolicy::grantFolder(elsewhere);
  EXPECT_TRUE(LUTLibrary::scan(elsewhere)[0].valid);
  EXPECT_EQ(LUTLibrary::resolvedURL((elsewhere / "a.cube").string()), elsewhere / "a.cube");
  EXPECT_TRUE(LUTLibrary::scan(home.path() / "no such folder").empty());
}

TEST_F(UserData, ImportProvesAndStoresTheCubeOnce) {
  const fs::path picked = home.path() / "picked";
  fs::create_directories(picked);
  const std::string cube = test::identityCube(3);
  test::writeText(picked / "Camera.CUBE", cube);
  test::writeText(picked / "Copy.cube", cube);

  const auto first = InputLUTImport::importFile(picked / "Camera.CUBE");
  // The folder name is the SHA-256 of the file's bytes and the file keeps its picked name, so
  // equal content under two names shares one folder.
  const fs::path digestFolder = LUTAccessPolicy::inputLUTStoreFolder() / platform::sha256Hex(cube);
  EXPECT_EQ(first, (LUTEntry{"Camera.CUBE", digestFolder / "Camera.CUBE", 3, true}));
  struct stat before {};
  // A file replaced through a rename gets a new inode, so comparing the numbers before and after
  // shows that the second import left the stored file in place.
  ASSERT_EQ(::stat(first.url.c_str(), &before), 0);
  EXPECT_EQ(InputLUTImport::importFile(picked / "Camera.CUBE"), first);
  struct stat after {};
  ASSERT_EQ(::stat(first.url.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not written again
  const auto copy = InputLUTImport::importFile(picked / "Copy.cube");
  EXPECT_EQ(copy.url, digestFolder / "Copy.cube");
  // The stored copy is what clips refer to, and the renderer may read it.
  EXPECT_EQ(VideoCubeLUT::load(first.url).size, 3);

  const fs::path store = home.path() / "store";
  // The layout is store/digest/file, so the store is two levels above the returned path.
  EXPECT_EQ(InputLUTImport::importFile(picked / "Copy.cube", store).url.parent_path().parent_path(), store);
}

TEST_F(UserData, ImportRefusesWhatIsNotASmallReadableCube) {
  const fs::path d = home.path();
  const fs::path store = d / "store";
  fs::create_directories(d / "folder.cube");
  test::writeText(d / "empty.cube", "");
  test::writeText(d / "one.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  // The length is given because the text holds zero bytes; without it the string would end after
  // the "L".
  test::writeText(d / "utf16.cube", std::string("\xFF\xFEL\0U\0T\0", 8));
  test::writeText(d / "a.cube.zip", test::identityCube(2));
  test::writeText(d / "real.cube", test::identityCube(2));
  // Eight rows match the declared size, so the row count gives no ground for refusal and the
  // values have to.
  std::string nan = "LUT_3D_SIZE 2\n";
  for (int i = 0; i < 8; ++i) nan += "nan nan nan\n";
  test::writeText(d / "nan.cube", nan);
  fs::create_symlink(d / "real.cube", d / "link.cube");
  // The two sizes sit on either side of the limit. A file of exactly maximumBytes passes the size
  // check and is refused only as a cube, while one byte more is tooLarge.
  for (const auto& [name, size] : {std::pair{"exact.cube", InputLUTImport::maximumBytes}, std::pair{"over.cube", InputLUTImport::maximumBytes + 1}}) {
    std::ofstream(d / name).close();
    fs::resize_file(d / name, size);
  }
  struct Case {
    const char* name;
    std::optional<FK> failure;
  };
  // The zip-named file holds a good cube, so its name alone decides. The link points to a good
  // cube too, and is refused because it is a link.
  const Case cases[] = {{"a.cube.zip", FK::notCube},       {"folder.cube", FK::notRegularFile}, {"link.cube", FK::notRegularFile},
                        {"empty.cube", FK::invalidCube},   {"one.cube", FK::invalidCube},       {"utf16.cube", FK::invalidCube},
                        {"exact.cube", FK::invalidCube},   {"over.cube", FK::tooLarge},         {"nan.cube", FK::invalidCube},
                        {"real.cube", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(importFailure(d / c.name, store), c.failure) << c.name;
  EXPECT_FALSE(fs::exists(appSupport() / "InputLUTs"));  // a given store is the only place written
}

TEST_F(UserData, RecentsKeepEightNewestFirst) {
  const fs::path file = appSupport() / "input-lut-recents.json";
  EXPECT_EQ(LUTRecentStore::storeURL(), file);
  std::vector<fs::path> luts;
  // The files have to exist, because load drops entries whose path is gone.
  for (int i = 0; i < 10; ++i) {
    luts.push_back(home.path() / ("lut" + std::to_string(i) + ".cube"));
    test::writeText(luts.back(), "x");
  }
  auto entryOf = [&](int i, std::string name = {}) {
    return LUTEntry{name.empty() ? luts[std::size_t(i)].filename().string() : name, luts[std::size_t(i)], 0, true};
  };
  auto list = LUTRecentStore::record(entryOf(0));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(fs::exists(file));
  // Nine entries are recorded in total, 0 to 8, against a limit of eight, so entry 0 falls off the
  // end.
  for (int i = 1; i < 9; ++i) list = LUTRecentStore::record(entryOf(i));
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.front().path, luts[8].string());
  EXPECT_EQ(list.back().path, luts[1].string());  // the ninth dropped the oldest
  // Recording a known path again moves it to the front under its new name; the path identifies an
  // entry, not the name.
  list = LUTRecentStore::record(entryOf(4, "Renamed"));
  EXPECT_EQ(list.front(), (LUTRecentEntry{luts[4].string(), "Renamed"}));
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [&](const auto& e) { return e.path == luts[4].string(); }), 1);
  EXPECT_EQ(LUTRecentStore::load(), list);

  fs::remove(luts[8]);
  EXPECT_EQ(LUTRecentStore::load().size(), 7u);

  const auto folder = home.path() / "a folder";
  fs::create_directories(folder);
  // Of these five, the number, the empty path and the missing file are skipped, while an entry
  // without a name takes its file name. A folder passes, since only existence counts here.
  nlohmann::json written = nlohmann::json::array({{{"path", luts[0].string()}}, 7, {{"path", folder.string()}, {"name", "F"}},
                                                  {{"path", ""}}, {{"path", (home.path() / "gone.cube").string()}}});
  // Nine more follow, of which lut8 was deleted above. That leaves ten usable entries, so a result
  // of eight shows that bad entries are dropped before the limit is applied; cutting first would
  // leave five.
  for (int i = 1; i < 10; ++i) written.push_back({{"path", luts[std::size_t(i)].string()}, {"name", "n"}});
  test::writeText(file, written.dump());
  const auto loaded = LUTRecentStore::load();
  ASSERT_EQ(loaded.size(), 8u);
  EXPECT_EQ(loaded[0], (LUTRecentEntry{luts[0].string(), "lut0.cube"}));
  EXPECT_EQ(loaded[1].name, "F");
  // Valid JSON that is not an array and text that is not JSON both give an empty list without
  // throwing.
  for (const char* damaged : {R"({"path": "x"})", "not json"}) {
    test::writeText(file, damaged);
    EXPECT_TRUE(LUTRecentStore::load().empty()) << damaged;
  }

  const LUTRecentEntry fresh{"/a.cube", "a"};
  const std::vector<LUTRecentEntry> two{{"/b.cube", "b"}, {"/a.cube", "old"}};
  // upsert works on the list alone and does not look at the disk. A limit of zero or less gives an
  // empty list.
  EXPECT_TRUE(LUTRecentStore::upsert(fresh, two, 0).empty());
  EXPECT_TRUE(LUTRecentStore::upsert(fresh, two, -3).empty());
  EXPECT_EQ(LUTRecentStore::upsert(fresh, two, 1), (std::vector<LUTRecentEntry>{fresh}));
  EXPECT_EQ(LUTRecentStore::upsert(fresh, two, 8), (std::vector<LUTRecentEntry>{fresh, {"/b.cube", "b"}}));
  // A recent entry holds only a path and a name, so the LUT entry made from it has size 0 and
  // counts as valid without the file being read.
  EXPECT_EQ(LUTRecentStore::lutEntry(fresh), (LUTEntry{"a", "/a.cube", 0, true}));
}

}  // namespace
}  // namespace tamrin
