#include <gtest/gtest.h>

#include <fstream>

#include "Editor/SourceProviders.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

using Ready = ReplacementSourcePreparation::Ready;
using Rejected = ReplacementSourcePreparation::Rejected;

TEST(SourceProviderTest, DefaultReplacementPreparationJudgesRealFiles) {
  const auto prepare = [](const std::filesystem::path& file) {
    return platform::syncWait(SourceProviders::defaultReplacementSourcePreparation(file));
  };

  // A landscape video with sound: ready, no transform, named after the file, bookmarked.
  const auto& plain = mediaFixture(MediaFixture::h264BFrames);
  const auto landscape = prepare(plain);
  ASSERT_TRUE(std::holds_alternative<Ready>(landscape.value));
  const auto& ready = std::get<Ready>(landscape.value);
  EXPECT_EQ(ready.reference.fileNameForDisplay(), plain.filename().string());
  EXPECT_EQ(ready.reference.lastKnownPath, plain.string());
  EXPECT_TRUE(ready.reference.bookmark);
  EXPECT_FALSE(ready.sourceTransform);

  // Portrait phone footage keeps its preferred transform.
  const auto portrait = prepare(mediaFixture(MediaFixture::rotatedPhone));
  ASSERT_TRUE(std::holds_alternative<Ready>(portrait.value));
  EXPECT_TRUE(std::get<Ready>(portrait.value).sourceTransform);

  // Sound alone is accepted, without a transform.
  const auto sound = prepare(mediaFixture(MediaFixture::aacM4a));
  ASSERT_TRUE(std::holds_alternative<Ready>(sound.value));
  EXPECT_FALSE(std::get<Ready>(sound.value).sourceTransform);

  // VP9 inside MP4 is not decodable on the platform path: the decode guidance, naming the file.
  const auto vp9 = prepare(mediaFixture(MediaFixture::vp9Mp4));
  ASSERT_TRUE(std::holds_alternative<Rejected>(vp9.value));
  EXPECT_EQ(std::get<Rejected>(vp9.value).message,
            "Velka Video can't decode the video in vp9.mp4 on this computer \u2014 re-encode it first to H.264 or "
            "another format this computer can decode (free with HandBrake or VLC).");

  // A file that is not media is refused with the read failure naming the chosen file.
  TempDir dir;
  const auto junk = dir.path() / "notes.mov";
  std::ofstream(junk) << "not a movie";
  EXPECT_EQ(prepare(junk), (ReplacementSourcePreparation{Rejected{"Couldn't read notes.mov"}}));
}

TEST(SourceProviderTest, BoundsReportTheVideoAndAudioRangesAndTheStoredSize) {
  const auto& file = mediaFixture(MediaFixture::h264BFrames);
  const auto bounds = MediaSourceProbe::bounds(MediaReference(std::nullopt, file.string()));
  ASSERT_TRUE(bounds.video);
  ASSERT_TRUE(bounds.audio);
  ASSERT_TRUE(bounds.naturalSize);
  EXPECT_EQ(bounds.naturalSize->width, 320);
  EXPECT_NEAR(bounds.video->duration.seconds(), 2.0, 0.05);
  const auto audioOnly = MediaSourceProbe::bounds(MediaReference(std::nullopt, mediaFixture(MediaFixture::aacM4a).string()));
  EXPECT_FALSE(audioOnly.video);
  EXPECT_TRUE(audioOnly.audio);
}

}  // namespace
}  // namespace tamrin::test
