#include <gtest/gtest.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Engine/Document/VideoProject.h"
#include "Engine/Thumbnails/ProjectPoster.h"
#include "Engine/Thumbnails/ThumbnailService.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/System/SafeFile.h"
#include "Editor/StabilizedReel.h"
#include "Support/BGRAPixels.h"
#include "Support/MediaFixtures.h"
#include "Support/ResidentMemory.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using platform::CMTimeMake;
using platform::CMTimeMakeWithSeconds;
using test::BGRAPixels;
using test::MediaFixture;
using test::mediaFixture;

// 12 s of 64×48 video, black until 9.8 s, then white: which half a frame came from shows
// which time it was taken at.
const std::filesystem::path& blackThenWhite() {
  static test::TempDir folder("tamrin-thumbnails");
  static const std::filesystem::path file = [] {
    const auto path = folder / "black-then-white.mp4";
    test::runCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=black:s=64x48:r=25:d=9.8 "
                     "-f lavfi -i color=white:s=64x48:r=25:d=2.2 -filter_complex concat=n=2:v=1:a=0 "
                     "-c:v libx264 -pix_fmt yuv420p '" + path.string() + "'");
    return path;
  }();
  return file;
}

bool isWhite(const ThumbnailService::Image& image) {
  const BGRAPixels pixels(image);
  const auto centre = pixels.at(pixels.width() / 2, pixels.height() / 2);
  return centre.r > 200 && centre.g > 200 && centre.b > 200;
}

TEST(ThumbnailService, RotatedFootageComesOutUprightWithinTheLargestSide) {
  const auto image = platform::syncWait(
      ThumbnailService::poster(mediaFixture(MediaFixture::rotatedPhone), CMTimeMake(1, 2), 320));
  ASSERT_TRUE(image);
  // 1280×720 stored, turned a quarter: upright 720×1280, fitted to a height of 320.
  EXPECT_EQ(image->height(), 320);
  EXPECT_EQ(image->width(), 180);
}

TEST(ThumbnailService, AFailedTimeLeavesNoGapAndTheOthersKeepTheirOrder) {
  const auto images = platform::syncWait(ThumbnailService::thumbnails(
      blackThenWhite(), {CMTimeMake(1, 1), platform::kCMTimeInvalid, CMTimeMake(11, 1)}, 64));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_FALSE(isWhite(images[0]));
  EXPECT_TRUE(isWhite(images[1]));
}

TEST(ThumbnailService, NothingToShowGivesNothing) {
  test::TempDir folder;
  EXPECT_EQ(platform::syncWait(ThumbnailService::poster(folder / "missing.mov", CMTimeMake(0, 1), 160)), nullptr);
  EXPECT_EQ(platform::syncWait(ThumbnailService::poster(mediaFixture(MediaFixture::aacM4a), CMTimeMake(0, 1), 160)),
            nullptr);
  EXPECT_TRUE(platform::syncWait(ThumbnailService::thumbnails(blackThenWhite(), {}, 160)).empty());
}

TEST(ThumbnailService, ACancelledRequestGivesWhatWasMadeWithoutThrowing) {
  platform::CancellationToken cancelled;
  cancelled.cancel();
  const auto images = platform::syncWait(
      ThumbnailService::thumbnails(blackThenWhite(), {CMTimeMake(1, 1), CMTimeMake(11, 1)}, 64)
          .withCancellation(cancelled));
  EXPECT_TRUE(images.empty());
  EXPECT_EQ(platform::syncWait(
                ThumbnailService::poster(blackThenWhite(), CMTimeMake(1, 1), 64).withCancellation(cancelled)),
            nullptr);
}

// A document beside its media, written as the editor writes it.
class ProjectPosterTest : public ::testing::Test {
 protected:
  static VideoTrack track(VideoTrack::Kind kind, std::vector<VideoClip> clips) {
    VideoTrack t;
    t.kind = kind;
    t.clips = std::move(clips);
    return t;
  }
  static VideoClip clip(const std::filesystem::path& media, double sourceStartSeconds) {
    return VideoClip(platform::UUID::random(), MediaReference::make(media),
                     CMTimeMakeWithSeconds(sourceStartSeconds, 600), CMTimeMake(1, 1), CMTimeMake(0, 1));
  }
  std::filesystem::path write(const std::vector<VideoTrack>& tracks) {
    VideoProject project;
    project.tracks = tracks;
    const auto url = folder / "Trip.tamrin";
    platform::writeFileAtomically(url, project.encodedData());
    return url;
  }
  ThumbnailService::Image posterOf(const std::filesystem::path& url) {
    return platform::syncWait(ProjectPoster::poster(url, 320));
  }
  std::filesystem::path media(const std::string& name) {
    const auto copy = folder / name;
    std::filesystem::copy_file(blackThenWhite(), copy);
    return copy;
  }

