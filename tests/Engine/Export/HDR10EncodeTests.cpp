// The HDR10 payloads as the HEVC Main10 encoder carries them: three frames through a compression
// session, written as an Annex B stream and read back by ffprobe.
#include <gtest/gtest.h>

#include <fstream>

#include "Engine/Export/HDR10Metadata.h"
#include "Platform/Codec/CompressionSession.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using namespace platform;

constexpr int kWidth = 160, kHeight = 96;

// Paints a red ramp from left to right that moves 8 pixels per frame and a green ramp from top to
// bottom, so the three frames differ and the encoder has motion to code.
std::shared_ptr<PixelBuffer> frame(int index) {
  auto buffer = PixelBuffer::create(kCVPixelFormatType_64RGBALE, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    // The row offset is in bytes and has to be added before the cast to 16-bit values. It uses
    // bytesPerRow because rows may be padded beyond the width.
    auto* row = reinterpret_cast<std::uint16_t*>(buffer->baseAddress() + y * buffer->bytesPerRow());
    for (int x = 0; x < kWidth; ++x) {
      // The modulo wraps the ramp: x = 159 in frame 1 gives 167 % 160 = 7, hence 7 * 65535 / 160 =
      // 2867. The largest result is 159 * 65535 / 160 = 65125, so the cast loses nothing.
      row[x * 4 + 0] = static_cast<std::uint16_t>(((x + index * 8) % kWidth) * 65535 / kWidth);
      row[x * 4 + 1] = static_cast<std::uint16_t>(y * 65535 / kHeight);
      row[x * 4 + 2] = 30000;
      row[x * 4 + 3] = 65535;
    }
  }
  return buffer;
}

void appendStartCode(std::vector<std::uint8_t>& out) { out.insert(out.end(), {0, 0, 0, 1}); }

TEST(HDR10Metadata, Main10EncoderCarriesThePayloadsIntoTheStream) {
  const HDR10Metadata metadata = HDR10Metadata::defaultHDR10();
  std::unique_ptr<CompressionSession> session;
  ASSERT_EQ(CompressionSession::create(kWidth, kHeight, makeFourCharCode("hvc1"), std::nullopt, &session), noErr);
  // Profile, colour and both HDR10 payloads are set before the first frame, so that they can go
  // into the stream's headers.
  const std::pair<const char*, AttachmentValue> properties[] = {
      {kVTCompressionPropertyKey_ProfileLevel, std::string(kVTProfileLevel_HEVC_Main10_AutoLevel)},
      {kVTCompressionPropertyKey_ColorPrimaries, std::string(kCVImageBufferColorPrimaries_ITU_R_2020)},
      {kVTCompressionPropertyKey_TransferFunction, std::string(kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ)},
      {kVTCompressionPropertyKey_YCbCrMatrix, std::string(kCVImageBufferYCbCrMatrix_ITU_R_2020)},
      {kVTCompressionPropertyKey_MasteringDisplayColorVolume, metadata.mdcv},
      {kVTCompressionPropertyKey_ContentLightLevelInfo, metadata.clli},
  };
  for (const auto& [key, value] : properties) ASSERT_EQ(session->setProperty(key, value), noErr) << key;

  std::vector<std::shared_ptr<SampleBuffer>> samples;
  for (int i = 0; i < 3; ++i) {
    // The callback may run after encodeFrame has returned. It appends to a local vector by
    // reference, so that vector has to stay alive until completeFrames is done.
    ASSERT_EQ(session->encodeFrame(frame(i), CMTimeMake(i, 30), CMTimeMake(1, 30),
                                   [&](OSStatus status, std::uint32_t, std::shared_ptr<SampleBuffer> sample) {
                                     EXPECT_EQ(status, noErr);
                                     if (sample) samples.push_back(sample);
                                   }),
              noErr);
  }
  // Flushes frames the encoder still holds back; counting the samples before this could come up
  // short.
  ASSERT_EQ(session->completeFrames(), noErr);
  ASSERT_EQ(samples.size(), 3u);
  // An elementary stream carries no timestamps and must be written in decode order, which differs
  // from presentation order when the encoder reorders frames.
  std::sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) {
    return CMTimeCompare(a->decodeTimeStamp(), b->decodeTimeStamp()) < 0;
  });

  // Annex B: the parameter sets of the configuration record, then each sample's NAL units.
  std::vector<std::uint8_t> stream;
  const auto description = session->formatDescription();
  ASSERT_TRUE(description && description->extensionAtoms.count("hvcC"));
  // The samples do not repeat the parameter sets, and a bare stream has no container header to
  // hold them. They go first because a decoder cannot read the frames without them.
  for (const auto& set : test::parameterSetsOfHvcC(description->extensionAtoms.at("hvcC"))) {
    appendStartCode(stream);
    stream.insert(stream.end(), set.begin(), set.end());
  }
  for (const auto& sample : samples) {
    const auto& bytes = sample->dataBuffer();
    // Each NAL unit follows a four-byte big-endian length, which is swapped for a start code.
    // Bytes 0 0 1 2 mean 258, so the next length is 262 bytes further on. A length of zero still
    // advances by four, so the loop ends.
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
      const std::size_t length = std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
                                 std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
      // Stops the test before the copy below could read past the end of the sample.
      ASSERT_LE(at + 4 + length, bytes.size());
      appendStartCode(stream);
      stream.insert(stream.end(), bytes.begin() + at + 4, bytes.begin() + at + 4 + length);
      at += 4 + length;
    }
  }
  test::TempDir temp;
  const auto file = temp / "hdr10.hevc";
  // The stream object is a temporary, so the file is flushed and closed at the end of this
  // statement, before ffprobe opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                               static_cast<std::streamsize>(stream.size()));

  const auto frames = test::ffprobe(file, "-show_frames -select_streams v")["frames"];
  ASSERT_EQ(frames.size(), 3u);
  const auto& first = frames[0];
  EXPECT_EQ(first["pix_fmt"], "yuv420p10le");
  EXPECT_EQ(first["color_transfer"], "smpte2084");
  // The value checks run just for side data that is found. Without these flags a stream that lost
  // both payloads would pass.
  bool mastering = false, light = false;
  for (const auto& side : first["side_data_list"]) {
    if (side["side_data_type"] == "Mastering display metadata") {
      mastering = true;
      // The comparison is by text, so the units count as well as the ratio: 34000/50000 is x =
      // 0.68, and a luminance of 10000000/10000 is 1000 cd/m².
      EXPECT_EQ(side["red_x"], "34000/50000");
      EXPECT_EQ(side["red_y"], "16000/50000");
      EXPECT_EQ(side["green_x"], "13250/50000");
      EXPECT_EQ(side["green_y"], "34500/50000");
      EXPECT_EQ(side["blue_x"], "7500/50000");
      EXPECT_EQ(side["blue_y"], "3000/50000");
      EXPECT_EQ(side["white_point_x"], "15635/50000");
      EXPECT_EQ(side["white_point_y"], "16450/50000");
      EXPECT_EQ(side["max_luminance"], "10000000/10000");
      EXPECT_EQ(side["min_luminance"], "1/10000");
    }
    if (side["side_data_type"] == "Content light level metadata") {
      light = true;
      EXPECT_EQ(side["max_content"], 1000);
      EXPECT_EQ(side["max_average"], 400);
    }
  }
  EXPECT_TRUE(mastering && light) << first.dump(2);
}

}  // namespace
}  // namespace tamrin
