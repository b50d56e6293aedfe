#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "ColorTestSupport.h"
#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Platform/System/FileError.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using Kind = VideoCubeLUT::ParseError::Kind;

std::string lines(int count, const char* line = "0 0 0") {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::string(line) + "\n";
  return s;
}

std::optional<VideoCubeLUT::ParseError> parseError(const std::string& text) {
  try {
    VideoCubeLUT::parse(text);
  } catch (const VideoCubeLUT::ParseError& e) {
    return e;
  }
  return std::nullopt;
}

TEST(VideoCubeLUT, ParsesTheTableAsWrittenWithAlphaOne) {
  const auto lut = VideoCubeLUT::parse("LUT_3D_SIZE 2\n" + lines(7, "0.5 -0.25 2") + "1 1 1\n");
  EXPECT_EQ(lut.size, 2);
  ASSERT_EQ(lut.byteCount(), 128u);
  for (std::size_t i = 0; i < 32; i += 4) EXPECT_EQ((*lut.data)[i + 3], 1.0f);
  EXPECT_EQ((*lut.data)[1], -0.25f);  // values are not clamped
  EXPECT_EQ((*lut.data)[2], 2.0f);
}

TEST(VideoCubeLUT, RefusesOnlyTheThreeFaults) {
  struct Case {
    std::string text;
    std::optional<Kind> kind;
    std::int64_t expected = 0, got = 0;
  };
  const Case cases[] = {
      {"LUT_3D_SIZE 17\n" + lines(4912), Kind::wrongEntryCount, 4913, 4912},
      {"LUT_3D_SIZE 33.0\n" + lines(35937), Kind::missingOrBadSize},
      {"LUT_3D_SIZE 1\n" + lines(1), Kind::missingOrBadSize},
      {"LUT_3D_SIZE 129\n", Kind::missingOrBadSize},
      {"", Kind::missingOrBadSize},
      {lines(8), Kind::missingOrBadSize},
      {"LUT_1D_SIZE 4\n" + lines(4), Kind::oneDimensionalNotSupported},
      {"LUT_3D_SIZE 2\n" + lines(8) + "LUT_1D_SIZE 2\n", Kind::oneDimensionalNotSupported},
      // Data lines count anywhere, a later size wins, stray and malformed lines are skipped.
      {lines(8) + "LUT_3D_SIZE 3\nLUT_3D_SIZE +2\nLUT_3D_SIZE\nFOO 1 2\n0 0\n0 0 0 0\n1 2 x\n1.0f 0 0\n", std::nullopt},
      // Keywords with three values, comments and tabs are not data.
      {"LUT_3D_SIZE 2\nTITLE 1 2 3\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\nLUT_3D_INPUT_RANGE 0 1 2\n# 1 1 1\n0\t0\t0\n" +
           lines(7),
       Kind::wrongEntryCount, 8, 7},
      // A value that is not a finite number is no value: such a line is not data.
      {"LUT_3D_SIZE 2\n" + lines(8, "nan nan nan"), Kind::wrongEntryCount, 8, 0},
      {"LUT_3D_SIZE 2\n" + lines(7) + "inf 0 0\n", Kind::wrongEntryCount, 8, 7},
      {"LUT_3D_SIZE 2\n" + lines(7) + "0 -INFINITY 0\n", Kind::wrongEntryCount, 8, 7},
      {"LUT_3D_SIZE 2\n" + lines(7) + "0 0 1e39\n", Kind::wrongEntryCount, 8, 7},
      // Windows line endings, trailing blanks, other Unicode line breaks, runs of spaces.
      {"LUT_3D_SIZE 2 \r\n  0   0 0  \r\n0 0 0\r0 0 0\v0 0 0\f0 0 0\xC2\x85" "0 0 0\xE2\x80\xA8" "0 0 0\xE2\x80\xA9" "1 1 1",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto error = parseError(c.text);
    ASSERT_EQ(error.has_value(), c.kind.has_value()) << c.text.substr(0, 60);
    if (!error) continue;
    EXPECT_EQ(error->kind(), *c.kind) << c.text.substr(0, 60);
    EXPECT_EQ(error->expected(), c.expected);
    EXPECT_EQ(error->got(), c.got);
  }
  EXPECT_EQ(VideoCubeLUT::parse("LUT_3D_SIZE 128\n" + lines(128 * 128 * 128)).size, 128);
}

// Exporters pad with other Unicode blanks and write numbers at full precision: a no-break space
// after the size, an ideographic or em space around a data line, and number tokens of any
// length are all read.
TEST(VideoCubeLUT, TrimsUnicodeWhiteSpaceAndReadsNumbersOfAnyLength) {
  const std::string longHalf = "0.5" + std::string(80, '0');
  const std::string longOne = std::string(70, '0') + "1";
  const auto lut = VideoCubeLUT::parse("LUT_3D_SIZE 2\xC2\xA0\n"
                                       "\xE3\x80\x80" + longHalf + " " + longOne + " 0.25\xE2\x80\x83\n" +
                                       "\xE2\x80\xAF" "0 0 0\xC2\xA0\t\n" + lines(6));
  EXPECT_EQ(lut.size, 2);
  EXPECT_EQ((*lut.data)[0], 0.5f);
  EXPECT_EQ((*lut.data)[1], 1.0f);
  EXPECT_EQ((*lut.data)[2], 0.25f);
  // A size written with a long run of leading zeros is still a size.
  EXPECT_EQ(VideoCubeLUT::parse("LUT_3D_SIZE " + std::string(70, '0') + "2\n" + lines(8)).size, 2);
}

TEST(VideoCubeLUT, AppliesTheTableInTheGivenSpace) {
  // A cube that swaps red and blue.
  const auto lut = VideoCubeLUT::parse(test::cubeText(2, [](const std::array<double, 3>& c) {
    return std::array<double, 3>{c[2], c[1], c[0]};
  }));
  const auto out = lut.apply(test::strip({{1, 0.5, 0, 1}, {0.25, 0.25, 0.75, 1}}), VideoRenderContext::rec709());
  ASSERT_TRUE(out);
  const auto px = test::render(*out);
  EXPECT_NEAR(px[0][0], 0, 1e-5);
  EXPECT_NEAR(px[0][1], 0.5, 1e-5);
  EXPECT_NEAR(px[0][2], 1, 1e-5);
  EXPECT_NEAR(px[1][0], 0.75, 1e-5);
  EXPECT_NEAR(px[1][2], 0.25, 1e-5);
}

class CubeFiles : public ::testing::Test {
 protected:
  void SetUp() override { LUTAccessPolicy::grantFolder(dir.path()); }
  void TearDown() override { VideoCubeLUT::setCacheClock(nullptr); }
  test::TempDir dir{"tamrin-cube"};
};

TEST_F(CubeFiles, CacheRevalidatesOncePerSecondByModificationTime) {
  double now = 1000;
  VideoCubeLUT::setCacheClock([&] { return now; });
  const auto file = dir / "look.cube";
  test::writeText(file, test::identityCube(2));
  EXPECT_EQ(VideoCubeLUT::load(file).size, 2);

  // Replaced within the second: the cached table, without touching the file.
  test::writeText(file, test::identityCube(3));
  struct timespec old[2] = {{100, 0}, {100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  now += 0.5;
  EXPECT_EQ(VideoCubeLUT::load(file).size, 2);
  // After the second: the new modification time makes it read again.
  now += 1;
  EXPECT_EQ(VideoCubeLUT::load(file).size, 3);
  // A damaged file later leaves the error to the caller and the cache as it was.
  test::writeText(file, "LUT_1D_SIZE 2\n");
  struct timespec newer[2] = {{200, 0}, {200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), newer, 0), 0);
  now += 2;
  EXPECT_THROW(VideoCubeLUT::load(file), VideoCubeLUT::ParseError);
  EXPECT_THROW(VideoCubeLUT::contentsOf(file), VideoCubeLUT::ParseError);
}

TEST_F(CubeFiles, ReadsOnlyPlainFilesWithinTheCapAndTheAllowedFolders) {
  using FK = platform::FileError::Kind;
  auto failure = [](const std::filesystem::path& file) -> std::optional<FK> {
    try {
      VideoCubeLUT::load(file);
    } catch (const platform::FileError& e) {
      return e.kind();
    }
    return std::nullopt;
  };
  const auto real = dir / "real.cube";
  test::writeText(real, test::identityCube(2));
  std::filesystem::create_symlink(real, dir / "link.cube");
  std::filesystem::create_directory(dir / "folder.cube");
  std::filesystem::create_directory(dir / "inner");
  test::writeText(dir / "inner" / "x.cube", test::identityCube(2));
  std::filesystem::create_directory_symlink(dir / "inner", dir / "linked");
  ASSERT_EQ(::mkfifo((dir / "pipe.cube").c_str(), 0600), 0);
  {
    std::ofstream big(dir / "big.cube");
  }
  std::filesystem::resize_file(dir / "big.cube", VideoCubeLUT::maximumFileBytes + 1);
  test::writeText(dir / "latin1.cube", "TITLE \xE9t\xE9\n" + test::identityCube(2));
  test::TempDir outside("tamrin-outside");
  test::writeText(outside / "x.cube", test::identityCube(2));

  EXPECT_EQ(failure(real), std::nullopt);
  EXPECT_EQ(failure(dir / "link.cube"), FK::symbolicLink);
  EXPECT_EQ(failure(dir / "linked" / "x.cube"), FK::symbolicLink);
  EXPECT_EQ(failure(dir / "folder.cube"), FK::notRegularFile);
  EXPECT_EQ(failure(dir / "pipe.cube"), FK::notRegularFile);  // and does not wait for a writer
  EXPECT_EQ(failure(dir / "big.cube"), FK::tooLarge);
  EXPECT_EQ(failure(dir / "latin1.cube"), FK::readFailed);
  EXPECT_EQ(failure(dir / "missing.cube"), FK::notFound);
  EXPECT_EQ(failure(outside / "x.cube"), FK::permissionDenied);
  EXPECT_EQ(failure(dir / "inner" / ".." / "real.cube"), FK::permissionDenied);
  EXPECT_EQ(failure("real.cube"), FK::permissionDenied);

  // A granted folder may itself be reached through a link (an installation under a linked
  // prefix); only what lies below it must be plain.
  test::TempDir aliases("tamrin-alias");
  std::filesystem::create_directory_symlink(outside.path(), aliases / "outside");
  LUTAccessPolicy::grantFolder(aliases / "outside");
  EXPECT_EQ(failure(aliases / "outside" / "x.cube"), std::nullopt);
}

}  // namespace
}  // namespace tamrin
