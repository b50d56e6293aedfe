// Staged publishing in real folders: what reaches the destination, what is refused, and that no
// staging folder outlives an outcome.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "Engine/ExportServices/ExportPublish.h"
#include "Engine/ExportServices/ExportServicesFixtures.h"
#include "Engine/ExportServices/PublishError.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::stagingFolders;
using test::writeBytes;

// Writes `bytes` through a staged output and commits it.
void publishBytes(ExportPublish& publish, const std::string& bytes) {
  // The three steps have to run in this order: the writer fills a path where no file exists yet,
  // the result is adopted, and only commit makes it appear at the destination. Tests that
  // interfere between two steps call them one by one instead.
  publish.withAbsentFileURLForWriter([&](const fs::path& url) { writeBytes(url, bytes); });
  publish.adoptWriterOutput();
  publish.commit();
}

TEST(ExportPublish, PublishesTheStagedFileAndLeavesNoStagingFolder) {
  test::TempDir dir;
  const auto destination = dir / "out.mp4";
  auto publish = ExportPublish::begin(destination, PublishPolicy::failIfExists);
  // The staged file lies in a folder of its own inside the destination's folder, so both are on
  // one filesystem and the finished file can be moved into place without copying.
  EXPECT_EQ(publish.tmp().parent_path().parent_path(), dir.path());
  EXPECT_TRUE(publish.tmp().parent_path().filename().string().starts_with(".tamrin-export-"));
  struct stat status {};
  ASSERT_EQ(::stat(publish.tmp().parent_path().c_str(), &status), 0);
  // Only the owner may enter the staging folder, so a half-written movie is not open to other
  // users, whatever mode the file itself has.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // begin only settles the path. The file must not exist yet, as the writer is promised an absent
  // one.
  EXPECT_FALSE(fs::exists(publish.tmp()));
  publishBytes(publish, "movie");
  EXPECT_EQ(bytesOf(destination), "movie");
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
  // After a commit there is nothing left to discard, and calling it again must stay harmless, so
  // an owner can discard on every way out without keeping track.
  EXPECT_NO_THROW(publish.discard());
  EXPECT_NO_THROW(publish.discard());
}

