// The compiler cache serves one checkout's objects to every other, so the debug information must
// not name the folder that first compiled them: once that checkout is gone, gdb would find no .dwo
// file. Each compile unit of the editor and of this test names its .dwo by the build folder's path
// from the top of the checkout, which holds from there and, by the .dwo's own name, from the build
// folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using test::buildDir;
using test::sourceDir;

struct SkeletonUnit {
  std::string compDir;
  std::string dwoName;
};

// The split units of an executable as readelf lists them, without following them to their files;
// nothing when readelf cannot read it.
std::optional<std::vector<SkeletonUnit>> skeletonUnits(const fs::path& executable) {
  const std::string command = "readelf -wN --debug-dump=info --dwarf-depth=1 '" + executable.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  const std::regex attribute(R"(DW_AT_(dwo_name|comp_dir)\s*:.*\): (.*)$)");
  std::vector<SkeletonUnit> units;
  SkeletonUnit current;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.find("Compilation Unit @") != std::string::npos) {
      if (!current.dwoName.empty()) units.push_back(current);
      current = {};
      continue;
    }
    std::smatch match;
    if (!std::regex_search(text, match, attribute)) continue;
    (match[1] == "dwo_name" ? current.dwoName : current.compDir) = match[2];
  }
  if (!current.dwoName.empty()) units.push_back(current);
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return units;
}

TEST(DebugInformation, SplitUnitsNameTheirFilesFromTheCheckoutNotFromTheFolderThatCompiledThem) {
  // The sanitizer tree, and any tree not built by GCC, keeps its debug information in the
  // executables themselves.
  if (!TAMRIN_SPLIT_DWARF) GTEST_SKIP() << "this tree does not split its debug information";
  const std::vector<fs::path> executables = {fs::read_symlink("/proc/self/exe"), buildDir() / "tamrin"};
  for (const auto& executable : executables) {
    // The editor is there once the whole tree is built; this test's own executable always is.
    if (!fs::exists(executable)) continue;
    SCOPED_TRACE(executable.string());
    const auto units = skeletonUnits(executable);
    ASSERT_TRUE(units) << "readelf (binutils) could not read it";
    EXPECT_FALSE(units->empty()) << "no split units";
    for (const auto& unit : *units) {
      SCOPED_TRACE(unit.dwoName);
      EXPECT_FALSE(fs::path(unit.compDir).is_absolute()) << unit.compDir;
      EXPECT_TRUE(fs::exists(sourceDir() / unit.compDir / unit.dwoName)) << "from the checkout";
      EXPECT_TRUE(fs::exists(buildDir() / unit.dwoName)) << "from the build folder";
    }
  }
}

}  // namespace
}  // namespace tamrin
