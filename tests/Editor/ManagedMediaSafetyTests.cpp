#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "Editor/CommandFixture.h"
#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"
#include "Engine/ManagedMedia/StoreFixture.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/SHA256.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using Kind = VideoTrack::Kind;

// Two months of daily sweeps by the editor over projects it knows in every way it can know them.
class ManagedMediaSafetyTest : public EditorFixture {
 protected:
  ManagedMediaSafetyTest() : dir("store-safety"), store(dir / "RemuxedMedia"), service(store) {
    fs::create_directories(store);
    const auto ahead = std::chrono::system_clock::now() + std::chrono::hours(72) -
                       std::chrono::system_clock::time_point(clock.wallNow().time_since_epoch());
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(ahead));
    state = std::make_unique<ViziState>(dir / "recents.json", &clock);
    state->managedMediaRemuxService = &service;
    state->armManagedMediaGC(store);
  }

  fs::path artifact(const std::string& bytes) {
    const auto file = store / (platform::hexEncode(platform::SHA256::hash(bytes)) + "-c1.mov");
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  static VideoProject projectUsing(std::vector<fs::path> files) {
    std::vector<VideoClip> clips;
    std::int64_t at = 0;
    for (const auto& file : files) {
      auto clip = clipAt(sec(at++), sec(1));
      clip.source = MediaReference::make(file);
      clips.push_back(std::move(clip));
    }
    return projectWith({trackOf(Kind::video, std::move(clips))});
  }
  void saveAs(const VideoProject& project, const fs::path& document) {
    state->setProject(project);
    state->saveProject(document);
    ASSERT_FALSE(state->lastError()) << state->lastError()->message;
  }
  void settle() { settleBackgroundWork(actor); }
  bool inStore(const fs::path& file) const { return fs::exists(file); }
  bool inTrash(const fs::path& file) const { return fs::exists(store / "Trash" / file.filename()); }

  TempDir dir;
  fs::path store;
  ImportRemuxService service;
};

TEST_F(ManagedMediaSafetyTest, NothingAnyKnownProjectNamesEverLeavesAndTheRestGoesOnSchedule) {
  const auto plain = dir / "plain.mov";
  std::ofstream(plain) << "plain";
  const auto open = artifact("open"), registered = artifact("registered"), recentsOnly = artifact("recents");
  const auto snapshotOnly = artifact("snapshot"), redoOnly = artifact("redo");
  const auto unused1 = artifact("unused 1"), unused2 = artifact("unused 2");

  // Saved (and so registered), then dropped from the recents.
  saveAs(projectUsing({registered}), dir / "registered.velka");
  settle();
  state->removeRecent(state->recents().front());
  // Named now only by a version in the document's history.
  saveAs(projectUsing({snapshotOnly}), dir / "snapshot.velka");
  saveAs(projectUsing({plain}), dir / "snapshot.velka");
  // Only in the recents: written elsewhere, never saved or opened here.
  {
    const auto other = dir / "recents-only.velka";
    std::ofstream(other) << projectUsing({recentsOnly}).encodedData();
    state->recordRecent(other, "recents-only");
  }
  // The open document, with one name only on its redo stack.
  saveAs(projectUsing({open}), dir / "open.velka");
  // The earlier projects are no undo steps: only the files and lists above keep their names.
  state->clearUndoHistory();
  state->breakUndoCoalescing();
  state->setProject(projectUsing({open, redoOnly}));
  state->undo();
  ASSERT_TRUE(state->canRedo());
  settle();
  ASSERT_EQ(ManagedMediaProjectRegister(fs::canonical(store)).loadEntries().size(), 3u);

  const std::vector<fs::path> kept{open, registered, recentsOnly, snapshotOnly, redoOnly};
  for (int day = 0; day <= 60; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    // The calendar moves a day; only what falls due then runs.
    if (day > 0) clock.advance(std::chrono::hours(24));
    state->scheduleManagedMediaGC(0);
    actor.advance(std::chrono::seconds(0));
    settle();
    ASSERT_FALSE(state->managedMediaGCTaskForTesting());
    for (const auto& file : kept) ASSERT_TRUE(inStore(file)) << file.filename();
    for (const auto& file : {unused1, unused2}) {
      ASSERT_EQ(inStore(file), day < 14) << file.filename();
      ASSERT_EQ(inTrash(file), day >= 14 && day < 44) << file.filename();
    }
    if (day == 14) {
      EXPECT_EQ(*state->statusMessage(), "Media cleanup: 2 unused file(s) set aside, 0 deleted (Zero KB freed)");
    }
    if (day == 44) {
      EXPECT_EQ(*state->statusMessage(), "Media cleanup: 0 unused file(s) set aside, 2 deleted (16 bytes freed)");
    }
  }
  EXPECT_FALSE(fs::exists(store / "Trash" / ".PurgeStaging"));
}

