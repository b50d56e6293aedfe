/*
 * Checks the work done before any converter exists: reading packet durations, validating the
 * track, computing trims and enforcing size limits. prepared chains the two main stages,
 * prepareTrack for the track alone and prepare for its packets, and the tests read the resulting
 * plan or the error thrown. Frame counts follow from the fixtures, where an Opus packet holds 960
 * frames at 48 kHz. The limits are probed at their edges, since a plan accepted here sets what the
 * decode must later deliver.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Engine/Remux/CompressedAudioFixtures.h"
#include "Engine/Remux/CoreAudioCompressedAudioDecoder.h"

namespace tamrin {
namespace {

using test::Bytes;
using Error = CoreAudioCompressedAudioDecoderError;
using K = Error::Kind;
namespace Decoder = CoreAudioCompressedAudioDecoder;

// The error's numbers are part of the comparison, so a right kind with a wrong packet index or
// limit still fails.
void expectError(const std::function<void()>& f, const Error& expected) {
  try {
    f();
    ADD_FAILURE() << "accepted, expected " << expected.what();
  } catch (const Error& error) {
    EXPECT_EQ(error, expected) << error.what() << ", expected " << expected.what();
  }
}

// The track is checked first, as an argument, so a bad track throws before a packet is looked at.
Decoder::PreparedDecode prepared(const MatroskaTrack& track, const std::vector<MatroskaPacket>& packets) {
  return Decoder::prepare(track, Decoder::prepareTrack(track), packets);
}

TEST(OpusFrames, CountsFramesFromTheTableOfContents) {
  struct Case {
    Bytes packet;
    std::int64_t frames;
  };
  // The first byte carries the mode and frame length in its top five bits and the frame-count code
  // in its low two. Code 0 is one frame, codes 1 and 2 are two, and code 3 reads the count from
  // the low six bits of the next byte: 0x86 gives 6, and 6 × 960 = 5,760.
  const Case cases[] = {
      {{0xFC}, 960},             // CELT 20 ms, one frame
      {{0x78}, 960},             // hybrid 20 ms
      {{0x0B, 0x03}, 2880},      // SILK 20 ms, code 3, three frames
      {{0x80}, 120},             // CELT 2.5 ms
      {{0x09, 0, 0}, 1920},      // SILK 20 ms, code 1: two frames
      {{0x1A, 1}, 5760},         // SILK 60 ms, code 2: two frames, the longest packet
      {{0xFF, 0x86}, 5760},      // CELT 20 ms, code 3, six frames, variable sizes
  };
  for (const auto& c : cases) EXPECT_EQ(Decoder::opusFrames(c.packet, 0), c.frames) << int(c.packet[0]);

  // Three 60 ms frames are 3 × 2,880 = 8,640, over the 5,760 (120 ms) a packet may last. The
  // second argument is the packet's index, which comes back in the error.
  expectError([] { Decoder::opusFrames(Bytes{0x1B, 0x03}, 4); }, Error(K::opusPacketDurationTooLong, 4, 8640));
  // Code 3 without its count byte.
  expectError([] { Decoder::opusFrames(Bytes{0x03}, 2); }, Error(K::malformedOpusPacket, 2));
  // The count byte is there, but its low six bits are 0, and a packet of no frames is malformed.
  expectError([] { Decoder::opusFrames(Bytes{0x03, 0x40}, 1); }, Error(K::malformedOpusPacket, 1));
  expectError([] { Decoder::opusFrames(Bytes{}, 7); }, Error(K::emptyPacket, 7));
}

TEST(CompressedAudioPreparation, OpusTrimsThePreSkipLessTheFramesThePlatformWithholds) {
  const auto decode = prepared(test::opusTrack(312), test::opusPackets(5));
  EXPECT_EQ(decode.codec, CoreAudioCompressedAudioCodec::opus);
  EXPECT_EQ(decode.formatID, Decoder::opusFormatID);
  EXPECT_EQ(decode.sampleRate, 48000u);
  EXPECT_EQ(decode.channels, 2);
  EXPECT_EQ(decode.maximumDecodedFrames, 4800);
  // 4,800 less the 120 frames the platform decoder keeps back. Those 120 also count towards the
  // pre-skip, so the trim below is 312 - 120 = 192.
  EXPECT_EQ(decode.expectedDecodedFrames, 4680);
  EXPECT_EQ(decode.leadingTrimFrames, 192);
  EXPECT_EQ(decode.trailingTrimFrames, 0);
  EXPECT_EQ(decode.linearGain, 1.0f);
  EXPECT_FALSE(decode.cookie);
  ASSERT_EQ(decode.packets.size(), 5u);
  EXPECT_EQ(decode.packets[0].frames, 960u);
  EXPECT_EQ(decode.packets[0].byteCount, 4u);

  // 1536 / 256 = 6 dB, turned into a linear factor.
  EXPECT_NEAR(prepared(test::opusTrack(312, 2, 1536), test::opusPackets(5)).linearGain, std::pow(10.0, 6.0 / 20.0), 1e-6);

  auto one = test::opusPackets(1);
  one[0].data = {0x80};  // 120 frames: all withheld by the platform decoder
  expectError([&] { prepared(test::opusTrack(), one); }, Error(K::noDecodedAudio));
  // A pre-skip under 120 would need a trim of 100 - 120 = -20 frames, so the track is refused
  // outright.
  expectError([] { Decoder::prepareTrack(test::opusTrack(100)); }, Error::unsupportedOpusPreSkip(100));
}

TEST(CompressedAudioPreparation, DiscardPaddingOnlyAtTheEndsAndWithinItsBound) {
  struct Case {
    const char* name;
    std::size_t packet;  // 0 first, 4 last of five
    std::int64_t valueNs;
    std::int64_t leading, trailing;
  };
  // Nanoseconds become frames at 48 kHz, rounded to the nearest: 6.5 ms is 312, 10,417 ns is
  // 0.500016 and gives 1, 10,416 ns is 0.499968 and gives 0. The leading padding adds to the 192
  // frames of pre-skip still to trim.
  const Case accepted[] = {
      {"leading 6.5 ms", 0, -6'500'000, 192 + 312, 0},
      {"trailing half a frame rounds up", 4, 10'417, 192, 1},
      {"trailing under half a frame", 4, 10'416, 192, 0},
      {"zero anywhere", 2, 0, 192, 0},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.name);
    auto packets = test::opusPackets(5);
    packets[c.packet].discardPaddingNs = c.valueNs;
    const auto decode = prepared(test::opusTrack(), packets);
    EXPECT_EQ(decode.leadingTrimFrames, c.leading);
    EXPECT_EQ(decode.trailingTrimFrames, c.trailing);
  }
  const auto refused = [](std::size_t at, std::int64_t value, const Error& expected) {
    auto packets = test::opusPackets(5);
    packets[at].discardPaddingNs = value;
    expectError([&] { prepared(test::opusTrack(), packets); }, expected);
  };
  // The sign ties padding to an end: negative belongs on the first packet, positive on the last.
  // These three break that in the middle, at the end and at the start.
  refused(2, 2'000'000, Error(K::misplacedDiscardPadding, 2, 2'000'000));
  refused(4, -1'000'000, Error(K::misplacedDiscardPadding, 4, -1'000'000));
  refused(0, 1'000'000, Error(K::misplacedDiscardPadding, 0, 1'000'000));
  // 125 ms is 6,000 frames, more than the longest Opus packet, 5,760.
  refused(0, -125'000'000, Error::excessiveDiscardPadding(6000, 5760));
  // Trims that leave nothing: 4,680 decoded, 192 + 4,488 removed.
  auto packets = test::opusPackets(5);
  packets[0].discardPaddingNs = -93'500'000;  // 4,488 frames, within the 5,760 bound
  // The trims equal the decoded length exactly, and that is already refused: at least one frame
  // must remain.
  expectError([&] { prepared(test::opusTrack(), packets); }, Error(K::trimExceedsDecodedAudio, 4680, 192 + 4488, 0));
}

TEST(CompressedAudioPreparation, VorbisBoundsTheDecodeByItsLongBlocks) {
  const auto packets = test::vorbisPackets(VorbisContainerTimingConvention::mkvToolNix);
  std::vector<MatroskaPacket> ten(packets.begin(), packets.begin() + 10);
  const auto decode = prepared(test::vorbisTrack(), ten);
  EXPECT_EQ(decode.codec, CoreAudioCompressedAudioCodec::vorbis);
  EXPECT_EQ(decode.formatID, Decoder::vorbisFormatID);
  EXPECT_EQ(decode.sampleRate, 44100u);
  // Each packet is counted as a full long block, 10 × 2,048. It is a ceiling only, and the exact
  // count is left unset, since short blocks yield fewer frames.
  EXPECT_EQ(decode.maximumDecodedFrames, 20480);
  EXPECT_FALSE(decode.expectedDecodedFrames);
  EXPECT_EQ(decode.cookie, test::realVorbisSource().headers.xiphLacedCodecPrivate());
  EXPECT_EQ(decode.leadingTrimFrames, 0);

  auto delayed = test::vorbisTrack();
  // Unlike the Opus pre-skip, a Vorbis delay is trimmed whole, with no withheld frames taken off.
  delayed.codecDelayNs = 10'000'000;  // 441 frames
  ten.back().discardPaddingNs = 1'000'000;  // 44.1 → 44 frames
  const auto trimmed = prepared(delayed, ten);
  EXPECT_EQ(trimmed.leadingTrimFrames, 441);
  EXPECT_EQ(trimmed.trailingTrimFrames, 44);
  ten.back().discardPaddingNs = 50'000'000;  // 2,205 frames: more than one long block
  expectError([&] { prepared(delayed, ten); }, Error::excessiveDiscardPadding(2205, 2048));
}

TEST(CompressedAudioPreparation, TrackCheckInOrder) {
  const auto with = [](auto change) {
    auto track = test::opusTrack();
    change(track);
    return track;
  };
  struct Case {
    const char* name;
    MatroskaTrack track;
    Error expected;
  };
  // Some cases carry two faults to fix the order of the checks: the video track also lacks audio
  // settings, and the three-channel one its codec private data. Empty private data counts as
  // missing, and the huge one is a single byte over the limit. A pre-skip of 312 frames is
  // 6,500,000 ns, which the stated delay of 1 contradicts.
  const Case cases[] = {
      {"video", with([](MatroskaTrack& t) { t.type = MatroskaTrackType::video; t.audio.reset(); }), Error(K::invalidTrackType)},
      {"no audio settings", with([](MatroskaTrack& t) { t.audio.reset(); }), Error(K::missingAudioMetadata)},
      {"three channels", with([](MatroskaTrack& t) { t.audio->channels = 3; t.codecPrivate.reset(); }),
       Error(K::unsupportedChannelCount, 3)},
      {"no codec private", with([](MatroskaTrack& t) { t.codecPrivate = Bytes{}; }), Error(K::missingCodecPrivate)},
      {"huge codec private", with([](MatroskaTrack& t) { t.codecPrivate = Bytes(16'777'217, 0); }),
       Error(K::codecPrivateByteLimitExceeded, 16'777'216)},
      {"other codec", with([](MatroskaTrack& t) { t.codecID = "A_FLAC"; }), Error::unsupportedCodec("A_FLAC")},
      {"delay disagrees with pre-skip", with([](MatroskaTrack& t) { t.codecDelayNs = 1; }),
       Error::invalidCodecPrivate(MatroskaAudioCodecPrivateError(MatroskaAudioCodecPrivateError::Kind::codecDelayMismatch,
                                                                 0, 0, 0, 6'500'000, 1))},
      {"half-hertz Vorbis", [] { auto t = test::vorbisTrack(); t.audio->samplingFrequency = 44100.5; return t; }(),
       Error::invalidSamplingFrequency(44100.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectError([&] { Decoder::prepareTrack(c.track); }, c.expected);
  }
  EXPECT_EQ(Decoder::prepareTrack(test::vorbisTrack()).vorbis->secondBlockSize, 2048);
}

TEST(CompressedAudioPreparation, TimecodesMayRepeatButNotGoBack) {
  auto packets = test::opusPackets(4);
  const std::int64_t passing[] = {0, 20, 20, 40};
  for (std::size_t i = 0; i < 4; ++i) packets[i].timecode = passing[i];
  EXPECT_NO_THROW(prepared(test::opusTrack(), packets));
  // One tick below its predecessor is enough; the error names the earlier timecode, then the
  // offending one. The last packet still rises, from 19 to 39, so there is only one step back.
  packets[2].timecode = 19;
  packets[3].timecode = 39;
  expectError([&] { prepared(test::opusTrack(), packets); }, Error(K::nonMonotonicTimecode, 20, 19));
}

TEST(CompressedAudioPreparation, PacketBudgets) {
  using Sizes = std::vector<std::int64_t>;
  // Count, largest packet and sum all sit exactly on their limits, which are inclusive; the sum is
  // returned.
  EXPECT_EQ(Decoder::checkedCompressedPacketBudgets(Sizes{3, 4, 5}, 3, 5, 12), 12);
  struct Case {
    const char* name;
    Sizes sizes;
    std::int64_t count, packet, total;
    Error expected;
  };
  // A negative size is reported as an overflow, not as an empty packet. In the sum case each
  // packet fits, and the third takes the total to 11 against 10.
  const Case cases[] = {
      {"too many", {1, 1, 1}, 2, 5, 10, Error(K::compressedPacketCountLimitExceeded, 2)},
      {"empty list", {}, 2, 5, 10, Error(K::noDecodedAudio)},
      {"empty packet", {1, 0}, 2, 5, 10, Error(K::emptyPacket, 1)},
      {"negative size", {1, -1}, 2, 5, 10, Error(K::outputBoundOverflow)},
      {"packet too big", {1, 6}, 2, 5, 10, Error(K::compressedPacketByteLimitExceeded, 1, 5)},
      {"sum too big", {5, 5, 1}, 3, 5, 10, Error(K::compressedInputByteLimitExceeded, 10)},
      {"negative limit", {1}, -1, 5, 10, Error(K::compressedPacketCountLimitExceeded, -1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectError([&] { Decoder::checkedCompressedPacketBudgets(c.sizes, c.count, c.packet, c.total); }, c.expected);
  }
  // The plain byte sum accepts an empty list, which the full budget check above refuses.
  EXPECT_EQ(Decoder::checkedCompressedInputByteCount(Sizes{}, 0), 0);
  expectError([] { Decoder::checkedCompressedInputByteCount(Sizes{4, 4}, 7); }, Error(K::compressedInputByteLimitExceeded, 7));
  expectError([] { Decoder::checkedCompressedInputByteCount(Sizes{-4}, 7); }, Error(K::outputBoundOverflow));
  EXPECT_EQ(Decoder::checkedCodecPrivateByteCount(19, 19), 19u);
  expectError([] { Decoder::checkedCodecPrivateByteCount(20, 19); }, Error(K::codecPrivateByteLimitExceeded, 19));
  expectError([] { Decoder::checkedCodecPrivateByteCount(-1, 19); }, Error(K::outputBoundOverflow));
  // 2^32 is within the limit passed in, yet one more than a 32-bit size can hold, so it has an
  // error of its own.
  expectError([] { Decoder::checkedCodecPrivateByteCount(std::int64_t{1} << 32, std::int64_t{1} << 40); },
              Error(K::codecPrivateTooLarge, std::int64_t{1} << 32));

  // The track's own packets are counted, others skipped; an empty one is refused by its position.
  auto packets = test::opusPackets(3);
  // A packet of track 1 with no data goes in front; checking track 2 must neither refuse it nor
  // count it.
  packets.insert(packets.begin(), MatroskaPacket{1, 0, true, {}, {}, false, {}});
  EXPECT_NO_THROW(Decoder::validateCompressedInputBudgets(packets, 2));
  // Index 3 in the list is the third packet of track 2, so the error says 2.
  packets[3].data.clear();
  expectError([&] { Decoder::validateCompressedInputBudgets(packets, 2); }, Error(K::emptyPacket, 2));
  expectError([&] { Decoder::validateCompressedInputBudgets(packets, 9); }, Error(K::noDecodedAudio));
}

}  // namespace
}  // namespace tamrin
