// The export controller's HDR and ProRes movies, started as a person starts them and judged by
// ffprobe: codec, profile, pixel format, colour tags and the HDR10 side data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Editor/ExportController.h"
#include "EditorFixture.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using Choice = ExportController::ExportCodecChoice;

class ExportDeliveryTest : public EditorFixture {
 protected:
  TempDir dir;
};

// Takes the first video stream, wherever it stands among the others. Without one the result is a
// JSON null.
nlohmann::json videoStream(const nlohmann::json& probe) {
  for (const auto& stream : probe["streams"]) {
    if (stream["codec_type"] == "video") return stream;
  }
  return nullptr;
}

// The side data types of the first video frame ("Mastering display metadata", …).
std::string frameSideData(const fs::path& movie) {
  // The read interval ends after one packet, so the rest of the movie is not decoded. The defaults
  // below turn a missing frame list or side data list into an empty string, which is what a movie
  // without HDR10 data should give.
  const auto probe = ffprobe(movie, "-select_streams v -read_intervals %+#1 -show_frames");
  std::string types;
  for (const auto& frame : probe.value("frames", nlohmann::json::array())) {
    for (const auto& side : frame.value("side_data_list", nlohmann::json::array()))
      types += side.value("side_data_type", std::string()) + ";";
  }
  return types;
}

TEST_F(ExportDeliveryTest, HDRAndProResMoviesCarryTheirFormat) {
  struct Row {
    const char* name;
    MediaFixture source;
    DeliveryTarget target;
    Choice choice;
    const char* codec;
    const char* profile;
    const char* pixelFormat;
    const char* transfer;  // nullptr: not checked
    bool hdr10SideData;
  };
  // The HDR rows choose H.264 and still expect HEVC Main 10: for them the project's delivery
  // target decides the codec. In the ProRes rows the target is SDR and the codec choice decides.
  const Row rows[] = {
      {"HDR10 PQ", MediaFixture::hevc10Pq, DeliveryTarget::hdrPQ, Choice::h264, "hevc", "Main 10", "yuv420p10le",
       "smpte2084", true},
      {"HLG", MediaFixture::hevc10Hlg, DeliveryTarget::hdrHLG, Choice::h264, "hevc", "Main 10", "yuv420p10le",
       "arib-std-b67", false},
      {"ProRes 422", MediaFixture::h264BFrames, DeliveryTarget::sdrRec709, Choice::proRes422, "prores", "Standard",
       "yuv422p10le", nullptr, false},
      // FFmpeg's ProRes decoder gives 4444 as 12-bit whatever depth it was written at.
      {"ProRes 4444", MediaFixture::h264BFrames, DeliveryTarget::sdrRec709, Choice::proRes4444, "prores", "4444",
       "yuva444p12le", nullptr, false},
  };
  auto& controller = state->exportController();
  // The codec choice takes effect under the custom target; the standard target would write H.264
  // whatever was chosen, and the ProRes rows would fail.
  controller.setShareTarget(ShareTarget::custom);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path source = mediaFixture(row.source);
    auto project = projectWith({trackOf(VideoTrack::Kind::video, {VideoClip(UUID::random(), MediaReference::make(source),
                                                                             kCMTimeZero, ms(500), kCMTimeZero)})},
                               10);
    project.setRenderWidth(320);
    project.setRenderHeight(240);
    project.deliveryTarget = row.target;
    state->setProject(project);
    controller.setExportCodec(row.choice);
    // Row names differ, so each movie gets a path of its own and failIfExists does not trip over
    // the one before.
    const auto out = dir / (std::string(row.name) + ".mov");
    controller.exportWithCurrentSettings(out, PublishPolicy::failIfExists, nullptr,
                                         ExportController::ExportInitiator::userInterface);
    // The flag drops however the job ends, so success is checked separately through the phase,
    // with the status line as the failure text.
    ASSERT_TRUE(actor.runUntil([&] { return !controller.isExporting.value(); }, std::chrono::seconds(120)));
    ASSERT_EQ(controller.jobPhase.value(), ExportJobPhase::completed) << state->statusMessage().value_or("");

    const auto probe = ffprobe(out, "-show_streams -count_frames -show_format");
    EXPECT_NE(probe["format"]["format_name"].get<std::string>().find("mov"), std::string::npos);
    const auto video = videoStream(probe);
    EXPECT_EQ(video["codec_name"], row.codec);
    if (row.profile) {
      EXPECT_EQ(video["profile"], row.profile);
    }
    EXPECT_EQ(video["pix_fmt"], row.pixelFormat);
    EXPECT_EQ(video["width"], 320);
    EXPECT_EQ(video["nb_read_frames"], "5");  // half a second at the project's 10 fps
    // The expected transfer also serves as the switch for the HDR tag checks; the ProRes rows
    // leave it null and skip all four.
    if (row.transfer) {
      EXPECT_EQ(video["codec_tag_string"], "hvc1");
      EXPECT_EQ(video["color_primaries"], "bt2020");
      EXPECT_EQ(video["color_transfer"], row.transfer);
      EXPECT_EQ(video["color_space"], "bt2020nc");
    }
    const auto sideData = frameSideData(out);
    // Comparing two booleans checks both directions: the PQ movie must have the metadata, and the
    // HLG and ProRes movies must not.
    EXPECT_EQ(sideData.find("Mastering display metadata") != std::string::npos, row.hdr10SideData) << sideData;
    EXPECT_EQ(sideData.find("Content light level metadata") != std::string::npos, row.hdr10SideData) << sideData;
  }
}

}  // namespace
}  // namespace tamrin::test
