// The preset path on the media layer's export session, and the monochrome clip-list utility.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "Engine/ExportServices/DeRiskComposition.h"
#include "Engine/ExportServices/ExportServicesFixtures.h"
#include "Engine/ExportServices/VideoExportService.h"
#include "Support/GuiApplication.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::stagingFolders;

nlohmann::json probe(const fs::path& movie) { return test::ffprobe(movie, "-show_streams -show_format"); }

// Falls through to a JSON null when no stream is video, so a codec comparison on the result can't
// pass by accident.
nlohmann::json videoStreamOf(const nlohmann::json& probed) {
  for (const auto& stream : probed["streams"]) {
    if (stream["codec_type"] == "video") return stream;
  }
  return nullptr;
}

// ffprobe's JSON carries the duration as a string, hence the parse. If the field is absent, the
// string conversion throws, so a broken movie can't read as zero seconds.
double durationOf(const fs::path& movie) { return std::stod(probe(movie)["format"]["duration"].get<std::string>()); }

// The decoded frames as RGB bytes, from ffmpeg.
std::string rgbFrames(const fs::path& movie) {
  // rgb24 rawvideo has no header and no row padding, so a frame is exactly width * height * 3
  // bytes and callers can index pixels by arithmetic. The trailing dash sends it to stdout, which
  // the pipe reads.
  const std::string command = "ffmpeg -v error -i '" + movie.string() + "' -f rawvideo -pix_fmt rgb24 -";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string bytes;
  char buffer[65536];
  while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) bytes.append(buffer, n);
  return bytes;
}