std::uint64_t fileNumber(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

// Documents written again in each way the editor writes them, then moved or renamed after the
// editor quit; one deleted. Over 45 days of daily sweeps by the next session only the deleted
// one's copy goes. Every write puts a new file in the document's place.
TEST_F(ManagedMediaSafetyTest, ADocumentWrittenAgainThenMovedKeepsItsCopyAndOnlyADeletedOnesGoes) {
  const ScopedHome home(dir.path());
  const auto docs = dir / "docs";
  fs::create_directories(docs / "2024");
  fs::create_directories(dir / "other");
  const auto sweepNow = [&] {
    state->scheduleManagedMediaGC(0);
    actor.advance(std::chrono::seconds(0));
    settle();
  };
  const auto saveAgain = [&](const fs::path& document) {
    edit();
    state->saveProject(document);
    settle();
  };
  struct Case {
    std::string name;
    std::function<void(const fs::path& document)> writeAgain;
    fs::path movedTo;  // none: deleted
  };
  // In this order: each sweep of the first two would also make good what a later write left out.
  const std::vector<Case> cases{
      {"renamed-after-two-saves-and-a-sweep",
       [&](const fs::path& document) {
         saveAgain(document);
         sweepNow();
       },
       docs / "final cut.tamrin"},
      // Opened, edited past the sweep that follows the opening, autosaved.
      {"renamed-after-an-autosave",
       [&](const fs::path& document) {
         state->openProject(document);
         actor.advance(std::chrono::seconds(5));
         settle();
         const auto before = fileNumber(document);
         edit();
         actor.advance(std::chrono::seconds(1));
         settle();
         ASSERT_NE(fileNumber(document), before);  // autosaved
         // The copies are no movies, and the preview of the opened project says so.
         state->setLastError(std::nullopt);
       },
       docs / "renamed.tamrin"},
      {"moved-after-two-saves", saveAgain, dir / "other" / "moved-after-two-saves.tamrin"},
      {"into-sub-folder", nullptr, docs / "2024" / "into-sub-folder.tamrin"},
      {"to-sibling-folder", nullptr, dir / "other" / "to-sibling-folder.tamrin"},
      {"deleted", nullptr, {}},
  };
  std::vector<fs::path> copies;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    copies.push_back(artifact(c.name));
    const auto document = docs / (c.name + ".tamrin");
    saveAs(projectUsing({copies.back()}), document);
    settle();
    if (c.writeAgain) c.writeAgain(document);
  }
  // Only the autosaved document is left in the recents, as it was recorded at its opening.
  const auto autosaved = fs::canonical(docs / (cases[1].name + ".tamrin")).string();
  for (const auto& entry : std::vector<RecentEntry>(state->recents())) {
    if (entry.lastKnownPath != autosaved) state->removeRecent(entry);
  }
  ASSERT_EQ(state->recents().size(), 1u);

  // The quit, then the files change while the editor is not running.
  state->flushPendingSave();
  ASSERT_TRUE(state->waitForPendingProjectRegistration(std::chrono::seconds(20)));
  state.reset();
  settle();
  for (const auto& c : cases) {
    const auto document = docs / (c.name + ".tamrin");
    if (c.movedTo.empty()) {
      ASSERT_TRUE(fs::remove(document));
    } else {
      fs::rename(document, c.movedTo);
    }
  }
  state = std::make_unique<ViziState>(dir / "recents.json", &clock);
  state->managedMediaRemuxService = &service;
  state->armManagedMediaGC(store);

  for (int day = 0; day <= 45; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    if (day > 0) clock.advance(std::chrono::hours(24));
    sweepNow();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (cases[i].movedTo.empty()) {
        ASSERT_EQ(inStore(copies[i]), day < 14);
        ASSERT_EQ(inTrash(copies[i]), day >= 14 && day < 44);
      } else {
        ASSERT_TRUE(inStore(copies[i])) << cases[i].name;
      }
    }
  }
  // Only the deleted document left the register.
  EXPECT_EQ(ManagedMediaProjectRegister(fs::canonical(store)).loadEntries().size(), cases.size() - 1);
}

}  // namespace
}  // namespace tamrin::test
