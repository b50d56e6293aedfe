/*
 * Decodes fixture tracks, freshly encoded clips and deliberate junk, checking the pictures' count,
 * order, times, pixel format and sample values. Compressed packets come from an asset reader in
 * decode order and go one by one into decodeFrame, whose handler records what comes out. A decoder
 * may hold pictures back for reordering, so the tests call finishDelayedFrames before they compare
 * totals. Sessions are created from the track's own format description, from one rebuilt out of
 * parameter sets, or from broken ones that must be refused with a specific status.
 */
#include "Platform/Codec/DecompressionSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace platform {
namespace {

using tamrin::test::MediaFixture;
using tamrin::test::mediaFixture;

// Starts a fresh reader for the track and drains it until it returns null. The settings choose the
// form: std::monostate yields the compressed packets, PixelBufferAttributes yields decoded
// pictures. The start check is an EXPECT because a gtest ASSERT cannot be used in a function that
// returns a value.
std::vector<std::shared_ptr<SampleBuffer>> readSamples(const std::shared_ptr<AssetTrack>& track,
                                                       AssetReaderTrackOutput::Settings settings) {
  auto reader = AssetReader::make(track->asset());
  auto output = AssetReaderTrackOutput::make(track, std::move(settings));
  reader->addOutput(output);
  EXPECT_TRUE(reader->startReading());
  std::vector<std::shared_ptr<SampleBuffer>> samples;
  while (auto sample = output->copyNextSampleBuffer()) samples.push_back(std::move(sample));
  return samples;
}

// Compressed samples in decode order in, every frame out once, in presentation order, with the
// sample's own time, in the format the range and depth call for.
TEST(DecompressionSession, DecodesTrackSamplesInPresentationOrder) {
  struct Case {
    MediaFixture fixture;
    // Format expected when the session is created without attributes; with attributes the
    // requested BGRA takes its place.
    FourCharCode defaultFormat;
  };
  const Case cases[] = {
      {MediaFixture::h264BFrames, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
      {MediaFixture::hevc10Hlg, kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange},
      {MediaFixture::prores422, kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange},
      {MediaFixture::vp9Mp4, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(mediaFixture(c.fixture).filename().string());
    auto asset = Asset::make(mediaFixture(c.fixture));
    const auto track = asset->loadTracks(kCMMediaType_Video).at(0);
    const auto packets = readSamples(track, std::monostate{});
    std::vector<CMTime> expected;
    // The reference times come from the reader's own decoded output, so the comparison below
    // covers order as well as values, and a missing or repeated frame shows too.
    for (const auto& frame : readSamples(track, PixelBufferAttributes{kCVPixelFormatType_32BGRA}))
      expected.push_back(frame->presentationTimeStamp());

    // Both output paths must behave alike: the session's own choice of format first, then a forced
    // conversion to BGRA.
    for (const bool withAttributes : {false, true}) {
      std::unique_ptr<DecompressionSession> session;
      std::optional<PixelBufferAttributes> attributes;
      if (withAttributes) attributes = PixelBufferAttributes{kCVPixelFormatType_32BGRA};
      ASSERT_EQ(DecompressionSession::create(track->formatDescriptions().at(0), attributes, &session), noErr);
      std::vector<CMTime> times;
      int calls = 0;
      for (const auto& packet : packets) {
        // The handler's status parameter hides the outer status, which is decodeFrame's return
        // value and is checked separately. A null image leaves the handler at the ASSERT before
        // its time is stored, but the call has been counted by then.
        const auto status = session->decodeFrame(*packet, 0, [&](OSStatus status, std::uint32_t flags, std::shared_ptr<PixelBuffer> image,
                                                                 CMTime pts, CMTime) {
          ++calls;
          EXPECT_EQ(status, noErr);
          EXPECT_EQ(flags & kVTDecodeInfo_FrameDropped, 0u);
          ASSERT_NE(image, nullptr);
          EXPECT_EQ(image->pixelFormatType(), withAttributes ? kCVPixelFormatType_32BGRA : c.defaultFormat);
          times.push_back(pts);
        });
        ASSERT_EQ(status, noErr);
      }
      // Brings out pictures still waiting for reordering. Without it the last ones could be absent
      // from both calls and times.
      ASSERT_EQ(session->finishDelayedFrames(), noErr);
      EXPECT_EQ(session->waitForAsynchronousFrames(), noErr);
      EXPECT_EQ(calls, static_cast<int>(packets.size())) << "one handler call per sample";
      EXPECT_EQ(times, expected);

      // Still usable after a flush: the first keyframe decodes again.
      bool again = false;
      session->decodeFrame(*packets[0], 0, [&](OSStatus status, std::uint32_t, std::shared_ptr<PixelBuffer> image, CMTime, CMTime) {
        again = status == noErr && image;
      });
      session->finishDelayedFrames();
      EXPECT_TRUE(again);
      session->invalidate();
      // After invalidate the call is refused by its return value, so no handler is needed here.
      EXPECT_EQ(session->decodeFrame(*packets[0], 0, nullptr), kVTInvalidSessionErr);
    }
  }
}

// A description rebuilt from the stream's own parameter sets decodes the stream.
TEST(DecompressionSession, DecodesWithADescriptionMadeFromParameterSets) {
  auto asset = Asset::make(mediaFixture(MediaFixture::hevc10Pq));
  auto track = asset->loadTracks(kCMMediaType_Video).at(0);
  const auto& hvcC = track->formatDescriptions().at(0)->extensionAtoms.at("hvcC");
  // Takes the parameter sets out of the hvcC record, so the new description is built from them and
  // not copied from the track's.
  const auto sets = tamrin::test::parameterSetsOfHvcC(hvcC);
  std::shared_ptr<const FormatDescription> description;
  ASSERT_EQ(CMVideoFormatDescriptionCreateFromHEVCParameterSets(sets, 4, &description), noErr);
  std::unique_ptr<DecompressionSession> session;
  ASSERT_EQ(DecompressionSession::create(description, std::nullopt, &session), noErr);
  int images = 0;
  const auto packets = readSamples(track, std::monostate{});
  for (const auto& packet : packets)
    session->decodeFrame(*packet, 0, [&](OSStatus status, std::uint32_t, std::shared_ptr<PixelBuffer> image, CMTime, CMTime) {
      // Adds 1 only when status, image and 10-bit format are all right, so any bad frame leaves
      // the total short of the packet count.
      images += status == noErr && image && image->pixelFormatType() == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
    });
  session->finishDelayedFrames();
  EXPECT_EQ(images, static_cast<int>(packets.size()));
}

// 8-bit 4:2:0 pictures reach the bi-planar formats as the range asked for, whether the decoder's
// own luma plane can be handed out (same range) or the picture has to be converted; every Y
// sample and every CbCr pair of the picture holds the colour, up to the right edge.
TEST(DecompressionSession, FourTwoZeroPicturesComeInTheRangeAskedFor) {
  tamrin::test::TempDir dir;
  // Encodes a plain red clip in the given range and returns its path. Quantiser 0 makes x264
  // lossless, so any deviation measured later comes from decoding or converting rather than from
  // compression. The source runs at ffmpeg's default of 25 frames per second, so 0.2 seconds give
  // the 5 images expected below.
  const auto make = [&](const std::string& range) {
    const auto path = dir / ("red-" + range + ".mp4");
    // 72 wide: 36 CbCr pairs, not a whole number of vector steps.
    tamrin::test::runCommand("ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=72x40:d=0.2 -vf scale=out_range=" + range +
                             ",format=yuv420p -color_range " + range + " -c:v libx264 -qp 0 -bf 2 -y '" + path.string() + "'");
    return path;
  };
  const std::map<std::string, std::filesystem::path> sources = {{"full", make("pc")}, {"video", make("tv")}};
  struct Case {
    std::string source;
    // Empty means no attributes are passed, and the output is then expected to keep the range of
    // the source.
    std::optional<FourCharCode> asked;
    FourCharCode format;
  };
  const Case cases[] = {
      {"video", std::nullopt, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
      {"full", std::nullopt, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange},
      {"full", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
      {"video", kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange},
      {"video", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
  };
  for (const auto& c : cases) {
    // Taken from the expected output, not the source, since the sample values and the range tag
    // must follow the converted picture.
    const bool full = c.format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
    SCOPED_TRACE(c.source + " source as " + (full ? "full" : "video") + (c.asked ? " (asked)" : ""));
    // BT.601 red.
    const int y = full ? 76 : 81, cb = full ? 85 : 90, cr = full ? 255 : 240;
    const auto asset = Asset::make(sources.at(c.source));
    const auto track = asset->loadTracks(kCMMediaType_Video).at(0);
    std::unique_ptr<DecompressionSession> session;
    std::optional<PixelBufferAttributes> attributes;
    if (c.asked) attributes = PixelBufferAttributes{*c.asked};
    ASSERT_EQ(DecompressionSession::create(track->formatDescriptions().at(0), attributes, &session), noErr);
    std::vector<std::shared_ptr<PixelBuffer>> images;
    for (const auto& packet : readSamples(track, std::monostate{}))
      session->decodeFrame(*packet, 0, [&](OSStatus status, std::uint32_t, std::shared_ptr<PixelBuffer> image, CMTime, CMTime) {
        EXPECT_EQ(status, noErr);
        images.push_back(std::move(image));
      });
    session->finishDelayedFrames();
    session.reset();  // the images outlive the decoder
    ASSERT_EQ(images.size(), 5u);
    for (const auto& image : images) {
      ASSERT_NE(image, nullptr);
      ASSERT_EQ(image->pixelFormatType(), c.format);
      ASSERT_EQ(image->width(), 72);
      ASSERT_EQ(image->height(), 40);
      EXPECT_EQ(image->colorTags().fullRangeVideo, full);
      // Collects the largest deviation over both planes, so a bad picture gives one failure
      // instead of thousands.
      int worst = 0;
      for (int row = 0; row < 40; ++row)
        for (int col = 0; col < 72; ++col)
          worst = std::max(worst, std::abs(image->baseAddressOfPlane(0)[row * image->bytesPerRowOfPlane(0) + col] - y));
      // Chroma is halved both ways: 20 rows of 36 pairs, Cb before Cr, which is 72 bytes per row.
      // Each row starts at a multiple of the plane's stride, which may be larger than that.
      for (int row = 0; row < 20; ++row) {
        const auto* pairs = image->baseAddressOfPlane(1) + row * image->bytesPerRowOfPlane(1);
        for (int pair = 0; pair < 36; ++pair)
          worst = std::max({worst, std::abs(pairs[2 * pair] - cb), std::abs(pairs[2 * pair + 1] - cr)});
      }
      // One step of slack allows for rounding in the range conversion.
      EXPECT_LE(worst, 1);
    }
  }
}

TEST(DecompressionSession, RefusesWhatItCannotDecode) {
  std::unique_ptr<DecompressionSession> session;
  EXPECT_EQ(DecompressionSession::create(nullptr, std::nullopt, &session), kVTParameterErr);
  auto description = std::make_shared<FormatDescription>();
  description->mediaType = kCMMediaType_Video;
  description->mediaSubType = makeFourCharCode("avc1");
  description->dimensions = {64, 64};
  // The codec is known but its configuration record is absent, which must be told apart from the
  // unknown codec below, where no decoder is found at all.
  EXPECT_EQ(DecompressionSession::create(description, std::nullopt, &session), kVTVideoDecoderUnsupportedDataFormatErr)
      << "no avcC";
  description->mediaSubType = makeFourCharCode("xyzw");
  EXPECT_EQ(DecompressionSession::create(description, std::nullopt, &session), kVTCouldNotFindVideoDecoderErr);
  // None of the three refusals may have stored a session. This has to be checked before the
  // successful create that follows.
  EXPECT_EQ(session, nullptr);

  // Garbage instead of a picture: the sample's handler reports it, nothing crashes.
  auto track = Asset::make(mediaFixture(MediaFixture::h264BFrames))->loadTracks(kCMMediaType_Video).at(0);
  ASSERT_EQ(DecompressionSession::create(track->formatDescriptions().at(0), std::nullopt, &session), noErr);
  std::vector<std::uint8_t> junk(64, 0xFF);
  // The first four bytes are a big-endian length of 60, exactly what remains of the 64. The
  // framing is therefore consistent, and the decoder gets as far as the 0xFF payload.
  junk[0] = 0, junk[1] = 0, junk[2] = 0, junk[3] = 60;
  auto sample = SampleBuffer::makeWithData(junk, track->formatDescriptions().at(0), 1, {});
  int calls = 0;
  bool imaged = false;
  // The status is ignored on purpose: what counts is one answer for the sample, with no image,
  // whether it arrives during this call or during the flush.
  session->decodeFrame(*sample, 0, [&](OSStatus, std::uint32_t, std::shared_ptr<PixelBuffer> image, CMTime, CMTime) {
    ++calls;
    imaged = image != nullptr;
  });
  session->finishDelayedFrames();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(imaged);
}

}  // namespace
}  // namespace platform