TEST(PresetExport, ASpeedChangedProjectGoesThroughTheWriterFollowingItsDeliveryTarget) {
  test::TempDir dir;
  auto project = test::projectOf(test::shortClip(), CMTimeMake(1, 2));
  // At double speed the half second on the timeline consumes one second of source: 0.5 * 2 = 1,
  // the override set below.
  project.tracks[0].clips[0].speed = SpeedSpec(2.0);
  project.tracks[0].clips[0].sourceDurationOverride = CodableCMTime(CMTimeMake(1, 1));
  project.deliveryTarget = DeliveryTarget::hdrHLG;
  VideoExportService service;
  syncWait(service.exportUsingPreset(project, ExportPreset::highestQuality, dir / "out.mov",
                                     ExportFileType::quickTimeMovie, PublishPolicy::failIfExists, nullptr, std::nullopt,
                                     std::nullopt));
  // The session would write 8-bit H.264; the writer takes HLG to HEVC Main10.
  const auto stream = videoStreamOf(probe(dir / "out.mov"));
  EXPECT_EQ(stream["codec_name"], "hevc");
  EXPECT_EQ(stream["profile"], "Main 10");
  // ffprobe's name for the HLG transfer curve.
  EXPECT_EQ(stream["color_transfer"], "arib-std-b67");
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(PresetExport, ARangeAfterTheEndExportsTheWholeComposition) {
  test::TempDir dir;
  VideoExportService service;
  // Covers 5 s to 6 s, wholly past the one-second composition, so there is no overlap to trim to.
  const CMTimeRange late{CMTimeMake(5, 1), CMTimeMake(1, 1)};
  syncWait(service.exportUsingPreset(test::projectOf(test::shortClip(), CMTimeMake(1, 1)), ExportPreset::highestQuality,
                                     dir / "out.mp4", ExportFileType::mpeg4, PublishPolicy::failIfExists, nullptr,
                                     std::nullopt, late));
  EXPECT_EQ(videoStreamOf(probe(dir / "out.mp4"))["codec_name"], "h264");
  EXPECT_NEAR(durationOf(dir / "out.mp4"), 1.0, 0.06);
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(PresetExport, CancelWhileTheSessionWritesLeavesNoFile) {
  test::TempDir dir;
  const auto clip = test::madeClip("long.mp4", "testsrc2=size=640x480:rate=30", 8);
  VideoExportService service;
  std::atomic<bool> done{false};
  // Waits for progress above zero so the cancel lands while the session is writing, not before it
  // starts. The done flag lets the loop end if the export returns or fails without ever reporting
  // progress.
  std::thread canceller([&] {
    while (!done && service.progress() <= 0.0f) std::this_thread::yield();
    service.cancel();
  });
  try {
    syncWait(service.exportUsingPreset(test::projectOf(clip, CMTimeMake(8, 1), 640, 480), ExportPreset::highestQuality,
                                       dir / "out.mp4", ExportFileType::mpeg4, PublishPolicy::failIfExists, nullptr,
                                       std::nullopt, std::nullopt));
    // Not FAIL(), which would return from the test here: the thread would be destroyed while still
    // joinable, and that terminates the process.
    ADD_FAILURE() << "the export finished before the cancel reached it";
  } catch (const ExportError& error) {
    EXPECT_EQ(error, ExportError(ExportError::Case::cancelled));
  }
  // Must be set before the join, or a canceller still waiting for progress would never finish.
  done = true;
  canceller.join();
  EXPECT_FALSE(fs::exists(dir / "out.mp4"));
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(ClipListExport, JoinsTheClipsInOrderInGrey) {
  test::TempDir dir;
  const auto red = test::madeClip("red.mp4", "color=c=red:size=160x120:rate=10", 3, false);
  const auto blue = test::madeClip("blue.mp4", "color=c=blue:size=160x120:rate=10", 2, false);
  const auto out = dir / "grey.mov";
  // A file already sits at the output, so success also shows that the export replaces it.
  test::writeBytes(out, "earlier");
  using DeRiskComposition::ClipSpec;
  const auto total = syncWait(DeRiskComposition::buildAndExport(
      {ClipSpec{red, {kCMTimeZero, CMTimeMake(3, 1)}}, ClipSpec{blue, {kCMTimeZero, CMTimeMake(2, 1)}}}, out));
  // Compares as times, so equal values with different timescales still match: 3 s + 2 s = 5 s.
  EXPECT_EQ(CMTimeCompare(total, CMTimeMake(5, 1)), 0);
  EXPECT_NEAR(durationOf(out), 5.0, 0.06);

  const auto frames = rgbFrames(out);
  const std::size_t frameBytes = 160 * 120 * 3;
  ASSERT_EQ(frames.size() % frameBytes, 0u);
  // Five seconds at 10 fps is nominally 50 frames; one may be missing. Empty output from a failed
  // decode passes the remainder check above but stops here.
  ASSERT_GE(frames.size() / frameBytes, 49u);
  int worst = 0;
  for (std::size_t i = 0; i + 2 < frames.size(); i += 3) {
    // Plain char may be signed, so without the cast a sample of 200 could read as -56.
    const int r = std::uint8_t(frames[i]), g = std::uint8_t(frames[i + 1]), b = std::uint8_t(frames[i + 2]);
    worst = std::max({worst, std::abs(r - g), std::abs(g - b)});
  }
  EXPECT_LE(worst, 2) << "R = G = B within the codec's rounding";
  // Red's luma is above blue's: the second clip starts at 3 s.
  const auto level = [&](std::size_t frame) { return int(std::uint8_t(frames[frame * frameBytes + 3 * (60 * 160 + 80)])); };
  // Frame 29 (2.9 s) is the last red one and frame 30 the first blue. With the clips swapped the
  // cut would fall at frame 20, both samples would be red and the margin of 20 would not be met.
  EXPECT_GT(level(29), level(30) + 20);
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

TEST(ClipListExport, AFailureOrAnInputAsOutputLosesNothing) {
  test::TempDir dir;
  // Works on a copy, because this file is named as both input and output and the made clip must
  // stay intact.
  const auto red = dir / "red.mp4";
  fs::copy_file(test::madeClip("red.mp4", "color=c=red:size=160x120:rate=10", 3, false), red);
  const auto before = test::bytesOf(red);
  using DeRiskComposition::ClipSpec;
  using DeRiskComposition::DeRiskError;
  try {
    syncWait(DeRiskComposition::buildAndExport({ClipSpec{red, {kCMTimeZero, CMTimeMake(1, 1)}}}, red));
    FAIL();
  } catch (const DeRiskError& error) {
    EXPECT_EQ(error.kind(), DeRiskError::Case::outputIsInputClip);
  }
  EXPECT_EQ(test::bytesOf(red), before);

  // Sound only, so the build has no picture to insert and fails with a file already at the
  // destination.
  const auto tone = test::toneFile("tone.m4a", 1);
  test::writeBytes(dir / "out.mov", "earlier");
  try {
    syncWait(DeRiskComposition::buildAndExport({ClipSpec{tone, {kCMTimeZero, CMTimeMake(1, 1)}}}, dir / "out.mov"));
    FAIL();
  } catch (const DeRiskError& error) {
    EXPECT_EQ(error.kind(), DeRiskError::Case::noVideoTrack);
  }
  EXPECT_EQ(test::bytesOf(dir / "out.mov"), "earlier");
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

}  // namespace
}  // namespace tamrin
