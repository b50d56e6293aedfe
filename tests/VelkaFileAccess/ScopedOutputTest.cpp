/*
 * Drives the whole life of an output file against a real folder: a parent is opened for a resolved
 * destination, a private staging folder is made beside it, a callback writes the file there, the
 * result is adopted by identity, and commit renames it into place or discard removes it. Most
 * tests disturb one point of that path, by swapping an object, calling out of order or injecting a
 * failing system call, then check both the error and what is left on disk. Adoption matters most,
 * because only an object whose identity was recorded may be published or removed.
 */
#include "VelkaFileAccess/ScopedOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <regex>

#include "VelkaFileAccess/DocumentSizeLimit.h"
#include "VelkaFileAccess/PathScopeGuard.h"
#include "VelkaFileAccess/ScopeFixture.h"
#include "VelkaFileAccess/ScopedParent.h"
#include "VelkaFileAccess/ScopedReadFile.h"

namespace velka::test {
namespace {

using Policy = ScopedOutput::Policy;
using ErrorKind = ScopedFileAccessError::Kind;

class ScopedOutputTest : public ScopeFixture {
 protected:
  // openParent() takes a resolved address, hence the resolve() first. The guard is gone when this
  // returns, so the parent has to work without it.
  std::unique_ptr<ScopedParent> parentFor(const std::string& destination) {
    PathScopeGuard guard(root);
    return guard.openParent(guard.resolve(destination));
  }

  std::unique_ptr<ScopedOutput> begin(const std::string& destination, Policy policy,
                                      ScopedFileSystemCalls calls = ScopedFileSystemCalls::live()) {
    // The parent is a temporary that is destroyed at the end of this statement, so the output must
    // hold whatever it needs of the parent itself.
    return parentFor(destination)->beginURLWriterOutput(policy, ".tamrin-save-", std::move(calls));
  }

  // Writes `bytes` through the writer path and adopts the result.
  static void stage(ScopedOutput& output, const std::string& bytes) {
    // The order is fixed: the writer needs an absent path, adoption needs the file it made, and
    // commit() refuses until adoption is done.
    output.withAbsentFileURLForWriter([&](const std::string& path) { write(path, bytes); });
    output.adoptWriterOutput();
  }

