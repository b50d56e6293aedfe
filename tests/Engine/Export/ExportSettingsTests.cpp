/*
 * Checks how export settings turn a codec and a delivery target into the options given to readers,
 * pixel buffers and writers. Tables list the expected values per codec, and fractional sizes go in
 * to pin the rounding. The writer test depends on the process-wide encoder probe, so it installs a
 * fixed answer first and puts the real probe back at the end. The audio test compares the reader's
 * format with the writer's.
 */
#include <gtest/gtest.h>

#include "Engine/Export/ExportSettings.h"
#include "Engine/Export/HardwareEncodeContract.h"
#include "Platform/Media/ColorTags.h"

namespace tamrin {
namespace {

using namespace platform;
using K = ExportCodec::Kind;

// Leaves the resolution empty, so the size passed to makeVideoOutputSettings decides the output
// size.
ExportSettings settings(ExportCodec codec, DeliveryTarget target, ExportFileType type = ExportFileType::quickTimeMovie) {
  return ExportSettings{codec, std::nullopt, type, target};
}

TEST(ExportSettings, PerCodecProperties) {
  // The wide flag drives three expectations below: the reader's pixel format, the source buffer's
  // pixel format, and whether the Rec. 709 limited-range handoff applies. A new codec therefore
  // needs one consistent answer for all of them.
  struct Case {
    ExportCodec codec;
    const char* displayName;
    const char* avCodec;
    bool wide;
    bool mp4;
  };
  const Case cases[] = {
      {ExportCodec::h264(20000000), "H.264", "avc1", false, true},
      {ExportCodec::of(K::proRes422), "ProRes 422", "apcn", true, false},
      {ExportCodec::of(K::proRes4444), "ProRes 4444", "ap4h", true, false},
      {ExportCodec::of(K::hevc8), "HEVC", "hvc1", false, true},
      {ExportCodec::of(K::hevc10), "HEVC Main10", "hvc1", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.displayName);
    EXPECT_EQ(c.codec.displayName(), c.displayName);
    EXPECT_EQ(c.codec.avCodec(), c.avCodec);
    EXPECT_EQ(c.codec.wantsWideReadback(), c.wide);
    EXPECT_EQ(c.codec.usesRec709LimitedRangeWriterHandoff(), !c.wide);
    // A count works as a yes or no for membership. QuickTime is expected for all five codecs, MP4
    // just for H.264 and the two HEVC kinds.
    EXPECT_EQ(c.codec.allowedFileTypes().count(ExportFileType::mpeg4), c.mp4 ? 1u : 0u);
    EXPECT_EQ(c.codec.allowedFileTypes().count(ExportFileType::quickTimeMovie), 1u);
    EXPECT_EQ(ExportSettings::readerVideoSettings(c.codec).pixelFormatType,
              c.wide ? kCVPixelFormatType_64RGBALE : kCVPixelFormatType_32BGRA);
    // Sizes round to the nearest whole pixel: 1919.5 becomes 1920 and 1080.4 becomes 1080.
    // Truncation would give 1919 and rounding up would give 1081, so this pair rules out both.
    // Narrow codecs take 4:2:0 video-range buffers here, although their reader delivers BGRA.
    EXPECT_EQ(ExportSettings::sourcePixelBufferAttributes({1919.5, 1080.4}, c.codec),
              (PixelBufferAttributes{c.wide ? kCVPixelFormatType_64RGBALE : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                     1920, 1080, IOSurfaceProperties{}}));
  }
  // The bit rate is part of a codec's identity, and below the resolution is part of the settings'
  // identity. Comparing the codec kind alone would treat different exports as equal.
  EXPECT_NE(ExportCodec::h264(8000000), ExportCodec::h264(20000000));
  auto sized = settings(ExportCodec::h264(8000000), DeliveryTarget::sdrRec709);
  sized.resolution = CGSize{1920, 1080};
  EXPECT_NE(sized, settings(ExportCodec::h264(8000000), DeliveryTarget::sdrRec709));
}

TEST(ExportSettings, WriterVideoSettings) {
  // A probe that always succeeds makes the expected hardware requirement independent of the
  // machine running the test.
  HardwareEncodeContract::setProbeForTesting([](auto, auto, auto) { return HardwareEncodeContract::kProbeSucceeded; });
  const VideoColorProperties rec709{"ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2"};
  // Both HDR sets keep the BT.2020 primaries and matrix and differ in the transfer function in the
  // middle.
  const VideoColorProperties hlg{"ITU_R_2020", "ITU_R_2100_HLG", "ITU_R_2020"};
  const VideoColorProperties pq{"ITU_R_2020", "SMPTE_ST_2084_PQ", "ITU_R_2020"};
  const VideoEncoderSpecification hardware{true};
  struct Case {
    const char* name;
    ExportSettings settings;
    std::string codec;
    VideoColorProperties colour;
    std::optional<VideoCompressionProperties> compression;
    std::optional<VideoEncoderSpecification> encoder;
  };
  // An HDR target overrides the chosen codec: H.264 and ProRes both come out as hvc1 with the
  // Main10 profile, and the 12 Mbit/s asked for is dropped. ProRes then also gains the hardware
  // requirement, which it lacks in SDR. ProRes 4444 carries an alpha mode, while ProRes 422 has no
  // compression properties whatever.
  const Case cases[] = {
      {"h264 sdr", settings(ExportCodec::h264(20000000), DeliveryTarget::sdrRec709), "avc1", rec709,
       VideoCompressionProperties{.averageBitRate = 20000000, .profileLevel = "H264_High_AutoLevel"}, hardware},
      {"h264 as HLG is HEVC Main10 without a bit rate", settings(ExportCodec::h264(12000000), DeliveryTarget::hdrHLG),
       "hvc1", hlg, VideoCompressionProperties{.profileLevel = "HEVC_Main10_AutoLevel"}, hardware},
      {"proRes as PQ", settings(ExportCodec::of(K::proRes422), DeliveryTarget::hdrPQ), "hvc1", pq,
       VideoCompressionProperties{.profileLevel = "HEVC_Main10_AutoLevel"}, hardware},
      {"hevc8", settings(ExportCodec::of(K::hevc8), DeliveryTarget::sdrRec709), "hvc1", rec709,
       VideoCompressionProperties{.profileLevel = "HEVC_Main_AutoLevel"}, hardware},
      {"hevc10", settings(ExportCodec::of(K::hevc10), DeliveryTarget::sdrRec709), "hvc1", rec709,
       VideoCompressionProperties{.profileLevel = "HEVC_Main10_AutoLevel"}, hardware},
      {"proRes422", settings(ExportCodec::of(K::proRes422), DeliveryTarget::sdrRec709), "apcn", rec709, std::nullopt,
       std::nullopt},
      {"proRes4444", settings(ExportCodec::of(K::proRes4444), DeliveryTarget::sdrRec709), "ap4h", rec709,
       VideoCompressionProperties{.alphaChannelMode = "PremultipliedAlpha"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = c.settings.makeVideoOutputSettings({1919.5, 1080.4});
    EXPECT_EQ(out.codec, c.codec);
    EXPECT_EQ(out.width, 1920);
    EXPECT_EQ(out.height, 1080);
    EXPECT_EQ(out.colorProperties, c.colour);
    EXPECT_EQ(out.compressionProperties, c.compression);
    EXPECT_EQ(out.encoderSpecification, c.encoder);
  }
  // A size the encoder refuses: no requirement is passed on.
  HardwareEncodeContract::setProbeForTesting([](auto, auto, auto) { return HardwareEncodeContract::kInvalidSession; });
  // 64x64 is a size the table did not ask about, so an answer kept for 1920x1080 cannot stand in
  // for the refusal.
  EXPECT_EQ(settings(ExportCodec::of(K::hevc8), DeliveryTarget::sdrRec709).makeVideoOutputSettings({64, 64}).encoderSpecification,
            std::nullopt);
  // The probe is global, so a stub left in place would answer for later tests in the same process.
  // The checks above use EXPECT, which carries on after a mismatch and still reaches this line.
  HardwareEncodeContract::setProbeForTesting(nullptr);
}

TEST(ExportSettings, AudioOnBothSides) {
  const auto reader = ExportSettings::readerAudioSettings();
  // The reader leaves two fields open, whereas the writer fixes its format completely.
  EXPECT_EQ(reader, (AudioOutputSettings{kAudioFormatLinearPCM, std::nullopt, std::nullopt, 32, true, false, false}));
  EXPECT_EQ(ExportSettings::writerAudioSettings(), (AudioEncoderSettings{kAudioFormatMPEG4AAC, 2, 48000.0, 192000}));
}

}  // namespace
}  // namespace tamrin
