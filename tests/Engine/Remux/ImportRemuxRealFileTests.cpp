// The import remux on real Matroska and WebM files made by ffmpeg and mkvmerge: artefact names
// against sha256sum, artefacts judged by ffprobe.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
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

using Phase = ImportCanonicalizationPhase;

// A service over the real stream copy and transcode that counts the transcodes it runs.
struct CountingService {
  std::atomic<int> transcodes{0};
  ImportRemuxService service;
  explicit CountingService(const fs::path& store)
      : service(store, ImportRemuxService::defaultMaxSourceBytes, TranscodeToCFRRemux::Quality::balanced, 2,
                ImportRemuxService::defaultStreamCopy(),
                [this](std::span<const std::uint8_t> source, TranscodeToCFRRemux::Quality quality) {
                  ++transcodes;
                  return ImportRemuxService::defaultTranscode()(source, quality);
                }) {}

  std::pair<fs::path, std::vector<Phase>> canonicalize(const fs::path& source) {
    auto phases = std::make_shared<std::vector<Phase>>();
    auto lock = std::make_shared<std::mutex>();
    const fs::path result = platform::syncWait(service.canonicalized(source, [phases, lock](Phase p) {
      std::lock_guard guard(*lock);
      phases->push_back(p);
    }));
    return {result, *phases};
  }
};

const std::string kQuietFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

TEST_F(RealFiles, VariableFrameRateSourceIsTranscodedOnceAndFoundByNameAfterwards) {
  const fs::path source = temp / "vfr.mkv";
  runCommand(kQuietFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=60 -f lavfi -i sine=sample_rate=48000 -t 1.9 "
             "-vf \"select='lt(mod(n\\,4)\\,2)'\" -vsync vfr -map 0:v -map 1:a -c:v libx264 -preset veryfast "
             "-pix_fmt yuv420p -c:a aac -ac 2 '" + source.string() + "'");
  CountingService counting(store);
  const auto [artefact, phases] = counting.canonicalize(source);
  EXPECT_EQ(artefact, store / (sha256sum(source) + "-v9-bal.mov"));
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::waitingForWorker, Phase::remuxing, Phase::convertingVariableFrameRate}));
  EXPECT_EQ(counting.transcodes, 1);
  const auto probe = test::ffprobe(artefact, "-show_streams");
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(probe["streams"][0]["codec_name"], "hevc");
  EXPECT_EQ(probe["streams"][0]["r_frame_rate"], "30/1");
  EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");

  const auto [again, againPhases] = counting.canonicalize(source);
  EXPECT_EQ(again, artefact);
  EXPECT_EQ(againPhases, (std::vector<Phase>{Phase::waitingForWorker, Phase::remuxing})) << "no conversion phase";
  EXPECT_EQ(counting.transcodes, 1) << "nothing transcoded the second time";
}

TEST_F(RealFiles, GeometryTranscodeReportsOnlyWaitingAndRemuxing) {
  const fs::path source = temp / "anamorphic.mkv";
  runCommand(kQuietFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libx264 -preset veryfast "
             "-pix_fmt yuv420p -aspect 2:1 '" + source.string() + "'");
  CountingService counting(store);
  const auto [artefact, phases] = counting.canonicalize(source);
  EXPECT_EQ(artefact, store / (sha256sum(source) + "-v9-geometrybal.mov"));
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::waitingForWorker, Phase::remuxing}));
  const auto probe = test::ffprobe(artefact, "-show_streams");
  ASSERT_EQ(probe["streams"].size(), 1u);
  EXPECT_EQ(probe["streams"][0]["width"], 240) << "rendered at the display size";
  EXPECT_EQ(probe["streams"][0]["height"], 120);
}

// VP9 is refused by the stream copy and transcoded, its Opus audio with it; a file without video
// stays the source and leaves nothing in the store.
TEST_F(RealFiles, WebMIsTranscodedAndAFileWithoutVideoKeepsTheSource) {
  const fs::path webm = temp / "clip.webm";
  fs::copy_file(mediaFixture(MediaFixture::vp9OpusWebm), webm);
  CountingService counting(store);
  const auto [artefact, phases] = counting.canonicalize(webm);
  EXPECT_EQ(artefact, store / (sha256sum(webm) + "-v9-vp9bal.mov"));
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::waitingForWorker, Phase::remuxing, Phase::convertingUnsupportedCodec}));
  const auto probe = test::ffprobe(artefact, "-show_streams");
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(probe["streams"][0]["codec_name"], "hevc");
  EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");

  const fs::path audioOnly = temp / "audio.mkv";
  runCommand(kQuietFfmpeg + "-f lavfi -i sine=sample_rate=48000 -t 1 -c:a aac '" + audioOnly.string() + "'");
  fs::remove(artefact);
  EXPECT_EQ(counting.canonicalize(audioOnly).first, audioOnly);
  EXPECT_TRUE(fs::is_empty(store));
  EXPECT_EQ(counting.transcodes, 1);
}

}  // namespace
}  // namespace tamrin
