/*
 * Checks the tiny black movie that gives a composition without video something to show. resolve
 * returns the cached movie in a folder, writing it when isBackingMovie does not accept what is
 * there, and addBlackBacking stretches its single frame over the wanted length. The tests work on
 * real files in temporary folders and inspect the result with ffprobe and ffmpeg.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "Engine/Composition/BlackBackingSource.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MutableComposition.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::CMTimeMake;

fs::file_time_type writtenAt(const fs::path& file) { return fs::last_write_time(file); }

TEST(BlackBackingSource, WritesOneBlack16PixelFrameIntoAPrivateFolderOnce) {
  test::TempDir dir;
  // The folder does not exist yet, so resolve has to create it, open to its owner only.
  const auto folder = dir / "private";
  const auto first = BlackBackingSource::resolve(folder);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, folder / "tamrin-black-backing.mov");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // -count_frames makes ffprobe decode the stream, so nb_read_frames is a real count and not a
  // header value. It arrives as a string, unlike width and height.
  const auto streams = test::ffprobe(*first, "-show_streams -count_frames")["streams"];
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
  EXPECT_EQ(streams[0]["width"], 16);
  EXPECT_EQ(streams[0]["height"], 16);
  EXPECT_EQ(streams[0]["nb_read_frames"], "1");
  const auto frames = test::ffprobe(*first, "-show_frames")["frames"];
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_DOUBLE_EQ(std::stod(frames[0]["pts_time"].get<std::string>()), 0.0);
  // Black: every decoded luma sample is at or below video black.
  test::runCommand("ffmpeg -v error -y -i '" + first->string() + "' -f rawvideo -pix_fmt gray '" +
                   (dir / "y.raw").string() + "'");
  std::ifstream raw(dir / "y.raw", std::ios::binary);
  const std::string luma((std::istreambuf_iterator<char>(raw)), {});
  // One byte for each pixel of one frame: 16 × 16 = 256.
  ASSERT_EQ(luma.size(), 256u);
  // Read as unsigned, since with a signed char a bright sample such as 200 would turn into -56 and
  // pass the bound.
  for (unsigned char y : luma) EXPECT_LE(y, 17);

  // A second call writes nothing.
  const auto stamp = writtenAt(*first);
  EXPECT_EQ(BlackBackingSource::resolve(folder), first);
  EXPECT_EQ(writtenAt(*first), stamp);
  // Counting the files also shows that no temporary file was left beside the movie.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(folder)) entries += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

TEST(BlackBackingSource, RewritesWhatIsNotOurMovie) {
  test::TempDir dir;
  const auto folder = dir / "private";
  // The second argument lends its attributes, so the folder is there beforehand with the
  // permissions of the temporary one.
  fs::create_directory(folder, dir.path());
  const auto cache = folder / "tamrin-black-backing.mov";
  const auto outside = dir / "victim.txt";
  struct Case {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"empty", [&] { std::ofstream(cache).flush(); }},
      {"damaged", [&] { std::ofstream(cache) << "moov? no"; }},
      {"another movie", [&] { fs::copy_file(test::mediaFixture(test::MediaFixture::h264BFrames), cache); }},
      {"a link to a file elsewhere",
       [&] {
         // Writing through the link would overwrite this text, so the link itself has to be
         // replaced.
         std::ofstream(outside) << "keep me";
         fs::create_symlink(outside, cache);
       }},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    // Clears the movie of the previous case, because copying a file or making a link fails when
    // the name is taken. For a link, only the link is removed.
    fs::remove(cache, ignored);
    c.plant();
    // Shows that the planted file really is unacceptable, so the rewrite that follows is not a
    // coincidence.
    EXPECT_FALSE(BlackBackingSource::isBackingMovie(cache)) << c.name;
    ASSERT_EQ(BlackBackingSource::resolve(folder), cache) << c.name;
    EXPECT_TRUE(BlackBackingSource::isBackingMovie(cache)) << c.name;
    EXPECT_FALSE(fs::is_symlink(cache)) << c.name;
  }
  std::ifstream kept(outside);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
}

TEST(BlackBackingSource, ATitlesOnlyPlanGetsOneFrameStretchedOverIt) {
  test::TempDir dir;
  auto composition = platform::MutableComposition::make();
  const auto frame = CMTimeMake(1, 30);
  const auto asset = CompositionBuilder::addBlackBacking(*composition, CMTimeMake(5, 1), frame, dir / "private");
  ASSERT_TRUE(asset);
  const auto tracks = composition->tracks(platform::kCMMediaType_Video);
  ASSERT_EQ(tracks.size(), 1u);
  ASSERT_EQ(tracks[0]->segments().size(), 1u);
  // One segment maps 1/30 s of source onto 5 s, instead of 150 inserted copies of the frame.
  EXPECT_EQ(tracks[0]->segments()[0].source.duration, frame);
  EXPECT_EQ(tracks[0]->segments()[0].target.duration, CMTimeMake(5, 1));
  EXPECT_EQ(composition->duration(), CMTimeMake(5, 1));
  // A composition that already has video, or a plan without length, gets none.
  EXPECT_FALSE(CompositionBuilder::addBlackBacking(*composition, CMTimeMake(5, 1), frame, dir / "private"));
  auto empty = platform::MutableComposition::make();
  EXPECT_FALSE(CompositionBuilder::addBlackBacking(*empty, platform::kCMTimeZero, frame, dir / "private"));
  // The refusal comes without leaving an empty track behind.
  EXPECT_TRUE(empty->tracks().empty());
}

}  // namespace
}  // namespace tamrin
