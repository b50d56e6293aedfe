/*
 * Checks that a source file's identity is built from its file status: comparison path, size,
 * modification time, and device and inode numbers. The test stats the file itself and compares
 * each field, then asks through a symbolic link, for a missing file and with an empty path.
 */
#include "Engine/SourceAccess/TrackingSourceIdentityProviding.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Engine/SourceAccess/SourceCollision.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;

TEST(TrackingSourceIdentityProvider, ReadsTheFileStatusUnderItsComparisonPath) {
  test::TempDir dir;
  const fs::path file = dir.path() / "Takes" / "Beach.MOV";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "twelve bytes";
  const fs::path link = dir.path() / "alias.mov";
  fs::create_symlink(file, link);

  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  const DefaultTrackingSourceIdentityProvider provider;
  const auto identity = provider.identity(file);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->canonicalPath, SourceCollision::canonicalPath(file));
  EXPECT_NE(identity->canonicalPath.find("beach.mov"), std::string::npos) << "compared without letter case";
  EXPECT_EQ(identity->fileSize, 12);
  // Whole seconds are scaled to nanoseconds before the fraction is added, so 5 s and 250 ns give
  // 5000000250; the cast makes the multiplication 64-bit.
  EXPECT_EQ(identity->modificationTimeNanoseconds,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec);
  EXPECT_EQ(identity->volumeFileID, "dev-" + std::to_string(static_cast<std::uint64_t>(info.st_dev)) + "/ino-" +
                                        std::to_string(static_cast<std::uint64_t>(info.st_ino)));
  // A link reads as its target.
  EXPECT_EQ(provider.identity(link), identity);
  // What cannot be examined has no identity.
  EXPECT_FALSE(provider.identity(dir.path() / "missing.mov"));
  EXPECT_FALSE(provider.identity(fs::path()));
}

}  // namespace
}  // namespace tamrin
