#include "VelkaFileAccess/ScopedReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>

#include "VelkaFileAccess/DocumentSizeLimit.h"
#include "VelkaFileAccess/PathScopeGuard.h"
#include "VelkaFileAccess/ScopeFixture.h"

namespace velka::test {
namespace {

using ErrorKind = ScopedFileAccessError::Kind;

class ScopedReadFileTest : public ScopeFixture {
 protected:
  PathScopeGuard guard{std::nullopt};

  void SetUp() override {
    ScopeFixture::SetUp();
    guard = PathScopeGuard(root);
  }

  std::vector<std::uint8_t> readThroughGuard(const std::string& path, std::uint64_t limit) {
    return guard.openReadFile(guard.resolve(path))->readAll(limit);
  }
};

TEST_F(ScopedReadFileTest, ReadsWholeFilesByDescriptor) {
  write(at("empty"), "");
  std::string exact(65536, 'a');
  exact[65535] = 'z';
  write(at("exact"), exact);
  std::filesystem::create_directories(at("x"));
  write(at("x/doc.tamrin"), "{}");

  EXPECT_TRUE(readThroughGuard(at("empty"), 10).empty());
  auto file = guard.openReadFile(guard.resolve(at("exact")));
  auto first = file->readAll(kDocumentSizeLimit);
  EXPECT_EQ(std::string(first.begin(), first.end()), exact);
  EXPECT_EQ(file->readAll(kDocumentSizeLimit), first);
  EXPECT_TRUE(file->identity() == ScopedFileIdentity::of([&] {
    struct stat status {};
    ::stat(at("exact").c_str(), &status);
    return status;
  }()));
  auto doc = readThroughGuard(at("x/doc.tamrin"), 2);
  EXPECT_EQ(std::string(doc.begin(), doc.end()), "{}");

  file->close();
  file->close();
  EXPECT_EQ(captureError([&] { file->readAll(10); }), ScopedFileAccessError::capabilityReleased());
}

TEST_F(ScopedReadFileTest, RefusesFilesLargerThanTheCallersLimit) {
  write(at("big"), std::string(101, 'b'));
  EXPECT_EQ(captureError([&] { readThroughGuard(at("big"), 100); }),
            ScopedFileAccessError::fileTooLarge(at("big"), 100));
  EXPECT_EQ(readThroughGuard(at("big"), 101).size(), 101u);

  // The bound a look's table is read with holds too: a table as large as its bound reads whole,
  // a byte more is refused before anything of it is read. (A document's is held through the
  // agent's open, which reads with it.)
  for (const std::uint64_t limit : {ScopedReadFile::kLUTSizeLimit}) {
    SCOPED_TRACE(limit);
    ASSERT_EQ(::truncate(at("big").c_str(), static_cast<off_t>(limit + 1)), 0);
    EXPECT_EQ(captureError([&] { readThroughGuard(at("big"), limit); }),
              ScopedFileAccessError::fileTooLarge(at("big"), limit));
    ASSERT_EQ(::truncate(at("big").c_str(), static_cast<off_t>(limit)), 0);
    const auto whole = readThroughGuard(at("big"), limit);
    EXPECT_EQ(whole.size(), limit);
    EXPECT_EQ(whole.front(), 'b');
  }
}

TEST_F(ScopedReadFileTest, RefusesWhatIsNotARegularFileOrChangedBeforeTheOpen) {
  std::filesystem::create_directories(at("folder"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  for (const auto& path : {at("folder"), at("fifo")}) {
    EXPECT_EQ(captureError([&] { guard.openReadFile(guard.resolve(path)); }),
              ScopedFileAccessError::notRegularFile(path));
  }

  write(at("doc"), "original");
  write(at("other"), "other");
  write(at("elsewhere"), "elsewhere");
  const std::string resolved = guard.resolve(at("doc"));
  EXPECT_EQ(captureError([&] {
              guard.openReadFile(resolved, [&] { std::filesystem::rename(at("other"), at("doc")); });
            }),
            ScopedFileAccessError::objectChanged(resolved));
  auto linkError = captureError([&] {
    guard.openReadFile(resolved, [&] {
      std::filesystem::remove(at("doc"));
      link(at("elsewhere"), at("doc"));
    });
  });
  EXPECT_EQ(linkError, ScopedFileAccessError::systemCall("openat read file", ELOOP));

  // A path that only reaches the file through a link is not the path `resolve` gave.
  link(at("folder"), at("folder-link"));
  write(at("folder/f"), "f");
  EXPECT_EQ(captureError([&] { guard.openReadFile(at("folder-link/f")); }).kind(),
            ErrorKind::resolvedAddressChanged);
}

TEST_F(ScopedReadFileTest, AURLOnlyConsumerIsRefusedFirst) {
  PathScopeGuard rootless(std::nullopt);
  for (const PathScopeGuard* g : {&guard, &rootless}) {
    EXPECT_EQ(captureError([&] {
                g->openReadFile(at("x"), ScopedReadConsumerSupport::urlOnly("decoder takes paths"));
              }).errorDescription(),
              "descriptor containment unavailable: decoder takes paths");
  }
  EXPECT_THROW(rootless.openReadFile(at("x")), PathScopeGuard::Violation);
}

// A file another holder keeps a write lease on answers a non-blocking open with EWOULDBLOCK until the
// lease is given up; the read fails at once with that error rather than waiting for the lease.
TEST_F(ScopedReadFileTest, AFileUnderAnotherHoldersLeaseFailsAtOnce) {
  write(at("leased"), "bytes");
  int holder = ::open(at("leased").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  auto previous = std::signal(SIGIO, SIG_IGN);  // the lease break notice
  if (::fcntl(holder, F_SETLEASE, F_WRLCK) != 0) {
    ::close(holder);
    std::signal(SIGIO, previous);
    GTEST_SKIP() << "leases are not available here";
  }
  auto error = captureError([&] { readThroughGuard(at("leased"), 100); });
  ::fcntl(holder, F_SETLEASE, F_UNLCK);
  ::close(holder);
  std::signal(SIGIO, previous);
  EXPECT_EQ(error, ScopedFileAccessError::systemCall("openat read file", EWOULDBLOCK));
}

}  // namespace
}  // namespace velka::test
