/*
 * Drives a real HEVC 10-bit encode of 40 synthetic frames and feeds the result back through a
 * decoder, then checks which encoders the capability probe reports. The first test sets
 * properties, encodes frames 0 to 14, drains, encodes frames 15 to 39 and drains again, with the
 * output handler filling counters and a sample list held by the test. Those samples and the
 * session's format description then open a decompression session, so encoder output and
 * description are checked against each other. The capability test swaps a process-wide probe
 * function and puts the default back at the end, because later tests share it.
 */
#include "Platform/Codec/CompressionSession.h"

#include <gtest/gtest.h>

#include "Platform/Codec/DecompressionSession.h"

namespace platform {
namespace {

constexpr int kWidth = 320, kHeight = 240;

// Red ramps across the width and moves 4 pixels per frame, so successive pictures differ; green
// ramps down the height, blue and alpha stay constant. For frame 0, x = 319 gives 319 * 65535 /
// 320 = 65330, so the ramp stays below the 16-bit limit. Rows are found through bytesPerRow
// because a row may be padded beyond its 320 pixels.
std::shared_ptr<PixelBuffer> gradient(int frame) {
  auto buffer = PixelBuffer::create(kCVPixelFormatType_64RGBALE, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<std::uint16_t*>(buffer->baseAddress() + y * buffer->bytesPerRow());
    for (int x = 0; x < kWidth; ++x) {
      row[x * 4 + 0] = static_cast<std::uint16_t>(((x + frame * 4) % kWidth) * 65535 / kWidth);
      row[x * 4 + 1] = static_cast<std::uint16_t>(y * 65535 / kHeight);
      row[x * 4 + 2] = 20000;
      row[x * 4 + 3] = 65535;
    }
  }
  return buffer;
}

// A 24-byte payload that is set as a property and later expected back byte for byte in the
// description's colour tags.
const std::vector<std::uint8_t> kMastering{0x33, 0xC2, 0x86, 0xC4, 0x1D, 0x4C, 0x0B, 0xB8, 0x84, 0xD0, 0x3E, 0x80,
                                           0x3D, 0x13, 0x40, 0x42, 0x00, 0x98, 0x96, 0x80, 0x00, 0x00, 0x00, 0x32};

TEST(CompressionSession, Hevc10AnswersEachFrameOnceStaysBoundedAndSurvivesAMidStreamFlush) {
  std::unique_ptr<CompressionSession> session;
  ASSERT_EQ(CompressionSession::create(kWidth, kHeight, makeFourCharCode("hvc1"), std::nullopt, &session), noErr);
  const std::pair<const char*, AttachmentValue> properties[] = {
      {kVTCompressionPropertyKey_ProfileLevel, std::string(kVTProfileLevel_HEVC_Main10_AutoLevel)},
      {kVTCompressionPropertyKey_RealTime, false},
      {kVTCompressionPropertyKey_Quality, 0.85},
      {kVTCompressionPropertyKey_ColorPrimaries, std::string(kCVImageBufferColorPrimaries_ITU_R_2020)},
      {kVTCompressionPropertyKey_TransferFunction, std::string(kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ)},
      {kVTCompressionPropertyKey_YCbCrMatrix, std::string(kCVImageBufferYCbCrMatrix_ITU_R_2020)},
      {kVTCompressionPropertyKey_MasteringDisplayColorVolume, kMastering},
      {kVTCompressionPropertyKey_ContentLightLevelInfo, std::vector<std::uint8_t>{0x03, 0xE8, 0x01, 0x90}},
  };
  for (const auto& [key, value] : properties) EXPECT_EQ(session->setProperty(key, value), noErr) << key;
  EXPECT_EQ(session->setProperty("NoSuchKey", true), kVTPropertyNotSupportedErr);
  // A payload of the wrong length is refused. The check against kMastering further down also shows
  // that this refused call did not replace the value set before it.
  EXPECT_EQ(session->setProperty(kVTCompressionPropertyKey_MasteringDisplayColorVolume, std::vector<std::uint8_t>(3)),
            kVTPropertyNotSupportedErr);

  std::vector<std::shared_ptr<SampleBuffer>> samples;
  // One counter per frame rather than a flag: a frame never answered stays at 0 and one answered
  // twice reads 2, and both break the comparison with forty ones.
  std::vector<int> answers(40, 0);
  std::int64_t maxInFlight = 0;
  // Encodes the half-open range [from, to). The handler takes i by value, because it can run after
  // the loop has moved on, and the rest by reference, so the session has to be drained while these
  // locals live. An ASSERT failing in here leaves this lambda, not the whole test.
  auto feed = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      ASSERT_EQ(session->encodeFrame(gradient(i), CMTimeMake(i, 30), CMTimeMake(1, 30),
                                     [&, i](OSStatus status, std::uint32_t flags, std::shared_ptr<SampleBuffer> sample) {
                                       ++answers[i];
                                       EXPECT_EQ(status, noErr);
                                       EXPECT_EQ(flags, 0u);
                                       if (sample) samples.push_back(sample);
                                     }),
                noErr);
      maxInFlight = std::max(maxInFlight, session->framesInFlight());
    }
  };
  feed(0, 15);
  ASSERT_EQ(session->completeFrames(), noErr);  // mid-stream: the session goes on
  // Draining has to deliver all 15 samples before it returns; nothing fed later may be needed to
  // push them out.
  EXPECT_EQ(samples.size(), 15u);
  feed(15, 40);
  ASSERT_EQ(session->completeFrames(), noErr);
  EXPECT_EQ(answers, std::vector<int>(40, 1));
  // The second batch has 25 frames, so a session that held them all until completeFrames would
  // peak at 25 and fail this bound.
  EXPECT_LT(maxInFlight, 24);
  ASSERT_EQ(samples.size(), 40u);
  EXPECT_TRUE(samples[0]->isSync());
  // After the flush the next frame (in presentation order) starts a new closed stream.
  std::sort(samples.begin(), samples.end(),
            [](const auto& a, const auto& b) { return CMTimeCompare(a->presentationTimeStamp(), b->presentationTimeStamp()) < 0; });
  // Index 15 is frame 15 thanks to the sort by presentation time: the times are i/30 and no two
  // are equal.
  EXPECT_TRUE(samples[15]->isSync());

