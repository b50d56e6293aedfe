/*
 * Saves documents into a temporary folder through writeAtomically and writeScoped, then checks
 * what is left there: the document, its history and stray staging files. Trouble that does not
 * stop a save, in keeping history or flushing the folder, comes back as a note in the Outcome. A
 * scoped save that must not replace its destination throws ProjectSaveError instead and leaves the
 * file found there alone. The tests play the part of other programs by planting links, old staging
 * files and failing flushes, or by swapping the destination in the middle of a write.
 */
#include "Engine/History/ProjectDocumentWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>

#include "Engine/History/ProjectSaveError.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/UUID.h"
#include "Support/TempDir.h"
#include "VelkaFileAccess/ScopeFixture.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using Policy = velka::ScopedOutput::Policy;
using Writer = ProjectDocumentWriter;

// A missing file reads as an empty string, so comparing with the expected text also catches a
// document that is gone.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line runs. An existing file is truncated in place and keeps its inode.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Uses lstat, so a link reports its own inode and not its target's. Zero stands for a path that
// cannot be examined.
ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class ProjectDocumentWriterTest : public ::testing::Test {
 protected:
  // Keeps the order in which the store lists the snapshots, newest first.
  std::vector<std::string> snapshotTexts() const {
    std::vector<std::string> texts;
    for (const auto& snapshot : ProjectHistoryStore::snapshots(document)) texts.push_back(readText(snapshot));
    return texts;
  }
  // Everything in the document's folder apart from the document and its history.
  std::vector<std::string> strayFiles() const {
    // Looks at the top level only and in no fixed order, so a test that expects several names has
    // to sort them.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const auto name = entry.path().filename().string();
      if (name != document.filename() && name != ".tamrin-history-by-filename") names.push_back(name);
    }
    return names;
  }

  // Members are initialised in the order of their declaration: temp has to exist before folder is
  // resolved, and folder before document is built from it.
  test::TempDir temp{"document-writer"};
  fs::path folder = fs::canonical(temp.path());
  fs::path document = folder / "Trip.tamrin";
};

using Write = std::function<Writer::Outcome(std::string_view, const fs::path&)>;

// Both ways of writing keep a differing replaced version, and only that.
TEST_F(ProjectDocumentWriterTest, TheReplacedVersionIsKeptOnlyWhenItDiffers) {
  // Wraps both functions in one signature so that the same steps run against each. The scoped one
  // gets an empty predicate, which protects no file.
  const std::pair<const char*, Write> writes[] = {
      {"atomic", [](std::string_view b, const fs::path& d) { return Writer::writeAtomically(b, d); }},
      {"scoped", [](std::string_view b, const fs::path& d) {
         return Writer::writeScoped(b, d, nullptr, Policy::replaceExisting, {});
       }}};
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    // Both passes share one fixture, so the second has to start without the first one's document
    // and history.
    fs::remove_all(folder / ".tamrin-history-by-filename");
    fs::remove(document);

    // Equality with a default Outcome means that the save left no note about history or flushing.
    EXPECT_EQ(write("one", document), Writer::Outcome{});
    EXPECT_EQ(readText(document), "one");
    EXPECT_TRUE(snapshotTexts().empty()) << "nothing was replaced";

    write("two", document);
    EXPECT_EQ(readText(document), "two");
    EXPECT_EQ(snapshotTexts(), std::vector<std::string>{"one"});

    // A changed inode shows that a new file took the document's place. Comparing the text could
    // not tell this from a skipped write, because the bytes are the same.
    const auto before = inodeOf(document);
    write("two", document);
    EXPECT_NE(inodeOf(document), before) << "identical bytes are still written";
    // Replacing "two" with "two" adds no version, so "one" is still the single snapshot.
    EXPECT_EQ(snapshotTexts(), std::vector<std::string>{"one"});
    EXPECT_TRUE(strayFiles().empty());
  }
}

TEST_F(ProjectDocumentWriterTest, AHistoryThatCannotBeKeptIsReportedAndTheWriteGoesOn) {
  writeText(document, "old");
  fs::create_directory(folder / "elsewhere");
  // The history store refuses a linked folder. The writer turns that refusal into a note, because
  // losing a version must not cost the user the save itself.
  fs::create_directory_symlink(folder / "elsewhere", folder / ".tamrin-history-by-filename");
  const auto outcome = Writer::writeAtomically("new", document);
  ASSERT_TRUE(outcome.historyFailure);
  EXPECT_NE(outcome.historyFailure->find("Unsafe project history directory: "), std::string::npos);
  EXPECT_EQ(readText(document), "new");
  // The old version must not have been written through the link.
  EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
}

