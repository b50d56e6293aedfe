/*
 * Checks how a media file is copied into the store under a name made from the digest of its bytes,
 * and what happens when that name is already taken. A call to consolidate either returns an
 * outcome, new or reused, or throws a typed error, which the fixture turns into a value to
 * compare. Several tests then list the store to see that no temporary file was left behind.
 * Planning is tested apart from copying: it only sorts a project's references into candidates,
 * managed ones and missing ones.
 */
#include <sys/stat.h>

#include "Engine/ManagedMedia/ManagedMediaConsolidator.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Engine/ManagedMedia/StoreFixture.h"
#include "Platform/System/Bookmark.h"

namespace tamrin::test {
namespace {

using Consolidator = ManagedMediaConsolidator;
using Kind = Consolidator::ConsolidateError::Kind;

class ConsolidatorTest : public ::testing::Test {
 protected:
  // The store folder is only named here, not created. The first test consolidates straight away,
  // so the consolidator has to create it.
  ConsolidatorTest() : dir("consolidate"), store(dir / "RemuxedMedia") {}

  fs::path source(const std::string& name, const std::string& bytes) {
    const auto file = dir / name;
    writeBytes(file, bytes);
    return file;
  }
  // Gives nothing when the call succeeds. An exception of another type passes through and fails
  // the test.
  static std::optional<Consolidator::ConsolidateError> failure(const Consolidator& c, const fs::path& file) {
    try {
      c.consolidate(file);
    } catch (const Consolidator::ConsolidateError& error) {
      return error;
    }
    return std::nullopt;
  }
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& name : namesIn(store)) {
      if (name.starts_with("tmp-")) out.push_back(name);
    }
    return out;
  }

  // Must stay above store: members are initialised in declaration order, and store is computed
  // from dir.
  TempDir dir;
  fs::path store;
};

TEST_F(ConsolidatorTest, CopiesUnderTheDigestOfItsBytesAndReusesAnIdenticalArtifact) {
  const Consolidator consolidator(store);
  const std::string bytes = "movie bytes";
  // The uppercase extension leaves no trace in the artefact's name, so clip.MOV and other.mov with
  // equal bytes share one artefact.
  const auto first = consolidator.consolidate(source("clip.MOV", bytes));
  EXPECT_EQ(first.artifactURL, store / artifactFor(bytes));
  EXPECT_EQ(first.artifactName(), artifactFor(bytes));
  EXPECT_EQ(first.bytesCopied, static_cast<std::int64_t>(bytes.size()));
  EXPECT_FALSE(first.reusedExisting);
  EXPECT_EQ(readBytes(first.artifactURL), bytes);

  // The same bytes from another file (through a link, too) end in that one artifact.
  fs::create_symlink(source("other.mov", bytes), dir / "link.mov");
  const auto second = consolidator.consolidate(dir / "link.mov");
  // Reuse reports zero bytes copied, even though the source had to be read to learn its digest.
  EXPECT_EQ(second, (Consolidator::Outcome{first.artifactURL, 0, true}));
  EXPECT_TRUE(temporaries().empty());
  EXPECT_EQ(namesIn(store), (std::vector<std::string>{artifactFor(bytes)}));
}

TEST_F(ConsolidatorTest, RefusesSourcesItCannotCopyWholeAndLeavesTheStoreClean) {
  const Consolidator consolidator(store);
  fs::create_directories(dir / "x.mov");
  const auto fifo = dir / "pipe.mov";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path file;
    Consolidator::ConsolidateError error;
  };
  // The first two are refused by their extension. The others end in .mov and so fail on the file
  // itself: empty, a folder, absent, or a pipe that would block a plain open.
  for (const auto& c : {Case{source("song.ogg", "ogg"), {Kind::unsupportedFileType, "ogg"}},
                        Case{source("noextension", "x"), {Kind::unsupportedFileType, ""}},
                        Case{source("empty.mov", ""), {Kind::unreadableSource, ""}},
                        Case{dir / "x.mov", {Kind::unreadableSource, ""}},
                        Case{dir / "missing.mov", {Kind::unreadableSource, ""}},
                        Case{fifo, {Kind::unreadableSource, ""}}}) {
    SCOPED_TRACE(c.file.filename().string());
    EXPECT_EQ(failure(consolidator, c.file), c.error);
  }
  EXPECT_TRUE(temporaries().empty());

  // A store folder replaced by a plain file.
  const Consolidator onFile(dir / "plain");
  // The consolidator is built before this file exists, so the failure has to come from the call
  // itself and not from the constructor.
  writeBytes(dir / "plain", "not a folder");
  EXPECT_EQ(failure(onFile, source("a.mov", "a"))->kind, Kind::storeUnavailable);
}

