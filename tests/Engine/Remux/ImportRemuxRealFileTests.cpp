// The import remux on real Matroska and WebM files made by ffmpeg and mkvmerge: artefact names
// against sha256sum, artefacts judged by ffprobe.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "Engine/Remux/ImportRemuxService.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using test::MediaFixture;
using test::mediaFixture;
using test::runCommand;

std::string sha256sum(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::array<char, 65> digest{};
  const bool read = pipe && std::fread(digest.data(), 1, 64, pipe) == 64;
  if (pipe) ::pclose(pipe);
  return read ? std::string(digest.data(), 64) : std::string();
}

struct RealFiles : ::testing::Test {
  test::TempDir temp{"tamrin-remux-real"};
  fs::path store = temp / "store";
  ImportRemuxService service{store, ImportRemuxService::defaultMaxSourceBytes, TranscodeToCFRRemux::Quality::balanced, 2};

  fs::path canonicalize(const fs::path& source) { return platform::syncWait(service.canonicalized(source)); }
};

TEST_F(RealFiles, H264AndAACFromFfmpegAndMkvmergeBecomePlayableMovies) {
  const fs::path fromFfmpeg = temp / "ffmpeg.MKV";
  runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
             "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -c:v libx264 -preset veryfast -bf 2 -g 12 "
             "-pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv "
             "-c:a aac -ac 2 -b:a 96k '" + fromFfmpeg.string() + "'");
  const fs::path fromMkvmerge = temp / "mkvmerge.mkv";
  runCommand("mkvmerge -q -o '" + fromMkvmerge.string() + "' '" + mediaFixture(MediaFixture::h264BFrames).string() + "'");

  for (const fs::path& source : {fromFfmpeg, fromMkvmerge}) {
    const fs::path artefact = canonicalize(source);
    EXPECT_EQ(artefact, store / (sha256sum(source) + "-v9.mov")) << source;
    const auto probe = test::ffprobe(artefact, "-show_streams -show_format");
    ASSERT_EQ(probe["streams"].size(), 2u) << source;
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(probe["streams"][0]["width"], 320);
    EXPECT_EQ(probe["streams"][0]["height"], 240);
    EXPECT_EQ(probe["streams"][0]["r_frame_rate"], "25/1");
    EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 2.0, 0.1);
    // Every frame decodes.
    EXPECT_NO_THROW(runCommand("ffmpeg -nostdin -hide_banner -loglevel error -xerror -i '" + artefact.string() +
                               "' -f null -"));
  }
}

// VP9 is refused by the stream copy; until the transcode exists the source stays in use and
// nothing is left in the store.
TEST_F(RealFiles, RefusedWebMKeepsTheSource) {
  const fs::path webm = temp / "clip.webm";
  fs::copy_file(mediaFixture(MediaFixture::vp9OpusWebm), webm);
  EXPECT_EQ(canonicalize(webm), webm);
  EXPECT_TRUE(fs::is_empty(store));
}

}  // namespace
}  // namespace tamrin
