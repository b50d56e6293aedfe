// The export summary: size, codec, container, warnings and the size estimate.
#include <gtest/gtest.h>

#include "Engine/Export/ExportPreflightSummary.h"
#include "Engine/Timeline/TimelineFixtures.h"

namespace tamrin::test {
namespace {

using W = ExportPreflightSummary::Warning;

// Builds the project side of a row. The render size is set on the project because settingsOf
// leaves the resolution empty, so the sizes in the rows reach the summary from here. Without a
// clip the project has no tracks at all.
VideoProject sized(std::int64_t width, std::int64_t height, DeliveryTarget target = DeliveryTarget::sdrRec709,
                   bool withClip = true) {
  auto project = withClip ? projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(1))})})
                          : projectWith({});
  project.setRenderWidth(width);
  project.setRenderHeight(height);
  project.deliveryTarget = target;
  return project;
}

// The empty second field is the resolution override; while it is empty the project's render size
// counts. An HDR row has to pass its target both here and to sized, since project and settings
// each hold one.
ExportSettings settingsOf(ExportCodec codec, DeliveryTarget target = DeliveryTarget::sdrRec709,
                          ExportFileType type = ExportFileType::quickTimeMovie) {
  return ExportSettings{codec, std::nullopt, type, target};
}

TEST(ExportPreflightSummary, CodecContainerAndWarningsInTheirOrder) {
  const auto h264 = ExportCodec::h264(10'000'000);
  const auto hevc10 = ExportCodec::of(ExportCodec::Kind::hevc10);
  struct Row {
    const char* name;
    VideoProject project;
    ExportSettings settings;
    ShareTarget target;
    ExportCodec codec;
    ExportPreflightSummary::Container container;
    std::vector<W> warnings;
  };
  // The rows pair a frame shape with a share target. A width of 1081 against 1920 gives 0.5630
  // where 1080 gives 0.5625, and reels still accepts it, so the aspect check has a tolerance. The
  // HDR row with reels shows that an ignored share target still gets its aspect warning, while
  // custom has no shape to compare with.
  const Row rows[] = {
      {"portrait reels", sized(1080, 1920), settingsOf(h264, DeliveryTarget::sdrRec709, ExportFileType::mpeg4),
       ShareTarget::reels, h264, ExportPreflightSummary::Container::mp4, {}},
      {"1081 wide still passes reels", sized(1081, 1920), settingsOf(h264), ShareTarget::reels, h264,
       ExportPreflightSummary::Container::mov, {}},
      {"portrait on youtube", sized(1080, 1920), settingsOf(h264), ShareTarget::youtube, h264,
       ExportPreflightSummary::Container::mov, {W::aspectDoesNotMatchTarget}},
      {"HDR with h264 and reels", sized(1920, 1080, DeliveryTarget::hdrPQ), settingsOf(h264, DeliveryTarget::hdrPQ),
       ShareTarget::reels, hevc10, ExportPreflightSummary::Container::mov,
       {W::hdrForcesHEVC10, W::shareTargetIgnoredForHDR, W::aspectDoesNotMatchTarget}},
      {"HDR custom hevc10: no aspect check", sized(1080, 1080, DeliveryTarget::hdrHLG),
       settingsOf(hevc10, DeliveryTarget::hdrHLG), ShareTarget::custom, hevc10,
       ExportPreflightSummary::Container::mov, {}},
      {"empty timeline last", sized(1920, 1920, DeliveryTarget::sdrRec709, false), settingsOf(h264),
       ShareTarget::square, h264, ExportPreflightSummary::Container::mov, {W::noTimelineMedia}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto summary = ExportPreflightSummary::make(row.project, row.settings, row.target, sec(1));
    EXPECT_EQ(summary.codec, row.codec);
    EXPECT_EQ(summary.container, row.container);
    // Comparing whole vectors pins the order of the warnings as well as their presence; the HDR
    // row with three of them depends on it.
    EXPECT_EQ(summary.warnings, row.warnings);
    // The flag follows the project's delivery target, whichever codec was asked for.
    EXPECT_EQ(summary.usesCustomHDRTarget, row.project.deliveryTarget != DeliveryTarget::sdrRec709);
  }
}

TEST(ExportPreflightSummary, SizeEstimateAndLength) {
  struct Row {
    const char* name;
    ExportCodec codec;
    platform::CMTime duration;
    bool ntsc;
    std::int64_t bytes;
  };
  // Audio adds 192,000 bit/s: (10,000,000 + 192,000) * 60 / 8 = 76,440,000 bytes. The ProRes
  // figure agrees with 2.2 bits per pixel: 1920 * 1080 * 30 * 2.2 * 10 / 8 = 171,072,000, plus
  // 240,000 for audio. At the NTSC rate the video part is multiplied by 1000/1001, and the sum
  // rounds to 171,141,099.
  const Row rows[] = {
      {"60 s of h264 at 10 Mbit/s", ExportCodec::h264(10'000'000), sec(60), false, 76'440'000},
      {"10 s of ProRes 422, 1080p30", ExportCodec::of(ExportCodec::Kind::proRes422), sec(10), false, 171'312'000},
      {"NTSC rate in the estimate", ExportCodec::of(ExportCodec::Kind::proRes422), sec(10), true, 171'141'099},
      {"zero length", ExportCodec::h264(10'000'000), sec(0), false, 0},
      {"invalid length", ExportCodec::h264(10'000'000), platform::kCMTimeInvalid, false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto project = sized(1920, 1080);
    project.fps = 30;
    project.ntsc = row.ntsc;
    const auto summary = ExportPreflightSummary::make(project, settingsOf(row.codec), ShareTarget::custom, row.duration);
    EXPECT_EQ(summary.estimatedBytes, row.bytes);
    // The summary keeps the nominal 30 in the NTSC row too; the 1000/1001 factor shows up in the
    // byte estimate alone.
    EXPECT_EQ(summary.fps, 30);
    // An invalid duration must not come through as a negative number or NaN, as either would fail
    // this comparison.
    EXPECT_GE(summary.durationSeconds, 0.0);
  }
  auto settings = settingsOf(ExportCodec::h264(1));
  // An explicit resolution replaces the project's 1920x1080, and a side of zero is raised to one
  // pixel.
  settings.resolution = platform::CGSize{0, 0};
  const auto tiny = ExportPreflightSummary::make(sized(1920, 1080), settings, ShareTarget::custom, sec(1));
  EXPECT_EQ(tiny.width, 1);
  EXPECT_EQ(tiny.height, 1);
}

}  // namespace
}  // namespace tamrin::test
