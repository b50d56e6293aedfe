#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/System/FileBytes.h"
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
    file.writeAt(0, bytesOf("HEAD"));
    EXPECT_FALSE(fs::exists(target));
    file.commit(StagedFile::Durability::published);
  }
  const std::string written = contents(target);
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

TEST(FileBytes, ReadsRegularFilesWithinTheCap) {
  tamrin::test::TempDir dir;
  const std::string text(5 << 20, 'q');
  std::ofstream(dir / "a.bin", std::ios::binary) << text;
  const FileBytes bytes = FileBytes::read(dir / "a.bin", 6 << 20);
  ASSERT_EQ(bytes.size(), text.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.bytes().data()), bytes.size()), text);
  EXPECT_THROW(FileBytes::read(dir / "a.bin", 1 << 20), FileError);
  std::ofstream(dir / "empty.bin");
  EXPECT_EQ(FileBytes::read(dir / "empty.bin", 10).size(), 0u);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_THROW(FileBytes::read(dir / "fifo", 10), FileError);  // refused, not waited on
  EXPECT_THROW(FileBytes::read(dir.path(), 10), FileError);
}

}  // namespace
}  // namespace platform