  static struct stat statOf(const std::string& path) {
    // lstat describes a link itself and not its target, so the type checks below can tell a link
    // from a file. If the call fails, the test is marked failed and a zeroed struct is returned.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
  }
};

// What an output is about to replace is read through the parent's descriptor: a file there is
// read, nothing there is none, and a link or folder put in its place is refused, not followed.
TEST_F(ScopedOutputTest, TheExistingDestinationIsReadThroughTheParent) {
  write(at("doc.tamrin"), "old");
  auto parent = parentFor(at("doc.tamrin"));
  auto existing = parent->openExistingDestination();
  ASSERT_TRUE(existing);
  EXPECT_EQ(existing->readAll(kDocumentSizeLimit), std::vector<std::uint8_t>({'o', 'l', 'd'}));

  ::unlink(at("doc.tamrin").c_str());
  // Absence is a normal answer and gives null. Errors are kept for objects that exist but are not
  // regular files.
  EXPECT_EQ(parent->openExistingDestination(), nullptr);

  write(at("secret"), "not yours");
  // The link's target is a readable regular file, so notRegularFile shows that the link itself was
  // examined.
  ASSERT_EQ(::symlink(at("secret").c_str(), at("doc.tamrin").c_str()), 0);
  EXPECT_EQ(captureError([&] { parent->openExistingDestination(); }).kind(), ErrorKind::notRegularFile);
  ::unlink(at("doc.tamrin").c_str());
  ASSERT_EQ(::mkdir(at("doc.tamrin").c_str(), 0700), 0);
  EXPECT_EQ(captureError([&] { parent->openExistingDestination(); }).kind(), ErrorKind::notRegularFile);

  parent->close();
  EXPECT_EQ(captureError([&] { parent->openExistingDestination(); }).kind(), ErrorKind::capabilityReleased);
}

TEST_F(ScopedOutputTest, PublishesThroughAPrivateStagingFolderThatIsGoneAfterwards) {
  auto output = begin(at("Trip.tamrin"), Policy::failIfExists);
  const std::string staging = output->stagingPath();
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  const std::string stagingLeaf = staging.substr(root.size() + 1);
  ASSERT_EQ(stagingLeaf.rfind(".tamrin-save-", 0), 0u);
  // ".tamrin-save-" is 13 characters long, so substr(13) leaves just the UUID, here in upper case.
  EXPECT_TRUE(std::regex_match(stagingLeaf.substr(13), uuid)) << stagingLeaf;
  // The mask 07777 covers the set-id and sticky bits too, so the mode must be exactly 0700: no
  // access for group or others.
  EXPECT_EQ(statOf(staging).st_mode & 07777, 0700u);
  EXPECT_TRUE(S_ISDIR(statOf(staging).st_mode));
  // The writer's file has a random name of its own but keeps the destination's extension, since a
  // writer may choose its format by the extension.
  EXPECT_TRUE(std::regex_match(output->writerPath().substr(staging.size() + 1),
                               std::regex("o[0-9a-f]{32}\\.tamrin")));

  // The path is handed over before anything exists there, and the callback's return value is
  // passed through to the caller.
  int result = output->withAbsentFileURLForWriter([&](const std::string& path) {
    EXPECT_FALSE(exists(path));
    write(path, "project bytes");
    return 7;
  });
  EXPECT_EQ(result, 7);
  auto identity = output->adoptWriterOutput();
  output->commit();

  EXPECT_EQ(read(at("Trip.tamrin")), "project bytes");
  // A rename keeps the inode, so the published file must have the identity recorded at adoption. A
  // copy would not.
  EXPECT_TRUE(ScopedFileIdentity::of(statOf(at("Trip.tamrin"))) == identity);
  EXPECT_FALSE(exists(staging));
  EXPECT_EQ(entries(root), std::vector<std::string>{"Trip.tamrin"});
  // A successful commit ends the output, and a later discard is refused too, so it cannot touch
  // the published file.
  EXPECT_EQ(captureError([&] { output->commit(); }), ScopedFileAccessError::capabilityReleased());
  EXPECT_EQ(captureError([&] { output->discard(); }), ScopedFileAccessError::capabilityReleased());
}

TEST_F(ScopedOutputTest, ParentIsOpenedFromTheRootWithoutFollowingLinks) {
  std::filesystem::create_directories(at("sub"));
  PathScopeGuard guard(root);
  // The root's own parent lies outside the scope, so the root cannot be a destination.
  EXPECT_EQ(captureError([&] { guard.openParent(root); }),
            ScopedFileAccessError::invalidCapabilityAddress(
                "an output destination cannot be the scope root: " + root));
  auto parent = guard.openParent(guard.resolve(at("sub/frame.png")));
  EXPECT_EQ(parent->parentPath(), at("sub"));
  EXPECT_EQ(parent->finalLeaf(), "frame.png");
  auto output = parent->beginURLWriterOutput(Policy::failIfExists, ".tamrin-export-");
  EXPECT_TRUE(std::regex_match(output->writerPath(),
                               std::regex(".*/\\.tamrin-export-[^/]+/o[0-9a-f]{32}\\.png")));
  // README has no extension, so the writer's name ends after the 32 hex digits, without a dot.
  EXPECT_TRUE(std::regex_match(
      guard.openParent(guard.resolve(at("sub/README")))
          ->beginURLWriterOutput(Policy::failIfExists, ".tamrin-export-")
          ->writerPath(),
      std::regex(".*/o[0-9a-f]{32}")));
  parent->close();
  stage(*output, "png");  // the output keeps its own parent descriptor
  output->commit();
  EXPECT_EQ(read(at("sub/frame.png")), "png");
  EXPECT_EQ(captureError([&] { parent->beginURLWriterOutput(Policy::failIfExists, ".x-"); }),
            ScopedFileAccessError::capabilityReleased());

  // The folder swapped for a link between the look and the open.
  std::string resolved = guard.resolve(at("sub/next.tamrin"));
  // The callback runs after the address was checked and before the folder is opened. The check has
  // already passed by then, so the error has to come from the open itself, as the operation name
  // confirms.
  auto error = captureError([&] {
    guard.openParent(resolved, [&] {
      std::filesystem::rename(at("sub"), at("sub-moved"));
      link(at("sub-moved"), at("sub"));
    });
  });
  EXPECT_EQ(error.kind(), ErrorKind::systemCall);
  EXPECT_EQ(error.operation(), "openat output parent");
}

TEST_F(ScopedOutputTest, FailIfExistsRefusesAnythingAtTheDestinationEvenADanglingLink) {
  auto parent = parentFor(at("Trip.tamrin"));
  // A check that followed the link would find nothing and report the name as free.
  link(at("nowhere"), at("Trip.tamrin"));
  EXPECT_EQ(captureError([&] { parent->beginURLWriterOutput(Policy::failIfExists, ".tamrin-save-"); })
                .errorDescription(),
            "destination already exists: " + at("Trip.tamrin"));
  // The refusal comes early enough that no staging folder is left beside the link.
  EXPECT_EQ(entries(root), std::vector<std::string>{"Trip.tamrin"});

  // A destination that appears after staging is caught by the exclusive rename.
  auto output = begin(at("Late.tamrin"), Policy::failIfExists);
  stage(*output, "mine");
  // The name was free when the output began, so the first check passed and only the rename can
  // notice this file.
  write(at("Late.tamrin"), "theirs");
  EXPECT_EQ(captureError([&] { output->commit(); }),
            ScopedFileAccessError::destinationExists(at("Late.tamrin")));
  EXPECT_EQ(read(at("Late.tamrin")), "theirs");
  EXPECT_FALSE(exists(output->stagingPath()));
}

TEST_F(ScopedOutputTest, ReplaceExistingReplacesOnlyARegularFileOfTheUser) {
  write(at("Trip.tamrin"), "old");
  // The second name keeps hold of the old inode. If commit wrote into the existing file, both
  // names would show "new". With a rename, second-link keeps "old" and the new file has a link
  // count of 1.
  std::filesystem::create_hard_link(at("Trip.tamrin"), at("second-link"));
  auto before = ScopedFileIdentity::of(statOf(at("Trip.tamrin")));
  auto output = begin(at("Trip.tamrin"), Policy::replaceExisting);
  stage(*output, "new");
  std::optional<ScopedFileIdentity> seen;
  // The callback receives the identity of the file about to be replaced, while it is still in
  // place, so a caller can compare it with the one it expected.
  output->commit([&](const ScopedFileIdentity& identity) { seen = identity; });
  EXPECT_EQ(seen, before);
  EXPECT_EQ(read(at("Trip.tamrin")), "new");
  EXPECT_EQ(statOf(at("Trip.tamrin")).st_nlink, 1u);
  EXPECT_EQ(read(at("second-link")), "old");

  // No destination: the callback is not asked.
  auto fresh = begin(at("Fresh.tamrin"), Policy::replaceExisting);
  stage(*fresh, "fresh");
  bool asked = false;
  fresh->commit([&](const ScopedFileIdentity&) { asked = true; });
  EXPECT_FALSE(asked);
  EXPECT_EQ(read(at("Fresh.tamrin")), "fresh");
}

class ReplaceRefusalTest : public ScopedOutputTest {
 protected:
  // The object arrives after staging, as it would in a race; the guard never saw it.
  void expectRefused(const std::string& leaf, const std::function<void(const std::string&)>& place) {
    // Nothing is at the destination when the output begins, so the refusal must come from a look
    // taken during commit.
    auto output = begin(at(leaf), Policy::replaceExisting);
    stage(*output, "new");
    place(at(leaf));
    // Taken after the object is placed, so the inode comparison at the end shows that this very
    // object survived and was not removed and made again.
    auto before = statOf(at(leaf));
    EXPECT_EQ(captureError([&] { output->commit(); }).errorDescription(),
              "refusing to replace destination: " + at(leaf));
    EXPECT_FALSE(exists(output->stagingPath())) << leaf;
    EXPECT_EQ(statOf(at(leaf)).st_ino, before.st_ino);
  }
};

TEST_F(ReplaceRefusalTest, FoldersAndLinksAreNotReplaced) {
  write(at("target"), "t");
  expectRefused("folder.tamrin", [](const std::string& p) { std::filesystem::create_directory(p); });
  // The link leads to a regular file that could be replaced on its own, but the link is judged by
  // what it is, and its target must keep its content.
  expectRefused("link.tamrin", [&](const std::string& p) { link(at("target"), p); });
  EXPECT_EQ(read(at("target")), "t");
}

TEST_F(ReplaceRefusalTest, AnotherUsersFileIsNotReplaced) {
  write(at("probe"), "p");
  // A trial on a throwaway file shows whether ownership can be given away here. Checking for user
  // id 0 would not be enough, since root inside a container may lack the right.
  const bool canChown = ::chown(at("probe").c_str(), 54321, 54321) == 0;
  std::filesystem::remove(at("probe"));
  if (!canChown) {
    GTEST_SKIP() << "giving a file to another user needs real root; here chown fails with "
                 << std::strerror(errno);
  }
  expectRefused("foreign.tamrin", [](const std::string& p) {
    write(p, "f");
    ASSERT_EQ(::chown(p.c_str(), 54321, 54321), 0);
  });
  EXPECT_EQ(read(at("foreign.tamrin")), "f");
}

TEST_F(ScopedOutputTest, ADestinationSwappedDuringValidationIsNotReplaced) {
  write(at("Trip.tamrin"), "old");
  write(at("swap"), "swapped in");
  auto output = begin(at("Trip.tamrin"), Policy::replaceExisting);
  stage(*output, "new");
  auto error = captureError([&] {
    // The callback runs between the look at the destination and the rename. Moving another file
    // over the name gives it a new inode, so the identity just reported no longer matches, and
    // commit must look again after the callback returns.
    output->commit([&](const ScopedFileIdentity&) {
      std::filesystem::rename(at("swap"), at("Trip.tamrin"));
    });
  });
  EXPECT_EQ(error, ScopedFileAccessError::objectChanged(at("Trip.tamrin")));
  EXPECT_EQ(read(at("Trip.tamrin")), "swapped in");
  EXPECT_EQ(entries(root), std::vector<std::string>{"Trip.tamrin"});

  // A veto from the callback aborts the commit and discards the output.
  auto vetoed = begin(at("Trip.tamrin"), Policy::replaceExisting);
  stage(*vetoed, "new");
  // The callback's exception reaches the caller unchanged, not wrapped in a ScopedFileAccessError,
  // and the staging folder is still removed on the way out.
  EXPECT_THROW(vetoed->commit([](const ScopedFileIdentity&) { throw std::runtime_error("source"); }),
               std::runtime_error);
  EXPECT_EQ(read(at("Trip.tamrin")), "swapped in");
  EXPECT_FALSE(exists(vetoed->stagingPath()));
}

TEST_F(ScopedOutputTest, AnUnadoptedWriterFileIsNeverRemoved) {
  std::string staging, writer;
  {
    auto output = begin(at("Trip.tamrin"), Policy::failIfExists);
    staging = output->stagingPath();
    writer = output->writerPath();
    output->withAbsentFileURLForWriter([&](const std::string& path) { write(path, "partial"); });
    // Without adoption no identity was recorded, so the output cannot tell whether the file is its
    // own. It keeps the file and names its path in the error.
    auto error = captureError([&] { output->discard(); });
    EXPECT_EQ(error.errorDescription(),
              "writer output exists but has not been adopted; cleanup retained an unverified "
              "staging artifact: " + writer);
    EXPECT_EQ(read(writer), "partial");
    // cancel() is the same operation.
    EXPECT_EQ(captureError([&] { output->cancel(); }), error);
  }
  // Releasing the output leaves them too.
  EXPECT_EQ(read(writer), "partial");
  EXPECT_TRUE(exists(staging));
}

TEST_F(ScopedOutputTest, OperationsFollowTheLifecycle) {
  auto output = begin(at("Trip.tamrin"), Policy::failIfExists);
  // commit() before adoption fails without ending the output, which goes on to be written and
  // adopted below.
  EXPECT_EQ(captureError([&] { output->commit(); }), ScopedFileAccessError::writerOutputNotAdopted());
  EXPECT_EQ(captureError([&] { output->adoptWriterOutput(); }),
            ScopedFileAccessError::writerOutputMissing(output->writerPath()));
  // Inside the writer the output is busy.
  output->withAbsentFileURLForWriter([&](const std::string& path) {
    write(path, "bytes");
    // While the callback runs the file may be half written, so neither adopting nor removing it is
    // allowed.
    EXPECT_EQ(captureError([&] { output->adoptWriterOutput(); }),
              ScopedFileAccessError::operationInProgress());
    EXPECT_EQ(captureError([&] { output->discard(); }), ScopedFileAccessError::operationInProgress());
  });
  // A second writer run is refused because the first run's file is still there, and the writer is
  // promised an absent path.
  EXPECT_EQ(captureError([&] {
              output->withAbsentFileURLForWriter([](const std::string&) {});
            }),
            ScopedFileAccessError::writerPathMustBeAbsent(output->writerPath()));
  output->adoptWriterOutput();
  // Adopting twice gives the same error as writing twice.
  EXPECT_EQ(captureError([&] { output->adoptWriterOutput(); }),
            ScopedFileAccessError::writerPathMustBeAbsent(output->writerPath()));
  output->discard();
  EXPECT_FALSE(exists(output->stagingPath()));
  EXPECT_EQ(captureError([&] { output->discard(); }), ScopedFileAccessError::capabilityReleased());

  // Releasing an adopted output removes what it made.
  std::string staging;
  {
    // No commit and no discard here: the destructor alone must clean up. It can, because adoption
    // recorded which file belongs to the output.
    auto released = begin(at("Trip.tamrin"), Policy::failIfExists);
    staging = released->stagingPath();
    stage(*released, "x");
  }
  EXPECT_FALSE(exists(staging));
  EXPECT_TRUE(entries(root).empty());
}

TEST_F(ScopedOutputTest, WriterOutputThatIsNotAPlainFileCannotBeAdopted) {
  // Four results that are not a plain file with a single name: a link, a folder, a FIFO and a file
  // with a second hard link. The last one is refused because the other name, outside the staging
  // folder, would still give access to the published bytes.
  std::vector<std::function<void(const std::string&)>> writers = {
      [&](const std::string& p) { link(at("elsewhere"), p); },
      [](const std::string& p) { std::filesystem::create_directory(p); },
      [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
      [&](const std::string& p) {
        write(p, "x");
        std::filesystem::create_hard_link(p, at("extra-link"));
      },
  };
  write(at("elsewhere"), "e");
  for (const auto& writer : writers) {
    auto output = begin(at("Trip.tamrin"), Policy::failIfExists);
    output->withAbsentFileURLForWriter(writer);
    auto error = captureError([&] { output->adoptWriterOutput(); });
    // Either kind is accepted, since an object may be turned away by its type or already by the
    // call that opens it.
    EXPECT_TRUE(error.kind() == ErrorKind::notRegularFile || error.kind() == ErrorKind::systemCall)
        << error.errorDescription();
    // A failed adoption leaves the output unadopted, so the bad object cannot be published
    // afterwards.
    EXPECT_EQ(captureError([&] { output->commit(); }), ScopedFileAccessError::writerOutputNotAdopted());
    // Only the last writer makes this link. For the others remove() finds nothing and returns
    // false without throwing.
    std::filesystem::remove(at("extra-link"));
  }
}

TEST_F(ScopedOutputTest, BadPrefixesAreRefusedBeforeAnythingIsCreated) {
  auto parent = parentFor(at("Trip.tamrin"));
  // The prefix becomes the start of one folder name, so it may not be empty, hold a separator or
  // hold a NUL, which would cut the name short in a system call.
  for (const std::string& prefix : {std::string(), std::string("a/b"), std::string("a\0b", 3)}) {
    EXPECT_EQ(captureError([&] { parent->beginURLWriterOutput(Policy::failIfExists, prefix); }),
              ScopedFileAccessError::invalidCapabilityAddress(
                  "staging-directory prefix must be one C-string leaf fragment: " + prefix));
  }
  // The UUID adds 36 characters, so 230 + 36 = 266 goes over the limit of 255, although the prefix
  // alone would fit.
  std::string longPrefix(230, 'p');
  EXPECT_EQ(captureError([&] { parent->beginURLWriterOutput(Policy::failIfExists, longPrefix); }),
            ScopedFileAccessError::invalidCapabilityAddress(
                "staging-directory leaf exceeds _PC_NAME_MAX (255 bytes)"));
  EXPECT_TRUE(entries(root).empty());
}

TEST_F(ScopedOutputTest, StagingFolderOrWriterFileSwappedForALinkIsCaught) {
  std::filesystem::create_directories(at("decoy"));
  auto output = begin(at("Trip.tamrin"), Policy::failIfExists);
  const std::string staging = output->stagingPath();
  // The staging folder still exists under another name while a link to decoy takes its place.
  // Adoption must notice that the path no longer leads to the folder the output made.
  std::filesystem::rename(staging, at("moved-staging"));
  link(at("decoy"), staging);
  EXPECT_EQ(captureError([&] { output->adoptWriterOutput(); }),
            ScopedFileAccessError::objectChanged(staging));
  // Putting the real folder back makes the path match again, and the same output can be used for
  // the next part.
  std::filesystem::remove(staging);
  std::filesystem::rename(at("moved-staging"), staging);

  // After adoption the writer file is replaced by a link to a file outside the staging folder:
  // the commit refuses, and the link is not the output's to remove.
  write(at("victim"), "precious");
  stage(*output, "bytes");
  std::filesystem::remove(output->writerPath());
  link(at("victim"), output->writerPath());
  auto error = captureError([&] { output->commit(); });
  // The error carries two facts: the reason the commit failed, as the text of an objectChanged
  // error, and the path that was left in place.
  EXPECT_EQ(error, ScopedFileAccessError::cleanupRefused(
                       output->writerPath(),
                       ScopedFileAccessError::objectChanged(output->writerPath()).errorDescription()));
  EXPECT_FALSE(exists(at("Trip.tamrin")));
  EXPECT_EQ(read(at("victim")), "precious");
  // The link was not made by the output, so clean-up leaves it there, and the staging folder stays
  // with it.
  EXPECT_TRUE(exists(output->writerPath()));
}

TEST_F(ScopedOutputTest, InjectedFailuresAreReportedWithWhatWasKept) {
  // A file system that cannot rename exclusively: the publication fails instead of falling back.
  ScopedFileSystemCalls noExclusiveRename;
  // The two codes show which call was made. An exclusive rename passes flags and gets EINVAL,
  // while a fallback to a plain rename would get EXDEV, so EINVAL in the error proves that no
  // fallback was the last attempt.
  noExclusiveRename.rename = [](int, const char*, int, const char*, unsigned int flags) {
    errno = flags != 0 ? EINVAL : EXDEV;
    return -1;
  };
  auto output = begin(at("Trip.tamrin"), Policy::failIfExists, noExclusiveRename);
  stage(*output, "bytes");
  EXPECT_EQ(captureError([&] { output->commit(); }),
            ScopedFileAccessError::systemCall("renameat2 publish", EINVAL));
  // Publication failed but clean-up worked, so the adopted file and its folder are both gone.
  EXPECT_TRUE(entries(root).empty());

  // A failed flush whose clean-up then fails on the folder: both are reported, the folder stays,
  // and a later discard finishes the job.
  auto folderRemovalFails = std::make_shared<std::atomic<bool>>(true);
  ScopedFileSystemCalls flaky;
  flaky.sync = [](int) {
    errno = EIO;
    return -1;
  };
  // The flag is shared through a pointer because the output holds its own copy of these calls, and
  // the test must still be able to switch the failure off later. Files can be removed throughout;
  // only removing a folder fails.
  flaky.unlinkLeaf = [folderRemovalFails](int fd, const char* leaf, int flags) {
    if ((flags & AT_REMOVEDIR) && *folderRemovalFails) {
      errno = EBUSY;
      return -1;
    }
    return ::unlinkat(fd, leaf, flags);
  };
  auto failing = begin(at("Trip.tamrin"), Policy::replaceExisting, flaky);
  stage(*failing, "bytes");
  auto error = captureError([&] { failing->commit(); });
  // The flush error comes first, as the cause, and the clean-up error follows after "; ".
  EXPECT_EQ(error.errorDescription(),
            ScopedFileAccessError::systemCall("fsync writer output", EIO).errorDescription() + "; " +
                ScopedFileAccessError::cleanupFailed(failing->stagingPath(),
                                                     "unlinkat staging directory", EBUSY,
                                                     std::nullopt)
                    .errorDescription());
  // Clean-up got as far as removing the writer's file, so only the empty folder is left.
  EXPECT_EQ(entries(failing->stagingPath()), std::vector<std::string>{});
  // After the failed commit a new commit is refused, but discard stays open until the folder is
  // gone.
  EXPECT_EQ(captureError([&] { failing->commit(); }), ScopedFileAccessError::capabilityReleased());
  *folderRemovalFails = false;
  failing->discard();
  EXPECT_TRUE(entries(root).empty());

  // A link swapped in just before the rename is itself replaced; what it pointed to is untouched.
  write(at("Linked.tamrin"), "old");
  write(at("victim"), "precious");
  ScopedFileSystemCalls swapToLink;
  // The swap happens inside the rename call, after every check on the destination has passed.
  // renameat2 acts on the name and does not follow a link there, so the link is replaced and
  // victim is not written to.
  swapToLink.rename = [this](int fromFD, const char* from, int toFD, const char* to,
                             unsigned int flags) {
    std::filesystem::remove(at("Linked.tamrin"));
    link(at("victim"), at("Linked.tamrin"));
    return ::renameat2(fromFD, from, toFD, to, flags);
  };
  auto linked = begin(at("Linked.tamrin"), Policy::replaceExisting, swapToLink);
  stage(*linked, "new");
  linked->commit();
  EXPECT_EQ(read(at("victim")), "precious");
  EXPECT_TRUE(S_ISREG(statOf(at("Linked.tamrin")).st_mode));
  EXPECT_EQ(read(at("Linked.tamrin")), "new");
  // Both files are cleared away so that the last listing of the root can expect Trip.tamrin alone.
  std::filesystem::remove(at("Linked.tamrin"));
  std::filesystem::remove(at("victim"));

  // The published object is proven: an impostor at the destination right after the rename is
  // reported, and the staging folder is still cleaned up.
  ScopedFileSystemCalls impostor;
  // The real rename is done and its success is returned, so only a look at the destination
  // afterwards can reveal that another file has taken the name.
  impostor.rename = [this](int fromFD, const char* from, int toFD, const char* to, unsigned int flags) {
    int result = ::renameat2(fromFD, from, toFD, to, flags);
    write(at("other"), "impostor");
    std::filesystem::rename(at("other"), at("Trip.tamrin"));
    return result;
  };
  auto proven = begin(at("Trip.tamrin"), Policy::failIfExists, impostor);
  stage(*proven, "bytes");
  EXPECT_EQ(captureError([&] { proven->commit(); }),
            ScopedFileAccessError::objectChanged(at("Trip.tamrin")));
  // The file left at the destination is the impostor. It is reported but not removed, because it
  // does not belong to the output.
  EXPECT_EQ(entries(root), std::vector<std::string>{"Trip.tamrin"});
}

// Once the rename has published the file, a failed flush of its folder is reported as a failure
// after publication: the destination holds the new bytes and nothing of the staging is left.
TEST_F(ScopedOutputTest, AFolderFlushFailingAfterPublicationSaysThePublicationSucceeded) {
  write(at("Trip.tamrin"), "old");
  // Flushing the writer's file still works with these calls, so the commit gets through the rename
  // and fails only at the parent folder.
  auto output = begin(at("Trip.tamrin"), Policy::replaceExisting, folderFlushFails());
  stage(*output, "new");
  auto error = captureError([&] { output->commit(); });
  // Callers need this flag to tell the two failures apart: here the old content is already gone,
  // so the error must not be read as "nothing was saved".
  EXPECT_TRUE(error.publicationSucceeded());
  EXPECT_EQ(error.errorDescription(),
            "publication succeeded; " +
                ScopedFileAccessError::systemCall("fsync output parent", EIO).errorDescription());
  EXPECT_EQ(read(at("Trip.tamrin")), "new");
  EXPECT_EQ(entries(root), std::vector<std::string>{"Trip.tamrin"});
  // Nothing is left to clean up, so the output has ended despite the error, unlike the failed
  // clean-up above where discard could be tried again.
  EXPECT_EQ(captureError([&] { output->discard(); }), ScopedFileAccessError::capabilityReleased());
}

}  // namespace
}  // namespace velka::test
