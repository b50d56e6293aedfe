// The words of the export summary: the review text's lines and the values in them.
#include <gtest/gtest.h>

#include <sstream>

#include "UI/Export/ExportPreflightPresentation.h"
#include "Engine/DisplayNames/FrameRateDisplay.h"

namespace tamrin::test {
namespace {

namespace P = ExportPreflightPresentation;
using W = ExportPreflightSummary::Warning;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline yields no empty last line for text ending in a newline, so the row count can't reveal
  // one; the test checks the last character for that.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(ExportPreflightPresentation, TheReviewTextHasSevenRowsThenTheWarnings) {
  ExportPreflightSummary summary;
  summary.shareTarget = ShareTarget::reels;
  summary.container = ExportPreflightSummary::Container::mp4;
  summary.codec = ExportCodec::h264(12'500'000);
  summary.width = 1080;
  summary.height = 1920;
  summary.fps = 30;
  summary.ntsc = true;
  const auto plain = P::confirmationText(summary);
  EXPECT_NE(plain.back(), '\n');
  const auto rows = lines(plain);
  // Fatal on a mismatch, because the rows are indexed right after.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], "Target: Reels / TikTok");
  EXPECT_EQ(rows[1], "Container: MPEG-4 (.mp4)");
  // Megabits are cut, not rounded: 12'500'000 shows as 12, and 999'999 in the codec test below as
  // 0.
  EXPECT_EQ(rows[2], "Codec: H.264 (12 Mbps)");
  EXPECT_EQ(rows[3], "Color: SDR (Rec.709)");
  EXPECT_EQ(rows[4], "Resolution: 1080 \u00D7 1920");
  // The expected text comes from the same formatter, so this row checks that the rate and the NTSC
  // flag are passed on, not how they are written.
  EXPECT_EQ(rows[5], "Frame rate: " + FrameRateDisplay::label(30, true));
  EXPECT_TRUE(rows[6].starts_with("Estimated size: Approx. ")) << rows[6];

  // The flag takes precedence over the share target, which is still reels here.
  summary.usesCustomHDRTarget = true;
  // Four warnings follow the seven rows in the order given, so they occupy indices 7 to 10.
  summary.warnings = {W::hdrForcesHEVC10, W::shareTargetIgnoredForHDR, W::aspectDoesNotMatchTarget, W::noTimelineMedia};
  const auto warned = lines(P::confirmationText(summary));
  ASSERT_EQ(warned.size(), 11u);
  EXPECT_EQ(warned[0], "Target: Custom HDR");
  // U+FE0E asks for the plain text form of the warning sign instead of the emoji.
  EXPECT_EQ(warned[7], "\u26A0\uFE0E HDR output requires HEVC 10-bit; the selected codec will be replaced.");
  EXPECT_EQ(warned[10], "\u26A0\uFE0E There is no timeline media to export.");
}

TEST(ExportPreflightPresentation, CodecAndSizeValues) {
  EXPECT_EQ(P::codec(ExportCodec::h264(999'999)), "H.264 (0 Mbps)");
  EXPECT_EQ(P::codec(ExportCodec::of(ExportCodec::Kind::proRes4444)), "ProRes 4444");
  EXPECT_EQ(P::container(ExportPreflightSummary::Container::mov), "QuickTime (.mov)");
  ExportPreflightSummary summary;
  // Megabytes are decimal: 76'440'000 / 1'000'000 = 76.44, shown with one digit. Dividing by 1024
  // twice would give 72.9.
  summary.estimatedBytes = 76'440'000;
  EXPECT_EQ(P::estimatedSize(summary), "Approx. 76.4 MB");
}

}  // namespace
}  // namespace tamrin::test