TEST(ExportPublish, FailIfExistsRefusesAnExistingFileBeforeAnythingIsWritten) {
  test::TempDir dir;
  const auto destination = dir / "out.mp4";
  writeBytes(destination, "earlier");
  // begin itself has to refuse, so that a long export is not run for a destination that is already
  // taken.
  try {
    (void)ExportPublish::begin(destination, PublishPolicy::failIfExists);
    FAIL() << "an existing destination was accepted";
  } catch (const PublishError& error) {
    EXPECT_EQ(error, PublishError::destinationExists(destination.string()));
    EXPECT_EQ(error.errorDescription(),
              "A file already appeared at " + destination.string() + " while exporting — nothing was overwritten.");
  }
  EXPECT_EQ(bytesOf(destination), "earlier");
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(ExportPublish, AFileThatAppearsWhileWritingIsNotOverwritten) {
  test::TempDir dir;
  const auto destination = dir / "out.mp4";
  auto publish = ExportPublish::begin(destination, PublishPolicy::failIfExists);
  publish.withAbsentFileURLForWriter([&](const fs::path& url) { writeBytes(url, "movie"); });
  publish.adoptWriterOutput();
  // The destination was free when begin looked and is taken only now, after the output was
  // adopted. Only a check made by commit itself can notice this.
  writeBytes(destination, "someone else's");
  EXPECT_THROW(publish.commit(), PublishError);
  EXPECT_EQ(bytesOf(destination), "someone else's");
  EXPECT_NO_THROW(publish.discard());  // already ended by the failed commit
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(ExportPublish, ReplacementShowsTheCallbackTheFileAboutToBeReplaced) {
  test::TempDir dir;
  const auto destination = dir / "out.mp4";
  std::vector<velka::ScopedFileIdentity> seen;
  const auto record = [&](const velka::ScopedFileIdentity& identity) { seen.push_back(identity); };

  auto fresh = ExportPublish::begin(destination, PublishPolicy::replaceExisting, nullptr, record);
  publishBytes(fresh, "first");
  // Replacing is allowed here but no file stands at the destination yet, so the callback has
  // nothing to show and must stay silent.
  EXPECT_TRUE(seen.empty()) << "called without a file to replace";

  // Read before the second publish, because afterwards the same path names the new file. Matching
  // it below proves that the callback was given the old file's identity and not that of the staged
  // one.
  const auto replacedInode = test::inodeOf(destination);
  auto again = ExportPublish::begin(destination, PublishPolicy::replaceExisting, nullptr, record);
  publishBytes(again, "second");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].inode, replacedInode);
  EXPECT_EQ(bytesOf(destination), "second");

  // A veto leaves the file byte for byte and reaches the caller as thrown.
  struct Veto {};
  auto vetoed = ExportPublish::begin(destination, PublishPolicy::replaceExisting, nullptr,
                                     [](const velka::ScopedFileIdentity&) { throw Veto{}; });
  vetoed.withAbsentFileURLForWriter([&](const fs::path& url) { writeBytes(url, "third"); });
  vetoed.adoptWriterOutput();
  EXPECT_THROW(vetoed.commit(), Veto);
  EXPECT_EQ(bytesOf(destination), "second");
  EXPECT_NO_THROW(vetoed.discard());
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(ExportPublish, ADestinationThatIsNotAFilePathCannotBeAnchored) {
  // Neither string is an absolute path: taken as a path, the web address is relative too, its
  // first component being the scheme. There is then no folder to hold on to, and begin fails
  // before it stages anything.
  for (const std::string url : {"https://example.com/out.mp4", "relative/out.mp4"}) {
    try {
      (void)ExportPublish::begin(url, PublishPolicy::replaceExisting);
      FAIL() << url;
    } catch (const PublishError& error) {
      EXPECT_EQ(error.errorDescription(),
                "Couldn't move the finished export into place at " + url + ": “" + url + "” cannot be reached.");
    }
  }
}

TEST(ExportPublish, AMissingFolderIsAPublishFailure) {
  test::TempDir dir;
  // The parent folder does not exist, and begin reports that instead of creating it.
  const auto destination = dir / "gone" / "out.mp4";
  try {
    (void)ExportPublish::begin(destination, PublishPolicy::replaceExisting);
    FAIL();
  } catch (const PublishError& error) {
    EXPECT_EQ(error.kind(), PublishError::Case::publishFailed);
    EXPECT_EQ(error.reason(), "The folder is not available.");
  }
}

// A link, a folder or a FIFO at the destination is never written through.
TEST(ExportPublish, NothingIsWrittenThroughWhatStandsAtTheDestination) {
  test::TempDir dir;
  const auto target = dir / "target.txt";
  writeBytes(target, "kept");
  fs::create_symlink(target, dir / "link.mp4");
  fs::create_directory(dir / "folder.mp4");
  // Opening a FIFO for writing normally blocks until someone reads from it, so code that wrote
  // through this entry would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
  for (const auto* name : {"link.mp4", "folder.mp4", "fifo.mp4"}) {
    SCOPED_TRACE(name);
    // Two outcomes are accepted: the entry itself is replaced, or the publish is refused with a
    // PublishError. The checks after the try hold for both.
    try {
      auto publish = ExportPublish::begin(dir / name, PublishPolicy::replaceExisting);
      publishBytes(publish, "movie");
      // Where the library replaces the entry itself, only the entry changed.
      EXPECT_FALSE(fs::is_symlink(dir / name));
    } catch (const PublishError&) {
    }
    EXPECT_EQ(bytesOf(target), "kept");
    EXPECT_TRUE(stagingFolders(dir.path()).empty());
  }
  // The folder must survive as a folder, so for this entry replacing is not an accepted outcome.
  EXPECT_TRUE(fs::is_directory(dir / "folder.mp4"));
}

// The folder is held by descriptor: swapping its path for a link does not redirect the file.
TEST(ExportPublish, TheFolderSwappedForALinkDoesNotRedirectTheFile) {
  test::TempDir dir;
  fs::create_directory(dir / "exports");
  fs::create_directory(dir / "elsewhere");
  auto publish = ExportPublish::begin(dir / "exports" / "out.mp4", PublishPolicy::failIfExists);
  publish.withAbsentFileURLForWriter([&](const fs::path& url) { writeBytes(url, "movie"); });
  publish.adoptWriterOutput();
  // The staging folder lies inside `exports` and moves along with it, while the old path soon
  // leads to `elsewhere`. A commit that looked the path up again would end up there.
  fs::rename(dir / "exports", dir / "moved");
  fs::create_directory_symlink(dir / "elsewhere", dir / "exports");
  // The commit may follow the folder it holds or refuse. If it refuses, no finished file may be
  // left in the moved folder.
  try {
    publish.commit();
    EXPECT_EQ(bytesOf(dir / "moved" / "out.mp4"), "movie");
  } catch (const PublishError&) {
    EXPECT_FALSE(fs::exists(dir / "moved" / "out.mp4"));
  }
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  // Cleaning up also has to go through the held folder, since the staging folder is no longer
  // reachable under its first path.
  EXPECT_TRUE(stagingFolders(dir / "moved").empty());
}

}  // namespace
}  // namespace tamrin