  const auto description = session->formatDescription();
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->mediaSubType, makeFourCharCode("hvc1"));
  EXPECT_TRUE(description->extensionAtoms.count("hvcC"));
  EXPECT_EQ(description->colorTags().masteringDisplayColorVolume, kMastering);

  // The samples decode as one stream, 10-bit, in the description's configuration.
  std::unique_ptr<DecompressionSession> decoder;
  ASSERT_EQ(DecompressionSession::create(description, std::nullopt, &decoder), noErr);
  int decoded = 0;
  // Back to decode order, which the decoder needs: a frame that refers to a later-presented one
  // must come after it. The sort above left the samples in presentation order.
  std::sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) {
    return CMTimeCompare(a->decodeTimeStamp(), b->decodeTimeStamp()) < 0;
  });
  for (const auto& sample : samples) {
    decoder->decodeFrame(*sample, 0, [&](OSStatus status, std::uint32_t, std::shared_ptr<PixelBuffer> image, CMTime, CMTime) {
      EXPECT_EQ(status, noErr);
      if (image) {
        ++decoded;
        EXPECT_EQ(image->pixelFormatType(), kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange);
      }
    });
  }
  // Pictures may still be held back for reordering, so the count is complete only after this call.
  decoder->finishDelayedFrames();
  EXPECT_EQ(decoded, 40);
}

TEST(EncoderCapability, ProbesRealEncodersAndTestsCanForceEachRefusal) {
  // A null probe selects the real one, whatever an earlier test may have installed.
  EncoderCapability::setProbeForTesting(nullptr);
  EXPECT_EQ(EncoderCapability::probe(makeFourCharCode("avc1"), 1920, 1080), noErr);
  EXPECT_EQ(EncoderCapability::probe(makeFourCharCode("vp09"), 1920, 1080), kVTCouldNotFindVideoEncoderErr);
  EXPECT_TRUE(EncoderCapability::supportsHEVCMain10(1920, 1080));
  EXPECT_EQ(EncoderCapability::supportedProfileLevels(makeFourCharCode("hvc1"), 640, 360),
            (std::vector<std::string>{kVTProfileLevel_HEVC_Main_AutoLevel, kVTProfileLevel_HEVC_Main10_AutoLevel}));
  int calls = 0;
  // Two probes per forced status but one call each, so the counter ends at 2. Installing a new
  // probe must also forget the cached answer, or the second pass would still see
  // kVTInvalidSessionErr from the first.
  for (OSStatus forced : {kVTInvalidSessionErr, kVTCouldNotFindVideoEncoderErr}) {
    EncoderCapability::setProbeForTesting([&](FourCharCode, std::int32_t, std::int32_t, bool) {
      ++calls;
      return forced;
    });
    EXPECT_EQ(EncoderCapability::probe(makeFourCharCode("hvc1"), 1920, 1080), forced);
    EXPECT_EQ(EncoderCapability::probe(makeFourCharCode("hvc1"), 1920, 1080), forced);  // cached
  }
  EXPECT_EQ(calls, 2);
  // The installed lambda refers to calls and to the loop's forced variable, so it must not stay
  // behind once they are gone.
  EncoderCapability::setProbeForTesting(nullptr);
}

}  // namespace
}  // namespace platform
