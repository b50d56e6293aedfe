#include <gtest/gtest.h>

#include <fstream>

#include "Editor/CommandFixture.h"
#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"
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

}  // namespace
}  // namespace tamrin::test
