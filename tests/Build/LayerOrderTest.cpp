// Every include between our own folders follows the layer order of the design: a folder may use
// its own files and those of folders on earlier levels of the table below, nothing on its own
// level or later. A new folder gets a row here before it lands; the test names any folder with
// sources but no row, and every include that breaks the order by file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;

// One line per level, earliest first. Folders on one line are siblings and do not use each
// other, except on an open line. A service with no fixed place goes on the line after the last
// folder it needs ("after X"); a folder below another in the tree (VelkaMCP/Transport) belongs
// to the nearest row above it.
struct Level {
  bool open;  // the members may use one another (their libraries' links order them)
  std::vector<std::string> folders;
};
const std::vector<Level> kLevels = {
    {true,
     {"Platform/CoreMedia", "Platform/Geometry", "Platform/Json", "Platform/Crypto", "Platform/Concurrency",
      "Platform/Observation", "Platform/System", "Platform/MCP", "Platform/Media", "Platform/Codec", "Platform/Image",
      "Platform/Text", "Platform/ImageIO", "Platform/UniformTypes", "Platform/Vision", "Platform/Speech",
      "Platform/Keychain", "Platform/Net", "Platform/WebAuth", "Platform/Update"}},
    {false, {"Localization"}},
    {false, {"VelkaFileAccess"}},
    {false, {"VelkaMCP"}},
    // The engine, in its own order.
    {false, {"Engine/Document"}},
    {false, {"Engine/Timeline", "Engine/History", "Engine/Imaging", "Engine/Titles",
             /* after Document: */ "Engine/SourceAccess", "Engine/Thumbnails"}},
    {false, {"Engine/Color", /* after SourceAccess: */ "Engine/Waveform", "Engine/Analysis"}},
    {false, {"Engine/Compositor", /* after Analysis: */ "Engine/Tracking", "Engine/Music",
             /* after Titles and Color: */ "Engine/Overlays"}},
    {false, {"Engine/CompositionPlan", /* after the colour core: */ "Engine/Remux",
             /* after Timeline and Music: */ "Engine/Vizi"}},
    {false, {/* after Remux, under Import's relinking: */ "Engine/ManagedMedia"}},
    {false, {"Engine/TitlePins", /* after Remux: */ "Engine/Import", /* after Vizi: */ "Engine/DisplayNames"}},
    {false, {/* after Import: */ "Engine/Export"}},
    {false, {/* the encoder contract: */ "Engine/Proxy"}},
    {false, {"Engine/Composition"}},
    {false, {/* the services build compositions: */ "Engine/ExportServices"}},
    {false, {"Playback"}},
    {false, {"Editor"}},
    {false, {"MCP"}},
    {false, {"VelkaUpdate"}},
    {false, {"UI"}},
    {false, {"UI/Galleries"}},
    {false, {"VelkaUpdate/Views"}},
    {false, {"App"}},
    {false, {"Main", "Bridge"}},
};

// Only these folders see FFmpeg.
const std::vector<std::string> kFFmpegFolders = {"Platform/Media", "Platform/Codec"};

struct Row {
  std::string folder;
  std::size_t level;
};

std::map<std::string, std::size_t> levelsByFolder() {
  std::map<std::string, std::size_t> levels;
  for (std::size_t level = 0; level < kLevels.size(); ++level) {
    for (const auto& folder : kLevels[level].folders) levels.emplace(folder, level);
  }
  return levels;
}

// The row a path below src/ belongs to: its longest folder prefix with a row.
std::optional<Row> rowOf(const std::string& relative, const std::map<std::string, std::size_t>& levels) {
  std::optional<Row> best;
  for (const auto& [folder, level] : levels) {
    if (relative.size() > folder.size() && relative.compare(0, folder.size(), folder) == 0 &&
        relative[folder.size()] == '/' && (!best || folder.size() > best->folder.size())) {
      best = Row{folder, level};
    }
  }
  return best;
}

bool isSource(const fs::path& path) {
  const auto extension = path.extension();
  return extension == ".h" || extension == ".cpp" || extension == ".hpp" || extension == ".in";
}

struct Finding {
  std::vector<std::string> unlistedFolders;
  std::vector<std::string> wrongIncludes;
};