TEST_F(ConsolidatorTest, SetsADamagedArtifactAsideAndNeverFollowsALinkAtTheName) {
  const Consolidator consolidator(store);
  const std::string bytes = "the real content";
  const auto name = artifactFor(bytes);
  fs::create_directories(store);
  // The name promises other bytes than these, so finding the name taken is not enough for reuse:
  // the content must be hashed.
  writeBytes(store / name, "rotten");
  const auto outcome = consolidator.consolidate(source("a.mov", bytes));
  EXPECT_FALSE(outcome.reusedExisting);
  EXPECT_EQ(readBytes(store / name), bytes);
  const auto corrupt = namesIn(store / "Corrupt");
  ASSERT_EQ(corrupt.size(), 1u);
  EXPECT_TRUE(corrupt[0].starts_with("corrupt-"));
  EXPECT_TRUE(corrupt[0].ends_with("-" + name));
  EXPECT_EQ(corrupt[0].size(), std::string("corrupt-").size() + 36 + 1 + name.size());
  EXPECT_EQ(readBytes(store / "Corrupt" / corrupt[0]), "rotten");
  struct stat status {};
  ASSERT_EQ(::stat((store / "Corrupt").c_str(), &status), 0);
  // The mask drops the file type bits. What is left is access for the owner alone.
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  // A link under the name: the call fails, the link and its target stay as they are.
  const std::string other = "other content";
  const auto target = source("target.bin", "target");
  fs::create_symlink(target, store / artifactFor(other));
  // A regular file with wrong bytes is moved aside, but a link is not: publishing stops there.
  // Following it would have overwritten a file outside the store.
  EXPECT_EQ(failure(consolidator, source("b.mov", other))->kind, Kind::publishFailed);
  EXPECT_TRUE(fs::is_symlink(store / artifactFor(other)));
  EXPECT_EQ(readBytes(target), "target");
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(ConsolidatorTest, ALostPublishRaceReusesTheWinnerOrSetsADifferentOneAside) {
  const std::string bytes = "raced bytes";
  const auto name = artifactFor(bytes);
  std::vector<int> attempts;
  std::string placed;
  // Runs before each attempt to publish and puts a rival file under the final name on attempt 0
  // only. The rival's bytes are captured by reference, so each half of the test can choose them
  // after the consolidator is built.
  const Consolidator racing(store, {[&](const fs::path& root, const std::string& n, int attempt) {
                              attempts.push_back(attempt);
                              if (attempt == 0) writeBytes(root / n, placed);
                            }});
  placed = bytes;
  EXPECT_TRUE(racing.consolidate(source("a.mov", bytes)).reusedExisting);
  EXPECT_EQ(attempts, (std::vector<int>{0}));

  // The artefact from the first half has to go, or the call would reuse it and never reach the
  // race.
  fs::remove(store / name);
  attempts.clear();
  placed = "someone else's bytes";
  const auto outcome = racing.consolidate(source("a.mov", bytes));
  EXPECT_FALSE(outcome.reusedExisting);
  // Attempt 0 loses to the rival, whose bytes do not match the name. It is moved to Corrupt, and
  // attempt 1 finds the name free.
  EXPECT_EQ(attempts, (std::vector<int>{0, 1}));
  EXPECT_EQ(readBytes(store / name), bytes);
  EXPECT_EQ(namesIn(store / "Corrupt").size(), 1u);
}

TEST_F(ConsolidatorTest, APlanCopiesEachFoundReferenceOnceAndCountsTheRest) {
  fs::create_directories(store);
  // This name begins with the whole name of the store folder, so comparing paths as plain text
  // would wrongly treat its files as managed.
  fs::create_directories(dir / "RemuxedMediaOld");
  const auto inStore = store / artifactFor("stored");
  writeBytes(inStore, "stored");
  const auto sibling = dir / "RemuxedMediaOld" / "s.mov";
  writeBytes(sibling, "sibling");
  const auto a = source("a.mov", "a");
  // A bookmark to a deleted file whose last known path exists again.
  const auto moved = source("moved.mov", "m");
  // Taken while the file exists and useless once it is deleted, so the plan has to fall back to
  // the last known path.
  const auto staleBookmark = platform::Bookmark::makeData(moved);
  fs::remove(moved);
  writeBytes(dir / "path.mov", "p");
  const MediaReference shared(std::nullopt, a.string());
  const MediaReference viaPath(staleBookmark, (dir / "path.mov").string());
  const MediaReference gone(std::nullopt, (dir / "gone.mov").string());
  const MediaReference managed(std::nullopt, inStore.string());
  const MediaReference nextDoor(std::nullopt, sibling.string());

  VideoProject project;
  VideoTrack track;
  for (const auto& reference : {shared, shared, viaPath, gone, managed, nextDoor}) {
    track.clips.emplace_back(platform::UUID::random(), reference, platform::kCMTimeZero, platform::CMTimeMake(1, 1),
                             platform::kCMTimeZero);
  }
  project.tracks.push_back(track);
  // Through a link to the store folder, what lies in it is still managed.
  fs::create_symlink(store, dir / "StoreLink");
  const auto plan = Consolidator(dir / "StoreLink").plan(project);
  EXPECT_EQ(plan.missing, 1);
  EXPECT_EQ(plan.alreadyManaged, 1);
  // Six clips give three candidates in order of first use: the shared reference appears once for
  // its two clips, and the missing and managed ones are only counted.
  EXPECT_EQ(plan.candidates,
            (std::vector<Consolidator::Candidate>{{shared, a}, {viaPath, dir / "path.mov"}, {nextDoor, sibling}}));
}

}  // namespace
}  // namespace tamrin::test
