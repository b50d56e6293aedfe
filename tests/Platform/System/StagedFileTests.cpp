/*
 * Checks that StagedFile keeps its output away from the target path until commit(), and that an
 * object dropped without a commit leaves no file behind. Each test works in its own TempDir,
 * writes through a StagedFile and reads the published path back with contents(). Inner blocks end
 * the StagedFile's life before the directory is counted, because what its destructor leaves is
 * part of the check. The last test also mixes ranges copied from a second file with plain writes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/System/FileError.h"
#include "Platform/System/StagedFile.h"
#include "Support/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

// The span borrows the string's storage. In write(bytesOf("head")) the temporary string lives to
// the end of the full expression, so the span is valid for that call only; held in a variable, it
// would dangle.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(StagedFile, PublishesWholeOrLeavesNothing) {
  tamrin::test::TempDir dir;
  const fs::path target = dir / "out.mp4";
  {
    StagedFile file(target);
    file.write(bytesOf("head"));
    const std::string big(3 << 20, 'x');  // past the write buffer
    file.write(bytesOf(big));
    file.write(bytesOf("tail"));
    // Goes back over bytes already written and must not move the end: the size stays 4 + 3,145,728
    // + 4 = 3,145,736.
    file.writeAt(0, bytesOf("HEAD"));
    EXPECT_FALSE(fs::exists(target));
    file.commit(StagedFile::Durability::published);
  }
  const std::string written = contents(target);
  // Has to be fatal: with fewer than four bytes, size() - 4 below would wrap round and substr
  // would throw.
  ASSERT_EQ(written.size(), 4u + (3u << 20) + 4u);
  EXPECT_EQ(written.substr(0, 4), "HEAD");
  EXPECT_EQ(written.substr(written.size() - 4), "tail");

  { StagedFile dropped(dir / "never.mp4"); dropped.write(bytesOf("partial")); }
  EXPECT_FALSE(fs::exists(dir / "never.mp4"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no staging file left";
}

TEST(StagedFile, ReplacesALinkInsteadOfWritingThroughIt) {
  tamrin::test::TempDir dir;
  const fs::path victim = dir / "victim.txt";
  // The temporary stream closes at the end of this statement, so "keep" is on disk before the link
  // is made.
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, dir / "out.mp4");
  StagedFile file(dir / "out.mp4");
  file.write(bytesOf("new"));
  file.commit();
  EXPECT_EQ(contents(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "out.mp4"));
  EXPECT_EQ(contents(dir / "out.mp4"), "new");
  EXPECT_THROW(StagedFile(dir / "missing-folder" / "x"), FileError);
}

// Runs of another file land in place between ordinary writes, whether the kernel copies them
// (both files on one file system) or the buffer does (a source on another kind of file system);
// the room set aside does not become part of the file.
TEST(StagedFile, CopiesRunsOfAnotherFile) {
  tamrin::test::TempDir dir;
  std::string source(300'000, '\0');
  // i * 7 alone repeats every 256 bytes, which would hide a copy taken from an offset wrong by
  // 256. Adding i / 251 makes such a shift visible.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + i / 251);
  const fs::path shared = fs::path("/dev/shm") / ("tamrin-staged-" + std::to_string(::getpid()));
  std::vector<fs::path> sources{dir / "source.bin"};
  if (fs::is_directory("/dev/shm") && fs::create_directory(shared)) sources.push_back(shared / "source.bin");
  // The third run starts before the second, so source offsets need not ascend. The fourth ends
  // exactly on the last byte, 299,997 + 3 = 300,000, and the empty one must add nothing.
  const struct {
    std::uint64_t offset, size;
  } runs[] = {{10, 100}, {1000, 200'000}, {5, 70'000}, {300'000 - 3, 3}, {0, 0}};
  for (const fs::path& from : sources) {
    std::ofstream(from, std::ios::binary) << source;
    const FileDescriptor fd(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const fs::path target = dir / "out.bin";
    std::string expected = "head";
    {
      StagedFile file(target);
      // Reserves 1,048,576 bytes for a file that ends up 270,111 long, so unused room would show
      // in the comparison below.
      file.reserve(1 << 20);
      file.write(bytesOf("head"));
      for (const auto& run : runs) {
        file.copyFrom(fd.get(), run.offset, run.size, from);
        expected += source.substr(run.offset, run.size);
      }
      file.write(bytesOf("tail"));
      file.commit(StagedFile::Durability::published);
    }
    expected += "tail";
    EXPECT_EQ(contents(target), expected) << from;

    // A source shorter than the run asked of it has changed since it was measured.
    for (const std::uint64_t size : {std::uint64_t{100}, std::uint64_t{100'000}}) {
      const fs::path never = dir / "never.bin";
      try {
        StagedFile file(never);
        // Only 10 bytes remain from this offset, so both sizes run past the end.
        file.copyFrom(fd.get(), source.size() - 10, size, from);
        ADD_FAILURE() << "a run past the end of " << from << " was copied";
      } catch (const FileError& e) {
        EXPECT_EQ(e.kind(), FileError::Kind::changed) << from << " " << size;
        EXPECT_EQ(e.path(), from);
      }
      EXPECT_FALSE(fs::exists(never));
    }
    // The two entries are source.bin and out.bin. Removing the target afterwards keeps the count
    // at two on the next pass, when the first source is still here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "no staging file left";
    fs::remove(target);
  }
  fs::remove_all(shared);
}

}  // namespace
}  // namespace platform
