/*
 * Checks that files are opened without waiting, read up to a cap, and replaced atomically. The
 * write tests look at three things after a success or a forced failure: the contents at the
 * target, the kind of error, and whether a staging file stayed behind. Some tests change state of
 * the whole process, such as the umask, the file size limit or the folder flush hook, and must put
 * it back before going on.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"
#include "Support/TempDir.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

void writePlain(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs the action and returns the kind of the FileError it throws; other exceptions pass through.
// Without an error the test is marked as failed, and the value returned then is just a filler.
FileError::Kind failureKind(const std::function<void()>& action) {
  try {
    action();
  } catch (const FileError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no FileError";
  return FileError::Kind::writeFailed;
}

bool hasStagingLeftovers(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    if (entry.path().filename().string().rfind("tmp-", 0) == 0) return true;
  }
  return false;
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

}  // namespace

TEST(SafeFile, OpensOnlyRegularFilesWithoutBlocking) {
  tamrin::test::TempDir dir;
  writePlain(dir / "clip.mov", "movie");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "clip.mov", dir / "link.mov");

  struct Case {
    const char* name;
    SymlinkPolicy symlinks;
    std::optional<FileError::Kind> failure;
  };
  for (const Case& c : {
           Case{"clip.mov", SymlinkPolicy::refuse, std::nullopt},
           Case{"link.mov", SymlinkPolicy::follow, std::nullopt},
           Case{"link.mov", SymlinkPolicy::refuse, FileError::Kind::symbolicLink},
           Case{"fifo", SymlinkPolicy::follow, FileError::Kind::notRegularFile},  // no writer: must not wait
           Case{"folder", SymlinkPolicy::follow, FileError::Kind::notRegularFile},
           Case{"missing", SymlinkPolicy::follow, FileError::Kind::notFound},
       }) {
    SCOPED_TRACE(c.name);
    if (c.failure) {
      EXPECT_EQ(failureKind([&] { (void)openRegularFileForReading(dir / c.name, c.symlinks); }), *c.failure);
      continue;
    }
    const auto fd = openRegularFileForReading(dir / c.name, c.symlinks);
    // The fifo case needs an open that does not wait, but a caller expects ordinary reads, so the
    // flag must be gone from the returned descriptor.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0) << "reads are blocking again";
    // Close-on-exec keeps the descriptor from leaking into programs started later.
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_EQ(failureKind([] { (void)openRegularFileForReading("/dev/zero"); }), FileError::Kind::notRegularFile);
}

TEST(SafeFile, ReadingHonoursTheCap) {
  tamrin::test::TempDir dir;
  writePlain(dir / "lut.cube", std::string(100, 'x'));
  EXPECT_EQ(readFile(dir / "lut.cube", 100).size(), 100u);
  EXPECT_EQ(readFileText(dir / "lut.cube", 1000), std::string(100, 'x'));
  EXPECT_EQ(failureKind([&] { (void)readFile(dir / "lut.cube", 99); }), FileError::Kind::tooLarge);

  // A stream whose size is unknown up front is cut off once it passes the cap.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // 200 bytes fit in the pipe's buffer, so this write does not block although nobody is reading
  // yet.
  ASSERT_EQ(::write(pipeEnds[1], std::string(200, 'y').data(), 200), 200);
  ::close(pipeEnds[1]);
  EXPECT_EQ(failureKind([&] { (void)readAll(pipeEnds[0], 150, "pipe"); }), FileError::Kind::tooLarge);
  ::close(pipeEnds[0]);
}

TEST(SafeFile, AtomicWriteReplacesKeepingModeAndLeavesNoStaging) {
  tamrin::test::TempDir dir;
  const auto path = dir / "project.json";
  writeFileAtomically(path, std::string_view("first"));
  EXPECT_EQ(readFileText(path, 100), "first");
  // The mask can only be read by setting another, so it is zero for a moment and then put back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 027, for example, 0644 becomes 0640.
  EXPECT_EQ(modeOf(path), 0644 & ~mask);

  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  writeFileAtomically(path, std::string_view("second"));
  EXPECT_EQ(readFileText(path, 100), "second");
  // The new contents arrive in a different file, so the 0600 of the old one has to be carried
  // over; otherwise a private file would become readable to others.
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_FALSE(hasStagingLeftovers(dir.path()));

  // A symbolic link at the target is replaced, never written through.
  writePlain(dir / "elsewhere", "untouched");
  fs::create_symlink(dir / "elsewhere", dir / "linked.json");
  writeFileAtomically(dir / "linked.json", std::string_view("new"));
  EXPECT_FALSE(fs::is_symlink(dir / "linked.json"));
  EXPECT_EQ(readFileText(dir / "elsewhere", 100), "untouched");
}

TEST(SafeFile, AFolderFlushFailingAfterTheRenameSaysThePublicationSucceeded) {
  tamrin::test::TempDir dir;
  const auto path = dir / "project.json";
  writeFileAtomically(path, std::string_view("old"));
  auto previous = setDirectorySyncForTesting([](int) {
    errno = EIO;
    return -1;
  });
  const auto kind = failureKind([&] { writeFileAtomically(path, std::string_view("new")); });
  setDirectorySyncForTesting(previous);
  EXPECT_EQ(kind, FileError::Kind::publishedUnflushed);
  // The rename has already happened, so this error kind means the new contents are in place but
  // may not survive a crash.
  EXPECT_EQ(readFileText(path, 100), "new");
  EXPECT_FALSE(hasStagingLeftovers(dir.path()));
}

TEST(SafeFile, FailedAtomicWriteLeavesTheOldFile) {
  tamrin::test::TempDir dir;
  const auto path = dir / "project.json";
  writeFileAtomically(path, std::string_view("old contents"));

  // A file size limit makes the write itself fail, whoever runs the test (root included).
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // 4096 bytes are written against a limit of 1024. Only the soft limit is lowered, so it can be
  // raised again without privileges. With SIGXFSZ ignored, the write returns an error instead of
  // ending the process.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto kind = failureKind([&] { writeFileAtomically(path, std::string(4096, 'n')); });
  // The limit holds for the whole process, so it is lifted before anything else is written.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_EQ(kind, FileError::Kind::writeFailed);
  EXPECT_EQ(readFileText(path, 100), "old contents");
  EXPECT_FALSE(hasStagingLeftovers(dir.path()));

  EXPECT_EQ(failureKind([&] { writeFileAtomically(dir / "no-such-folder" / "x", std::string_view("x")); }),
            FileError::Kind::notFound);
  fs::create_directory(dir / "occupied");
  writePlain(dir / "occupied" / "inside", "x");
  // A file cannot be renamed over a folder, so this attempt fails at the target itself, and the
  // check below makes sure no staging file is left.
  EXPECT_EQ(failureKind([&] { writeFileAtomically(dir / "occupied", std::string_view("x")); }),
            FileError::Kind::writeFailed);
  EXPECT_TRUE(fs::is_directory(dir / "occupied"));
  EXPECT_FALSE(hasStagingLeftovers(dir.path()));
}
