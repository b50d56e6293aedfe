/*
 * Builds small trees on disk and checks how DropImport turns dropped paths into a window action, a
 * media list and an ignored list. Each test has a temporary root of its own, and the fixture's
 * helpers create an entry and hand back the full path that the expectations compare against. Files
 * hold a single byte and still count as videos, so names, folder structure and links decide the
 * results here. The later tests build on the walk's order, then on its depth and count limits,
 * then on how links are resolved.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "Editor/DropImport.h"
#include "Support/TempDir.h"

using namespace tamrin;
namespace fs = std::filesystem;

namespace {

class DropImportTree : public ::testing::Test {
 protected:
  test::TempDir temp{"drop-import"};
  // Expected paths are compared whole while classify returns resolved ones, so the root is made
  // canonical first; a temporary folder reached through a link would otherwise fail the
  // comparisons. It is initialised from temp, which therefore has to be declared before it.
  fs::path root = fs::canonical(temp.path());
  fs::path touch(const fs::path& relative) {
    const fs::path file = root / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    return file;
  }
  fs::path folder(const fs::path& relative) {
    fs::create_directories(root / relative);
    return root / relative;
  }
};

TEST_F(DropImportTree, TheMediaTestReadsTheNameOnly) {
  struct Case {
    const char* name;
    bool media;
  };
  for (const auto& c : {Case{"Clip.MKV", true}, Case{"clip.webm", true}, Case{"clip.mov", true},
                        Case{"clip.MP4", true}, Case{"clip", false}, Case{"song.mp3", false},
                        Case{"still.png", false}, Case{"notes.txt", false}, Case{".mov", false}})
    EXPECT_EQ(DropImport::isImportableMedia(root / c.name), c.media) << c.name;
  // A FIFO is judged by its name and never opened here (opening it would block).
  const fs::path fifo = root / "clip.mov";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(DropImport::classify({fifo}).media, std::vector<fs::path>{fifo});
}

TEST_F(DropImportTree, ActionsFollowProjectsThenMediaThenRefusal) {
  using Action = DropImport::Action;
  const auto first = touch("one.tamrin");
  const auto second = touch("two.tamrin");
  const auto video = touch("v.mov");
  const auto song = touch("song.wav");
  const auto image = touch("still.jpg");
  const auto empty = folder("empty");
  touch("empty/readme.txt");
  EXPECT_EQ(DropImport::windowAction({}), Action::none());
  EXPECT_EQ(DropImport::windowAction({first, second}), Action::openProject(first));
  EXPECT_EQ(DropImport::windowAction({video, second}), Action::openProject(second)) << "a project wins";
  EXPECT_EQ(DropImport::windowAction({song, image}), Action::reject());
  EXPECT_EQ(DropImport::windowAction({empty}), Action::reject());
  // The folder does hold readme.txt, but it is the dropped folder itself that is reported as
  // ignored, not the file inside it.
  EXPECT_EQ(DropImport::classify({empty, song}).ignored, (std::vector<fs::path>{empty, song}));
  EXPECT_EQ(DropImport::windowAction({video}), Action::importMedia({video}));
  // A folder named like a project is walked for media.
  const auto named = touch("x.tamrin/inside.mov");
  EXPECT_EQ(DropImport::windowAction({root / "x.tamrin"}), Action::importMedia({named}));
}

TEST_F(DropImportTree, FoldersAreWalkedInPathOrderWithinTheirLimits) {
  for (const char* name : {"b.mov", "A.mov", "a.mov", ".hidden.mov", "clip10.mov", "clip2.mov", "song.mp3"})
    touch(fs::path("order") / name);
  // Path order compares characters, so "A" comes before "a" and clip10 before clip2, because "1"
  // sorts before "2". The hidden video and the song are passed over in a walk.
  EXPECT_EQ(DropImport::classify({root / "order"}).media,
            (std::vector<fs::path>{root / "order/A.mov", root / "order/a.mov", root / "order/b.mov",
                                   root / "order/clip10.mov", root / "order/clip2.mov"}));
  // A hidden video dropped directly is taken.
  EXPECT_EQ(DropImport::classify({root / "order/.hidden.mov"}).media,
            std::vector<fs::path>{root / "order/.hidden.mov"});

  // Level 6 is listed, level 7 is not.
  fs::path deep = "deep";
  for (int level = 1; level <= 7; ++level) {
    deep /= "d" + std::to_string(level);
    // One video per level makes the count show the depth reached. "at…" sorts before the "d…"
    // folder beside it, so the deepest video comes last.
    touch(deep / ("at" + std::to_string(level) + ".mov"));
  }
  const auto found = DropImport::classify({root / "deep"}).media;
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found.back().filename(), "at6.mov");

  // 300 videos: the first 256 in path order; a later folder is ignored, a later loose video left out.
  char name[32];
  for (int i = 0; i < 300; ++i) {
    // The zero padding makes path order equal number order, so the first 256 are v000 to v255.
    std::snprintf(name, sizeof name, "many/v%03d.mov", i);
    touch(name);
  }
  const auto loose = touch("loose.mov");
  const auto crowded = DropImport::classify({root / "many", root / "order", loose});
  ASSERT_EQ(crowded.media.size(), DropImport::maxMediaFiles);
  EXPECT_EQ(crowded.media.front(), root / "many/v000.mov");
  EXPECT_EQ(crowded.media.back(), root / "many/v255.mov");
  // The loose video is in neither list: it is missing from media without being reported as
  // ignored.
  EXPECT_EQ(crowded.ignored, std::vector<fs::path>{root / "order"});
}

TEST_F(DropImportTree, LinksAreResolvedAndAFolderIsListedOnce) {
  const auto video = touch("real/clip.mov");
  fs::create_symlink(video, root / "real/link.mov");
  // A link back to the dropped folder: its videos are not listed again.
  fs::create_directory_symlink(root / "real", root / "real/again");
  EXPECT_EQ(DropImport::classify({root / "real"}).media, (std::vector<fs::path>{video, video}))
      << "the file and the link to it";
  EXPECT_EQ(DropImport::classify({root / "real/link.mov"}).media, std::vector<fs::path>{video});
}

}  // namespace