// A process killed while saving leaves its staging file beside the document; the next save
// removes it once it is clearly abandoned, and nothing that is not provably such a file.
TEST_F(ProjectDocumentWriterTest, TheNextSaveSweepsOnlyAbandonedStagingFilesOfOurOwn) {
  // The form of a staging name: "tmp-" and a UUID in upper case.
  const auto staged = [] { return "tmp-" + platform::makeUUIDString(); };
  // Sets access and modification time to the given age. AT_SYMLINK_NOFOLLOW ages a link itself;
  // without it the link's target would be changed and the link would stay new.
  const auto age = [&](const std::string& name, std::chrono::seconds old) {
    const auto when = std::chrono::system_clock::now() - old;
    const auto since = when.time_since_epoch();
    const timespec times[2] = {
        {static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()), 0},
        {static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  };
  // A minute past the limit here and a minute short of it for the fresh file keep the result
  // independent of how long the test takes to run.
  const auto stale = Writer::kStaleStagingAge + std::chrono::seconds(60);
  const std::string abandoned = staged(), another = staged(), fresh = staged(), linked = staged(), folderName = staged(),
                    link = staged();
  // "tmp-" is lower case already, so this changes just the letters of the UUID.
  std::string lowerCase = staged();
  std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& name : {abandoned, another, fresh, linked, lowerCase, std::string("tmp-notes"), abandoned + ".bak"}) {
    writeText(folder / name, "{\"name\": \"half a proj");
  }
  // Gives the staged file a second name, so its contents may belong to someone. The two names
  // share one inode, and ageing one ages the other.
  fs::create_hard_link(folder / linked, folder / "kept-by-the-user");
  fs::create_directory(folder / folderName);
  fs::create_symlink(folder / "kept-by-the-user", folder / link);
  // Ageing comes after the files are written, since writing sets the modification time to now.
  for (const auto& name : {abandoned, another, linked, lowerCase, std::string("tmp-notes"), abandoned + ".bak",
                           folderName, link}) {
    age(name, stale);
  }
  age(fresh, Writer::kStaleStagingAge - std::chrono::seconds(60));

  // The sweep is part of an ordinary save and adds nothing to its outcome.
  const auto outcome = Writer::writeAtomically("project", document);
  EXPECT_EQ(outcome, Writer::Outcome{});
  auto left = strayFiles();
  std::sort(left.begin(), left.end());
  // Each survivor fails one condition: too young, a second hard link, lower-case letters, no UUID,
  // an extra suffix, a directory, a symbolic link. "kept-by-the-user" does not have a staging name
  // at all.
  std::vector<std::string> expected{fresh,      linked, lowerCase, "tmp-notes", abandoned + ".bak", folderName, link,
                                    "kept-by-the-user"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected) << "only the two abandoned staging files are gone";
  EXPECT_EQ(readText(document), "project");
}

// A flush of the folder that fails after the rename leaves the new file in place: the write
// happened, and the outcome says what is not yet safe.
TEST_F(ProjectDocumentWriterTest, AFolderFlushFailingAfterTheRenameIsAWriteWithANote) {
  writeText(document, "old");
  // The replacement applies to the whole process, so the previous function is put back before the
  // first assertion that could leave the test.
  const auto previous = platform::setDirectorySyncForTesting([](int) {
    errno = EIO;
    return -1;
  });
  // Stays empty if the write throws, which the assertion after the restore then reports.
  std::optional<Writer::Outcome> outcome;
  EXPECT_NO_THROW(outcome = Writer::writeAtomically("new", document));
  platform::setDirectorySyncForTesting(previous);
  ASSERT_TRUE(outcome);
  // The note is the text of a publishedUnflushed error, with the errno that the failing flush set.
  EXPECT_EQ(outcome->flushFailure,
            platform::FileError(platform::FileError::Kind::publishedUnflushed, document, EIO).errorDescription());
  EXPECT_TRUE(outcome->written);
  EXPECT_EQ(readText(document), "new");
  EXPECT_EQ(snapshotTexts(), std::vector<std::string>{"old"});
}

TEST_F(ProjectDocumentWriterTest, AScopedSaveWhoseFolderFlushFailsAfterPublicationIsAWriteWithANote) {
  writeText(document, "old");
  std::optional<Writer::Outcome> outcome;
  // The last argument makes the folder flush fail inside the scoped output, while the empty one
  // before it leaves the writing of the staged file as it is.
  EXPECT_NO_THROW(outcome = Writer::writeScoped("new", document, nullptr, Policy::replaceExisting, {},
                                                std::chrono::system_clock::now(), {}, velka::test::folderFlushFails()));
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->flushFailure);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(outcome->flushFailure->rfind("publication succeeded", 0), 0u) << *outcome->flushFailure;
  EXPECT_EQ(readText(document), "new");
  EXPECT_EQ(snapshotTexts(), std::vector<std::string>{"old"});
  EXPECT_TRUE(strayFiles().empty()) << "nothing of the staging is left";
}

