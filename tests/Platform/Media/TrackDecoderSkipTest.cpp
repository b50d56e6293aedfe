// Reading every fourth frame of a stream with B-frames: the frames nothing refers to and no time
// read shows are not decoded, and each time read still gets its own frame. Reading that ends at a
// time decodes every frame up to it, and little past it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "Platform/Media/Asset.h"
#include "Platform/Media/TrackDecoder.h"
#include "Support/MediaFixtures.h"

namespace platform {
namespace {

const std::filesystem::path& pyramidClip() {
  return tamrin::test::testPatternClip(160, 120, 2, "-c:v libx264 -g 1000 -x264-params bframes=3:b-adapt=0:b-pyramid=normal:scenecut=0");
}

TEST(TrackDecoderSkip, FramesNoTimeShowsAndNothingRefersToAreLeftUndecoded) {
  const auto file = pyramidClip();
  const auto asset = Asset::make(file);
  const auto track = asset->loadTracks(kCMMediaType_Video).at(0);
  const auto decodeAll = [&](bool skips, std::vector<std::int64_t>& times) {
    TrackDecoder decoder(asset->file(), track->streamIndex(), nullptr);
    const AVRational base = decoder.stream()->time_base;
    std::vector<std::int64_t> shown;
    for (int k = 4; k < 56; k += 4) shown.push_back(av_rescale_q(k, AVRational{1, 30}, base));
    decoder.seek(0);
    if (skips) decoder.skipUnreferencedBetween(shown);
    FramePtr frame = makeFrame();
    while (decoder.next(frame.get())) {
      times.push_back(presentationTimestamp(frame.get()));
      av_frame_unref(frame.get());
    }
    return shown;
  };
  std::vector<std::int64_t> every, some;
  decodeAll(false, every);
  const auto shown = decodeAll(true, some);
  EXPECT_EQ(every.size(), 60u);
  // The B-frames on either side of each pyramid's middle are left out between the times read.
  EXPECT_LT(some.size(), every.size() * 3 / 4);
  for (const std::int64_t t : shown) EXPECT_NE(std::find(some.begin(), some.end(), t), some.end()) << t;
}

// Frame 21 is a B-frame that refers to frame 24, decoded before it; frames 22 and 23 come between
// them in decoding order. So reading that ends at 21 sends 24, 22 and 21, and holds back 23 and
// everything after it. The next seek reads on to the end again.
TEST(TrackDecoderSkip, ReadingThatEndsAtATimeDecodesUpToItAndTellsTheFrameHeldBack) {
  const auto asset = Asset::make(pyramidClip());
  const auto track = asset->loadTracks(kCMMediaType_Video).at(0);
  TrackDecoder decoder(asset->file(), track->streamIndex(), nullptr);
  const AVRational base = decoder.stream()->time_base;
  const auto at = [&](int k) { return av_rescale_q(k, AVRational{1, 30}, base); };
  const auto read = [&](std::optional<int> end) {
    decoder.seek(0);
    if (end) decoder.endAfter(at(*end));
    std::vector<std::int64_t> times;
    FramePtr frame = makeFrame();
    while (decoder.next(frame.get())) {
      times.push_back(presentationTimestamp(frame.get()));
      av_frame_unref(frame.get());
    }
    return times;
  };
  const auto ended = read(21);
  std::vector<std::int64_t> expected;
  for (int k = 0; k <= 22; ++k) expected.push_back(at(k));
  expected.push_back(at(24));
  EXPECT_EQ(ended, expected);
  EXPECT_EQ(decoder.firstHeldBack(), at(23));
  EXPECT_EQ(read(std::nullopt).size(), 60u);
  EXPECT_EQ(decoder.firstHeldBack(), AV_NOPTS_VALUE);
}

}  // namespace
}  // namespace platform
