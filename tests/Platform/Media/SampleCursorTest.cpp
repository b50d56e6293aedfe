/*
 * Holds the cursors of a video track to the packet times ffprobe reports for the same fixture. One
 * test places cursors by time and walks them in presentation order, against a sorted list of those
 * times; the other walks from the first sample in decode order, against the packets as ffprobe
 * lists them. Times are compared as whole ticks of the stream's timescale, so a rounded time
 * fails.
 */
#include "Platform/Media/SampleCursor.h"

#include <gtest/gtest.h>

#include "Support/MediaFixtures.h"
#include "Platform/Media/Asset.h"

namespace platform {
namespace {

using tamrin::test::ffprobe;
using tamrin::test::MediaFixture;
using tamrin::test::mediaFixture;

struct Expected {
  std::vector<std::int64_t> pts;  // presentation order
  std::int32_t timescale;
};

// ffprobe lists packets in the order they are stored, which B-frames make differ from the order
// shown, hence the sort before returning.
Expected presentationTimes(MediaFixture fixture) {
  const auto& path = mediaFixture(fixture);
  const auto streams = ffprobe(path, "-select_streams v:0 -show_streams");
  Expected expected{{}, tamrin::test::ffprobeTimescale(streams["streams"][0])};
  const auto packets = ffprobe(path, "-select_streams v:0 -show_entries packet=pts");
  for (const auto& packet : packets["packets"])
    expected.pts.push_back(packet["pts"].get<std::int64_t>());
  std::sort(expected.pts.begin(), expected.pts.end());
  return expected;
}

TEST(SampleCursor, WalksPresentationOrderWithExactTimes) {
  for (const auto fixture : {MediaFixture::h264BFrames, MediaFixture::h264Vfr, MediaFixture::hevc10Pq}) {
    SCOPED_TRACE(mediaFixture(fixture).filename().string());
    const auto expected = presentationTimes(fixture);
    auto track = Asset::make(mediaFixture(fixture))->loadTracks(kCMMediaType_Video).at(0);
    ASSERT_TRUE(track->canProvideSampleCursors());

    // At every frame's own time the cursor sits on that frame; between frames, on the earlier one.
    for (std::size_t i = 0; i < expected.pts.size(); i += 3) {
      auto cursor = track->makeSampleCursor(CMTimeMake(expected.pts[i], expected.timescale));
      ASSERT_NE(cursor, nullptr);
      EXPECT_EQ(cursor->presentationTimeStamp(), CMTimeMake(expected.pts[i], expected.timescale));
      // One tick before the next frame is the latest time that still belongs to this one: with
      // frames at 0 and 512, time 511 must give 0. The last frame has no next to measure from.
      if (i + 1 < expected.pts.size()) {
        auto between = track->makeSampleCursor(CMTimeMake(expected.pts[i + 1] - 1, expected.timescale));
        EXPECT_EQ(between->presentationTimeStamp(), CMTimeMake(expected.pts[i], expected.timescale));
      }
    }

    // Forward from the first presented frame through all of them, then back again.
    auto cursor = track->makeSampleCursor(kCMTimeNegativeInfinity);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->presentationTimeStamp(), CMTimeMake(expected.pts.front(), expected.timescale));
    for (std::size_t i = 1; i < expected.pts.size(); ++i) {
      // A failed step would put every later comparison off by one, so the walk stops at the first.
      ASSERT_EQ(cursor->stepInPresentationOrder(1), 1);
      ASSERT_EQ(cursor->presentationTimeStamp(), CMTimeMake(expected.pts[i], expected.timescale)) << i;
    }
    EXPECT_EQ(cursor->stepInPresentationOrder(5), 0) << "already on the last frame";
    const auto count = static_cast<std::int64_t>(expected.pts.size());
    // A step past the start is cut short and returns the steps really taken, with their sign: of
    // 10 frames, asking for -20 from the last gives -9.
    EXPECT_EQ(cursor->stepInPresentationOrder(-(count + 10)), -(count - 1));
    EXPECT_EQ(cursor->presentationTimeStamp(), CMTimeMake(expected.pts.front(), expected.timescale));

    auto last = track->makeSampleCursor(kCMTimePositiveInfinity);
    EXPECT_EQ(last->presentationTimeStamp(), CMTimeMake(expected.pts.back(), expected.timescale));
  }
}

TEST(SampleCursor, DecodeOrderStartsAtTheFirstSample) {
  const auto& path = mediaFixture(MediaFixture::h264BFrames);
  // Left unsorted, since the cursor below is to meet the packets in this same order.
  const auto packets = ffprobe(path, "-select_streams v:0 -show_entries packet=pts,dts,flags")["packets"];
  auto track = Asset::make(path)->loadTracks(kCMMediaType_Video).at(0);
  auto cursor = track->makeSampleCursorAtFirstSampleInDecodeOrder();
  ASSERT_NE(cursor, nullptr);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(cursor->decodeTimeStamp().value, packets[i]["dts"].get<std::int64_t>());
    EXPECT_EQ(cursor->presentationTimeStamp().value, packets[i]["pts"].get<std::int64_t>());
    // ffprobe's flags begin with K for a key frame's packet.
    EXPECT_EQ(cursor->isSync(), packets[i]["flags"].get<std::string>()[0] == 'K');
    EXPECT_TRUE(CMTimeIsValid(cursor->currentSampleDuration()));
    // No step is taken from the last packet, so that the check after the loop is the first to try
    // going beyond it.
    if (i + 1 < packets.size()) {
      ASSERT_EQ(cursor->stepInDecodeOrder(1), 1);
    }
  }
  EXPECT_EQ(cursor->stepInDecodeOrder(1), 0);

  EXPECT_EQ(Asset::make(mediaFixture(MediaFixture::wavStereo))->loadTracks().at(0)->makeSampleCursor(kCMTimeZero), nullptr)
      << "no index, no cursors";
}

}  // namespace
}  // namespace platform