Finding scan(const fs::path& sourceRoot) {
  const auto levels = levelsByFolder();
  Finding finding;
  const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
  const std::regex ffmpeg(R"re(^\s*#\s*include\s*<(libav[a-z]*|libsw[a-z]*)/)re");
  std::map<std::string, bool> reported;
  for (const auto& entry : fs::recursive_directory_iterator(sourceRoot)) {
    if (!entry.is_regular_file() || !isSource(entry.path())) continue;
    const std::string relative = entry.path().lexically_relative(sourceRoot).generic_string();
    const auto row = rowOf(relative, levels);
    if (!row) {
      const std::string folder = entry.path().parent_path().lexically_relative(sourceRoot).generic_string();
      if (!reported[folder]) {
        finding.unlistedFolders.push_back("src/" + folder + " has sources but no row in the layer table of " +
                                          "tests/Build/LayerOrderTest.cpp: add it on the level its includes put it");
        reported[folder] = true;
      }
      continue;
    }
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      // Most lines include nothing; the expressions look only at those that may.
      if (line.find("include") == std::string::npos) continue;
      const std::string where = "src/" + relative + ":" + std::to_string(number);
      std::smatch match;
      if (std::regex_search(line, match, ffmpeg) &&
          std::find(kFFmpegFolders.begin(), kFFmpegFolders.end(), row->folder) == kFFmpegFolders.end()) {
        finding.wrongIncludes.push_back(where + " includes FFmpeg's <" + match[1].str() +
                                        "/…>: only Platform/Media and Platform/Codec may");
        continue;
      }
      if (!std::regex_search(line, match, quoted)) continue;
      const std::string target = match[1].str();
      if (!fs::exists(sourceRoot / target)) continue;  // a sibling, generated or third-party header
      const auto used = rowOf(target, levels);
      if (!used) {
        finding.wrongIncludes.push_back(where + " includes \"" + target + "\" from a folder with no row");
        continue;
      }
      if (used->folder == row->folder || used->level < row->level ||
          (used->level == row->level && kLevels[row->level].open)) {
        continue;
      }
      finding.wrongIncludes.push_back(where + " includes \"" + target + "\": " + row->folder + " may not use " +
                                      used->folder + (used->level == row->level ? " (same level)" : " (a later level)"));
    }
  }
  return finding;
}

TEST(LayerOrder, EveryFolderHasARowAndEveryIncludeFollowsTheOrder) {
  const Finding finding = scan(test::sourceDir() / "src");
  for (const auto& message : finding.unlistedFolders) ADD_FAILURE() << message;
  for (const auto& message : finding.wrongIncludes) ADD_FAILURE() << message;
}

TEST(LayerOrder, TheTableNamesEachFolderOnce) {
  std::map<std::string, int> seen;
  for (const auto& level : kLevels) {
    for (const auto& folder : level.folders) EXPECT_EQ(++seen[folder], 1) << folder;
  }
}

// The check itself, on a small tree: it finds an include upwards, one between siblings, FFmpeg
// outside the media folders and a folder with no row, and passes what the order allows.
TEST(LayerOrder, TheCheckFindsEachKindOfBreak) {
  test::TempDir dir{"layer-order"};
  const fs::path root = dir.path();
  const auto write = [&](const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  };
  write("Platform/Media/Reader.h", "#include <libavformat/avformat.h>\n#include \"Platform/CoreMedia/CMTime.h\"\n");
  write("Platform/CoreMedia/CMTime.h", "#pragma once\n");
  write("Engine/Document/Clip.h", "#pragma once\n#include \"Platform/Media/Reader.h\"\n");
  write("Engine/Timeline/Ops.h", "#include \"Engine/Document/Clip.h\"\n#include \"Engine/History/Beat.h\"\n");
  write("Engine/History/Beat.h", "#include <libavcodec/avcodec.h>\n");
  write("Engine/Document/Back.cpp", "#include \"Engine/Timeline/Ops.h\"\n");
  write("VelkaMCP/Transport/Socket.h", "#include \"VelkaMCP/Host.h\"\n#include \"Localization/L10n.h\"\n");
  write("VelkaMCP/Host.h", "");
  write("Localization/L10n.h", "");
  write("Engine/Nowhere/Thing.h", "");

  const Finding finding = scan(root);
  ASSERT_EQ(finding.unlistedFolders.size(), 1u);
  EXPECT_NE(finding.unlistedFolders[0].find("src/Engine/Nowhere"), std::string::npos);
  std::vector<std::string> found = finding.wrongIncludes;
  std::sort(found.begin(), found.end());
  const std::vector<std::string> expected = {
      "src/Engine/Document/Back.cpp:1 includes \"Engine/Timeline/Ops.h\": Engine/Document may not use Engine/Timeline "
      "(a later level)",
      "src/Engine/History/Beat.h:1 includes FFmpeg's <libavcodec/…>: only Platform/Media and Platform/Codec may",
      "src/Engine/Timeline/Ops.h:2 includes \"Engine/History/Beat.h\": Engine/Timeline may not use Engine/History (same "
      "level)",
  };
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace tamrin
