#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "App/OpenDocuments.h"
#include "Editor/ViziState.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Support/BackgroundWork.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;

TEST(OpenDocuments, TheFirstProjectAmongHandedOverFilesOpens) {
  platform::ManualMainActor actor;
  platform::MainActor::setShared(&actor);
  {
    test::TempDir temp("handed-over");
    const auto folder = fs::canonical(temp.path());
    std::ofstream(folder / "movie.mov") << "frames";
    for (const auto* name : {"b", "c"}) {
      VideoProject project;
      project.name = name;
      std::ofstream(folder / (std::string(name) + ".tamrin")) << project.encodedData();
    }
    ViziState state(folder / "recents.json");
    openHandedOverDocuments(state, {folder / "movie.mov", folder / "b.tamrin", folder / "c.tamrin"});
    test::settleBackgroundWork(actor);
    EXPECT_EQ(state.projectURL, folder / "b.tamrin");
    EXPECT_EQ(state.project().name, "b");
    EXPECT_EQ(state.statusMessage(), "Opened b.tamrin");

    // Only media: nothing opens, and the notice is not the editor's to show.
    openHandedOverDocuments(state, {folder / "movie.mov"});
    EXPECT_EQ(state.projectURL, folder / "b.tamrin");
    EXPECT_EQ(state.lastError(), std::nullopt);

    // Nothing importable: refused as a window drop would be.
    std::ofstream(folder / "song.mp3") << "audio";
    openHandedOverDocuments(state, {folder / "song.mp3"});
    EXPECT_EQ(state.statusMessage(), "Velka Video can import video files and folders, or open .tamrin projects.");
    EXPECT_EQ(state.projectURL, folder / "b.tamrin");
  }
  // The media-only list started an import: let it end before its main actor goes.
  test::settleBackgroundWork(actor);
  platform::MainActor::setShared(nullptr);
}

}  // namespace
}  // namespace tamrin