TEST_F(ProjectDocumentWriterTest, ALinkInTheDocumentsPlaceIsReplacedAndItsTargetLeftAlone) {
  writeText(folder / "target.tamrin", "someone else's");
  fs::create_symlink(folder / "target.tamrin", document);
  // The atomic write puts its file in the place of the directory entry, so the link disappears and
  // its target is not touched. A scoped save resolves the link first and replaces the target
  // instead.
  EXPECT_EQ(Writer::writeAtomically("mine", document), Writer::Outcome{});
  EXPECT_FALSE(fs::is_symlink(document));
  EXPECT_EQ(readText(document), "mine");
  EXPECT_EQ(readText(folder / "target.tamrin"), "someone else's");
  EXPECT_TRUE(snapshotTexts().empty()) << "the link's target was not replaced, so it is not history";
}

TEST_F(ProjectDocumentWriterTest, AScopedSaveNeverReplacesAFileTheProjectUses) {
  writeText(document, "footage");
  const auto used = inodeOf(document);
  // Protection goes by the file's identity and not by its path, so a source clip is recognised
  // whatever name leads to it.
  const auto isProtected = [&](const velka::ScopedFileIdentity& identity) { return identity.inode == used; };
  try {
    Writer::writeScoped("project", document, nullptr, Policy::replaceExisting, isProtected);
    FAIL() << "replaced a protected file";
  } catch (const ProjectSaveError& error) {
    EXPECT_EQ(error, ProjectSaveError::protectedDestination(document.string()));
    EXPECT_EQ(error.errorDescription(),
              "That file is one this project uses (a source clip, music, or a sticker) — choose a different name or "
              "folder.");
  }
  // The refusal comes before anything is kept or published: no new bytes, no snapshot and no
  // staging file.
  EXPECT_EQ(readText(document), "footage");
  EXPECT_TRUE(snapshotTexts().empty());
  EXPECT_TRUE(strayFiles().empty());
}

// Whatever takes the destination's place while the save runs survives it.
TEST_F(ProjectDocumentWriterTest, AScopedSaveRefusesADestinationThatChangedWhileItWrote) {
  // The scoped layer's error reaches the caller wrapped in saveFailed, with its description as the
  // reason.
  const auto changedWhileWriting = ProjectSaveError::saveFailed(
      document.string(), velka::ScopedFileAccessError::objectChanged(document.string()).localizedDescription());
  // With replaceExisting, a file that appears or is swapped during the save counts as a change.
  // With failIfExists, the same event is reported as an existing destination.
  const struct {
    const char* name;
    Policy policy;
    bool existedBefore;
    ProjectSaveError expected;
  } cases[] = {
      {"replaced after it was read", Policy::replaceExisting, true,
       changedWhileWriting},
      {"created while writing", Policy::replaceExisting, false,
       changedWhileWriting},
      {"created while writing, not to be replaced", Policy::failIfExists, false,
       ProjectSaveError::destinationExists(document.string())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(document);
    if (c.existedBefore) writeText(document, "read");
    // Takes the place of the step that writes the staged file: it writes the bytes itself and then
    // renames another file over the document. The swap thus falls after the destination was
    // examined and before the result is published.
    const auto anotherProgramWrites = [&](const std::string& path, std::string_view bytes) {
      writeText(path, std::string(bytes));
      writeText(folder / "other", "another program's");
      fs::rename(folder / "other", document);
    };
    try {
      Writer::writeScoped("mine", document, nullptr, c.policy, {}, std::chrono::system_clock::now(),
                          anotherProgramWrites);
      // ADD_FAILURE does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "replaced a file that changed under the save";
    } catch (const ProjectSaveError& error) {
      EXPECT_EQ(error, c.expected);
    }
    EXPECT_EQ(readText(document), "another program's");
    EXPECT_TRUE(strayFiles().empty()) << "the staged output is discarded";
  }
  EXPECT_EQ(ProjectSaveError::destinationExists(document.string()).errorDescription(),
            "A file already exists at " + document.string() + " — nothing was overwritten.");
}

}  // namespace
}  // namespace tamrin

namespace tamrin {
namespace {

// The scope resolves the document's path once; from then on everything goes through descriptors,
// and the file replaced keeps its own history.
TEST_F(ProjectDocumentWriterTest, AScopedSaveToALinkReplacesWhatTheLinkNamedAndKeepsThatFilesVersion) {
  // The target has its own file name and therefore its own history, separate from that of the
  // link's name.
  const auto target = folder / "target.tamrin";
  writeText(target, "before");
  fs::create_symlink(target, document);
  EXPECT_EQ(Writer::writeScoped("mine", document, nullptr, Policy::replaceExisting, {}), Writer::Outcome{});
  EXPECT_EQ(readText(target), "mine");
  // Nothing is filed under the link's name; the replaced bytes belong to the target.
  EXPECT_TRUE(snapshotTexts().empty());
  std::vector<std::string> kept;
  for (const auto& snapshot : ProjectHistoryStore::snapshots(target)) kept.push_back(readText(snapshot));
  EXPECT_EQ(kept, std::vector<std::string>{"before"});
}

}  // namespace
}  // namespace tamrin
