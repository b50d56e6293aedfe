/*
 * Exercises the building blocks of the passthrough remux one by one, without writing a movie.
 * Start-code framing is turned into length prefixes or refused, codec records become format
 * descriptions, and frames are wrapped into timed sample buffers. Small H.264 and HEVC files made
 * by ffmpeg supply real codec records; the other inputs are bytes written out by hand. Refusals
 * come in two forms: the framing functions return an empty optional, while the format and sample
 * builders throw a RemuxError whose kind, and sometimes status, is checked.
 */
#include <gtest/gtest.h>

#include "DecodeFixtures.h"
#include "Engine/Remux/PassthroughRemuxer.h"
#include "Engine/Remux/RemuxError.h"

namespace tamrin {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace PR = PassthroughRemuxer;

TEST(AnnexBFraming, ConvertsOrRefusesAsTheLengthSizeAllows) {
  // Mixes a three-byte and a four-byte start code, each before a unit of two bytes, so both forms
  // must be recognised in one frame.
  const Bytes twoUnits{0, 0, 1, 0x65, 0xAA, 0, 0, 0, 1, 0x41, 0xBB};
  Bytes longUnit{0, 0, 1, 0x65};
  // The unit counts 300 bytes with its header byte. 300 is 0x012C, too large for a one-byte length
  // and written as 01 2C in two.
  longUnit.resize(3 + 300, 0x11);
  struct Case {
    const char* name;
    Bytes input;
    int size;
    std::optional<Bytes> expected;
  };
  const std::vector<Case> cases = {
      {"size 4", twoUnits, 4, Bytes{0, 0, 0, 2, 0x65, 0xAA, 0, 0, 0, 2, 0x41, 0xBB}},
      {"size 2", twoUnits, 2, Bytes{0, 2, 0x65, 0xAA, 0, 2, 0x41, 0xBB}},
      {"size 3", twoUnits, 3, std::nullopt},
      {"bare start code at the end", {0, 0, 1, 0x65, 0xAA, 0, 0, 1}, 4, std::nullopt},
      {"forbidden zero bit", {0, 0, 1, 0x80, 0xAA}, 4, std::nullopt},
      {"300 bytes in a 1-byte length", longUnit, 1, std::nullopt},
      {"300 bytes in a 2-byte length", longUnit, 2, [&] {
         Bytes b{0x01, 0x2C};
         b.insert(b.end(), longUnit.begin() + 3, longUnit.end());
         return b;
       }()},
      {"no start code first", {0x65, 0, 0, 1, 0x41}, 4, std::nullopt},
      {"empty", {}, 4, std::nullopt},
      // The zero in front of a 4-byte start code stays with the unit before it.
      {"trailing zero", {0, 0, 1, 0x65, 0, 0, 0, 0, 1, 0x41}, 1, Bytes{2, 0x65, 0, 1, 0x41}},
  };
  for (const Case& c : cases) EXPECT_EQ(PR::annexBToLengthPrefixed(c.input, c.size), c.expected) << c.name;

  const Bytes prefixed{0, 0, 0, 2, 0x65, 0xAA};
  EXPECT_EQ(PR::normalizeNALFrame(prefixed, 4), (PR::NormalizedFrame{prefixed, false}));
  // The flag reports whether the bytes were rewritten: false for a frame that was already
  // length-prefixed, true for one converted from start codes.
  EXPECT_EQ(PR::normalizeNALFrame(twoUnits, 4), (PR::NormalizedFrame{*cases[0].expected, true}));
  // Too short for a four-byte prefix and without a start code, so it fits neither framing.
  EXPECT_EQ(PR::normalizeNALFrame(Bytes{0x80, 1, 2}, 4), std::nullopt);
}

TEST(VideoFormat, CodecRoutesAndRefusals) {
  const auto file = test::decodeFixture(
      "h264-small.mkv", std::string(test::kFfmpegQuiet) + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 0.2 -c:v libx264 "
                        "-preset ultrafast {out}");
  const auto track = test::demuxVideo(file).track;
  ASSERT_TRUE(track.codecPrivate);
  // The second ID shows that text after the known codec ID doesn't stop the H.264 route.
  for (const std::string id : {"V_MPEG4/ISO/AVC", "V_MPEG4/ISO/AVC/extra"}) {
    const auto made = PR::makeVideoFormat(id, *track.codecPrivate);
    EXPECT_EQ(platform::fourCharCodeString(made.format->mediaSubType), "avc1") << id;
    EXPECT_EQ(made.format->dimensions, (platform::CMVideoDimensions{160, 120}));
    EXPECT_EQ(made.naluLengthSize, 4);
  }
  try {
    PR::makeVideoFormat("V_VP9", *track.codecPrivate);
    // FAIL() records the failure and returns from the test; it throws nothing, so the handler
    // below sees only what the call itself throws.
    FAIL();
  } catch (const RemuxError& e) {
    EXPECT_EQ(e, RemuxError::unsupportedVideoCodec("V_VP9"));
  }
  // An avcC whose parameter sets the platform refuses (the SPS swapped for a PPS) fails with its status.
  try {
    // The low five bits of 0x68 are 8, the type of a picture parameter set; a sequence parameter
    // set would have 7, as in 0x67.
    PR::createH264Format({Bytes{0x68, 0xCE, 0x38, 0x80}}, 4);
    FAIL();
  } catch (const RemuxError& e) {
    EXPECT_EQ(e.kind(), RemuxError::Case::formatDescriptionFailed);
    EXPECT_NE(e.status(), 0);
  }
  // Having no sets and having one empty set among good ones are refused alike.
  for (const auto& sets : {std::vector<Bytes>{}, std::vector<Bytes>{{0x67, 1}, {}}}) {
    try {
      PR::validParameterSets(sets);
      FAIL();
    } catch (const RemuxError& e) {
      EXPECT_EQ(e.kind(), RemuxError::Case::missingCodecPrivate);
    }
  }
}

TEST(VideoFormat, HEVCRecordTakesTheHEVCRoute) {
  const auto file = test::decodeFixture(
      "hevc-small.mkv", std::string(test::kFfmpegQuiet) + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 0.2 -c:v libx265 "
                        "-x265-params log-level=error {out}");
  const auto track = test::demuxVideo(file).track;
  const auto made = PR::makeVideoFormat("V_MPEGH/ISO/HEVC", *track.codecPrivate);
  EXPECT_EQ(platform::fourCharCodeString(made.format->mediaSubType), "hvc1");
  EXPECT_EQ(made.format->dimensions, (platform::CMVideoDimensions{160, 120}));
}

// A key frame carries no attachments at all; only other frames are marked, as not sync. Empty data
// is refused with status -1 before a buffer exists.
TEST(SampleBufferWrap, TimingAndSyncMarks) {
  const auto pts = platform::CMTimeMake(3, 25), dts = platform::CMTimeMake(1, 25);
  const auto key = PR::makeSampleBuffer(Bytes{0, 0, 0, 1, 0x65}, nullptr, dts, pts, platform::kCMTimeInvalid, true);
  EXPECT_EQ(key->presentationTimeStamp(), pts);
  EXPECT_EQ(key->decodeTimeStamp(), dts);
  EXPECT_EQ(key->dataBuffer().size(), 5u);
  EXPECT_FALSE(key->sampleAttachments().has_value());
  const auto other = PR::makeSampleBuffer(Bytes{1}, nullptr, dts, pts, platform::kCMTimeInvalid, false);
  ASSERT_TRUE(other->sampleAttachments().has_value());
  EXPECT_EQ(other->sampleAttachments()->at(platform::kCMSampleAttachmentKey_NotSync), platform::AttachmentValue{true});
  try {
    PR::makeSampleBuffer({}, nullptr, dts, pts, platform::kCMTimeInvalid, true);
    FAIL();
  } catch (const RemuxError& e) {
    EXPECT_EQ(e, RemuxError::sampleBufferFailed(-1));
  }
}

TEST(AACFormat, DescribesTheTrackWithItsConfigAsCookie) {
  // Read as an AudioSpecificConfig, these bytes declare two channels, yet the format gets one: the
  // count comes from the argument, and 0 is raised to 1. Passing 6 with the same bytes gives 6.
  const Bytes asc{0x11, 0x90};
  const auto format = PR::makeAACFormat(asc, 48000, 0);
  const auto& asbd = *format->audioStreamBasicDescription;
  EXPECT_EQ(asbd.mChannelsPerFrame, 1u);
  EXPECT_EQ(asbd.mFramesPerPacket, 1024u);
  EXPECT_EQ(asbd.mFormatID, platform::kAudioFormatMPEG4AAC);
  EXPECT_EQ(asbd.mSampleRate, 48000);
  EXPECT_EQ(format->magicCookie, asc);
  EXPECT_EQ(PR::makeAACFormat(asc, 44100, 6)->audioStreamBasicDescription->mChannelsPerFrame, 6u);
}

}  // namespace
}  // namespace tamrin
