// The reel job in small: two clips filling a portrait canvas with a dissolve and a grade, built
// for writer export, composed by the frame compositor and written as H.264 and AAC.

#include <gtest/gtest.h>

#include "Engine/Composition/CompositionBuilder.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/SampleBuffer.h"
#include "ExportSupport.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::CMTime;
using platform::CMTimeMake;

struct Clips {
  test::TempDir dir{"tamrin-reel"};
  fs::path a = dir / "a.mp4", b = dir / "b.mp4";
  Clips() {
    // Still patterns, losslessly coded: every frame of a clip decodes the same.
    for (const auto& [file, source, tone] : {std::tuple{a, "smptebars", 440}, std::tuple{b, "rgbtestsrc", 660}})
      test::runCommand(std::string("ffmpeg -v error -y -f lavfi -i ") + source + "=size=320x180:rate=30 -f lavfi -i sine=frequency=" +
                       std::to_string(tone) + ":sample_rate=48000 -t 1 -c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv420p "
                       "-c:a aac -ac 2 '" + file.string() + "'");
  }
};

const Clips& clips() {
  static const Clips instance;
  return instance;
}

// `first` then `second`, each 1 s, filling 160×284 with a grade; a 0.2 s dissolve between them.
VideoProject reel(const fs::path& first, const fs::path& second) {
  VideoTrack track;
  track.id = platform::UUID::random();
  track.kind = VideoTrack::Kind::video;
  for (const auto& [file, at] : {std::pair{first, 0}, std::pair{second, 1}}) {
    VideoClip clip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero, CMTimeMake(1, 1),
                   CMTimeMake(at, 1));
    clip.transform().fitMode = ClipTransform::FitMode::fill;
    clip.color().grade.saturation = 0.2;
    clip.color().grade.exposureEV = 0.1;
    track.clips.push_back(clip);
  }
  track.clips[0].transitionToNext = CodableCMTime(CMTimeMake(1, 5));
  VideoProject p;
  p.setRenderWidth(160);
  p.setRenderHeight(284);
  p.tracks = {std::move(track)};
  return p;
}

BuiltComposition built(const VideoProject& p) {
  return platform::syncWait(CompositionBuilder::build(p, true, std::nullopt, MusicBedPreflightMode::autonomous()));
}

std::vector<std::vector<std::uint8_t>> frames(const BuiltComposition& b) {
  auto reader = platform::AssetReader::make(std::const_pointer_cast<const platform::MutableComposition>(b.composition()));
  auto out = platform::AssetReaderVideoCompositionOutput::make(b.composition()->tracks(platform::kCMMediaType_Video),
                                                               {platform::kCVPixelFormatType_32BGRA, {}, {}, {}});
  out->videoComposition = b.videoComposition();
  reader->addOutput(out);
  EXPECT_TRUE(reader->startReading());
  std::vector<std::vector<std::uint8_t>> all;
  while (auto sample = out->copyNextSampleBuffer()) {
    const auto& image = *sample->imageBuffer();
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < image.height(); ++y)
      bytes.insert(bytes.end(), image.baseAddress() + std::size_t(y) * image.bytesPerRow(),
                   image.baseAddress() + std::size_t(y) * image.bytesPerRow() + std::size_t(image.width()) * 4);
    all.push_back(std::move(bytes));
  }
  EXPECT_EQ(reader->status(), platform::AssetReaderStatus::completed);
  return all;
}

TEST(ReelExport, EveryFrameFourTwoZeroTaggedBT709WithTheAudio) {
  const auto result = built(reel(clips().a, clips().b));
  test::TempDir out;
  ASSERT_EQ(test::exportMovie(result, out / "reel.mp4"), "");
  const auto probe = test::ffprobe(out / "reel.mp4", "-show_streams -count_frames");
  bool sawVideo = false, sawAudio = false;
  for (const auto& stream : probe["streams"]) {
    if (stream["codec_type"] == "video") {
      sawVideo = true;
      EXPECT_EQ(stream["nb_read_frames"], "54");  // 1.8 s at 30 fps
      EXPECT_EQ(stream["duration"], "1.800000");
      EXPECT_EQ(stream["pix_fmt"], "yuv420p");
      EXPECT_EQ(stream["color_primaries"], "bt709");
      EXPECT_EQ(stream["color_transfer"], "bt709");
      EXPECT_EQ(stream["color_space"], "bt709");
    } else if (stream["codec_type"] == "audio") {
      sawAudio = true;
    }
  }
  EXPECT_TRUE(sawVideo);
  EXPECT_TRUE(sawAudio);
}

// Frame 27 (0.9 s) is halfway through the dissolve over 0.8…1 s: it is the same whichever clip
// comes first, where the frames beside it are not.
TEST(ReelExport, TheFrameHalfwayThroughTheDissolveIsItsMidpoint) {
  const auto forward = frames(built(reel(clips().a, clips().b)));
  const auto backward = frames(built(reel(clips().b, clips().a)));
  ASSERT_EQ(forward.size(), 54u);
  ASSERT_EQ(backward.size(), 54u);
  EXPECT_EQ(forward[27], backward[27]);
  EXPECT_NE(forward[26], backward[26]);
  EXPECT_NE(forward[28], backward[28]);
}

}  // namespace
}  // namespace tamrin