  test::TempDir folder;
};

TEST_F(ProjectPosterTest, TheFirstClipOfTheFirstVideoTrackWithClipsAtItsSourceStart) {
  const auto a = media("a.mp4");
  // Audio first, then an empty video lane: both passed over.
  const auto url = write({track(VideoTrack::Kind::audio, {clip(a, 0)}), track(VideoTrack::Kind::video, {}),
                          track(VideoTrack::Kind::video, {clip(a, 10), clip(a, 0)})});
  const auto image = posterOf(url);
  ASSERT_TRUE(image);
  EXPECT_TRUE(isWhite(image)) << "taken at the clip's source start of 10 s, not at the start of the file";
  EXPECT_LE(std::max(image->width(), image->height()), 320);
}

TEST_F(ProjectPosterTest, NoVideoClipNoPoster) {
  const auto a = media("a.mp4");
  EXPECT_EQ(posterOf(write({track(VideoTrack::Kind::video, {})})), nullptr);
  EXPECT_EQ(posterOf(write({track(VideoTrack::Kind::audio, {clip(a, 0)})})), nullptr);
}

TEST_F(ProjectPosterTest, MediaFoundThroughItsBookmarkOrNotAtAll) {
  const auto moved = media("moved.mp4");
  const auto gone = media("gone.mp4");
  const auto later = media("later.mp4");
  const auto movedURL = write({track(VideoTrack::Kind::video, {clip(moved, 0)})});
  std::filesystem::rename(moved, folder / "renamed.mp4");
  EXPECT_TRUE(posterOf(movedURL)) << "the bookmark finds the renamed file";

  const auto goneURL = folder / "Gone.tamrin";
  std::filesystem::rename(write({track(VideoTrack::Kind::video, {clip(gone, 0), clip(later, 0)})}), goneURL);
  std::filesystem::remove(gone);
  EXPECT_EQ(posterOf(goneURL), nullptr) << "only the first clip counts";
}

TEST_F(ProjectPosterTest, ADocumentThatIsNotAProjectGivesNone) {
  for (const std::string& content : {std::string(), std::string("{\"tracks\": 3}"), std::string("not json")}) {
    const auto url = folder / "x.tamrin";
    std::ofstream(url, std::ios::trunc) << content;
    EXPECT_EQ(posterOf(url), nullptr) << content;
  }
  EXPECT_EQ(posterOf(folder / "missing.tamrin"), nullptr);
}

// Reels a person has stabilized, several among the recents: asked for all at once, as the start
// screen asks, they are read one after another, and what reading them took does not stay
// resident. Read together, the peak would be the sum of their decodes.
TEST_F(ProjectPosterTest, LargeDocumentsAreReadOneAtATimeAndLetGo) {
  const auto a = media("a.mp4");
  std::vector<std::filesystem::path> reels;
  for (const char* name : {"First.tamrin", "Second.tamrin", "Third.tamrin"}) {
    VideoProject reel = test::stabilizedReel(12, 180);
    reel.tracks[0].clips.insert(reel.tracks[0].clips.begin(), clip(a, 10));
    reels.push_back(folder / name);
    platform::writeFileAtomically(reels.back(), reel.encodedData());
  }
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(reels.front()));
  // Neither what writing them took nor what the media's decoder keeps for the process is counted.
  ASSERT_TRUE(posterOf(write({track(VideoTrack::Kind::video, {clip(a, 10)})})));
  malloc_trim(0);
  const std::int64_t before = test::statusBytes("VmRSS");
  test::resetPeakResident();
  std::vector<ThumbnailService::Image> posters(reels.size());
  {
    std::vector<std::jthread> askers;
    for (std::size_t i = 0; i < reels.size(); ++i)
      askers.emplace_back([&, i] { posters[i] = posterOf(reels[i]); });
  }
  const std::int64_t peak = test::statusBytes("VmHWM") - before;
  const std::int64_t kept = test::statusBytes("VmRSS") - before;
  for (const auto& poster : posters) {
    ASSERT_TRUE(poster);
    EXPECT_TRUE(isWhite(poster));
  }
  // A decode takes about five times its document's bytes, two at once ten; once read, nothing
  // of it stays but the pages the allocator has not given back between blocks still in use.
  EXPECT_LE(peak, 7 * bytes) << "peak growth " << peak << " bytes for documents of " << bytes;
  EXPECT_LE(kept, 2 * bytes) << "still resident after the posters: " << kept << " bytes";
}

}  // namespace
}  // namespace tamrin
