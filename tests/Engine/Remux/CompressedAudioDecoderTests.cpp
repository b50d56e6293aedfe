#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>

#include "Engine/Remux/CompressedAudioFixtures.h"
#include "Engine/Remux/CoreAudioCompressedAudioDecoder.h"

namespace tamrin {
namespace {

using Error = CoreAudioCompressedAudioDecoderError;
using K = Error::Kind;
namespace Decoder = CoreAudioCompressedAudioDecoder;

// An exception of another type is not caught here; it leaves the helper and fails the test under
// its own message.
void expectError(const std::function<void()>& f, const Error& expected) {
  try {
    f();
    ADD_FAILURE() << "accepted, expected " << expected.what();
  } catch (const Error& error) {
    EXPECT_EQ(error, expected) << error.what() << ", expected " << expected.what();
  }
}

// A converter that keeps the platform's accounting: each packet yields the frames its
// description states, less the first `withheld` of the stream. Frame f carries the value f on
// channel 0 and -f on channel 1, so every trim shows in the samples.
struct FakeBehaviour {
  // Counted in frames from the stream start: with 120, five packets of 960 frames give 4,800 - 120
  // = 4,680.
  std::int64_t withheld = 120;
  std::int64_t framesAtEnd = 0;  // added (or, negative, removed) when the input ends
  // Negative means no early stop. With 4, the converter reports its end without asking for the
  // fifth packet.
  std::int64_t stopAfterPackets = -1;
  std::int32_t listStatus = 0;
  std::int64_t decoderCount = 1;
  std::int32_t createStatus = 0;
  std::int32_t cookieStatus = 0;
  // Calls count from 1, so the default -1 matches none.
  std::int32_t failOnCall = -1;
  int* alive = nullptr;  // converters not yet disposed
  std::vector<std::uint8_t>* cookieSeen = nullptr;
};

// Frames pulled beyond one request stay queued for the next, as packets and output blocks do not
// line up.
class FakeConverter final : public Decoder::CompressedAudioConverter {
 public:
  // The behaviour is copied but its pointers are shared, so the counters they point to must
  // outlive the converter.
  FakeConverter(const FakeBehaviour& b, std::uint32_t channels) : b_(b), channels_(channels) {
    if (b_.alive) ++*b_.alive;
  }
  ~FakeConverter() override {
    if (b_.alive) --*b_.alive;
  }
  std::int32_t setDecompressionMagicCookie(std::span<const std::uint8_t> cookie) override {
    if (b_.cookieSeen) b_.cookieSeen->assign(cookie.begin(), cookie.end());
    return b_.cookieStatus;
  }
  // `frames` holds the request on entry and the frames delivered on return. Whole packets are
  // pulled until the queue covers the request: for 4,096 frames, four 960-frame packets leave
  // 3,720 after the withheld 120, so a fifth is pulled, 4,096 go out and 584 wait for the next
  // call.
  std::int32_t fillComplexBuffer(const Decoder::CompressedAudioInputProc& input, std::uint32_t& frames,
                                 std::span<float> output) override {
    if (++calls_ == b_.failOnCall) return -1234;
    while (queued_.size() < frames && !ended_) {
      if (b_.stopAfterPackets >= 0 && pulled_ == b_.stopAfterPackets) {
        ended_ = true;
        break;
      }
      std::uint32_t count = 1;
      Decoder::CompressedAudioInputBuffer buffer;
      const Decoder::CompressedAudioPacketDescription* description = nullptr;
      EXPECT_EQ(input(count, buffer, &description), 0);
      // A count of zero with status 0 is the end of input. `ended_` latches it, so later calls
      // only drain the queue and do not ask again.
      if (count == 0) {
        ended_ = true;
        // Drops the newest frames. The queue must still hold that many, or the unsigned
        // subtraction would wrap.
        if (b_.framesAtEnd < 0) queued_.resize(queued_.size() - static_cast<std::size_t>(-b_.framesAtEnd));
        for (std::int64_t i = 0; i < b_.framesAtEnd; ++i) produce();
        break;
      }
      ++pulled_;
      EXPECT_EQ(buffer.channels, channels_);
      EXPECT_EQ(description->dataByteSize, buffer.byteSize);
      // Opus packets state their frame count; where the description gives 0, as a Vorbis one may,
      // the fake settles on 1,024.
      const std::uint32_t packetFrames = description->variableFramesInPacket ? description->variableFramesInPacket : 1024;
      for (std::uint32_t i = 0; i < packetFrames; ++i) produce();
    }
    // Falls short of the request only once the input has ended.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(frames, queued_.size()));
    for (std::uint32_t i = 0; i < n; ++i) {
      output[i * channels_] = queued_.front();
      if (channels_ == 2) output[i * channels_ + 1] = -queued_.front();
      queued_.pop_front();
    }
    frames = n;
    return 0;
  }

 private:
  void produce() {
    // The number advances for withheld frames too, so the first frame queued is 120, not 0. A
    // float holds whole numbers this small exactly, which lets the tests compare with equality.
    const auto f = static_cast<float>(next_++);
    if (f >= static_cast<float>(b_.withheld)) queued_.push_back(f);
  }
  FakeBehaviour b_;
  std::uint32_t channels_;
  std::deque<float> queued_;
  std::int64_t next_ = 0, pulled_ = 0;
  int calls_ = 0;
  bool ended_ = false;
};

// The hooks capture the behaviour by value, so they may outlive the argument, though not the
// counters it points to.
Decoder::CompressedAudioPlatform fakePlatform(const FakeBehaviour& b) {
  return {[b](std::uint32_t) { return Decoder::CompressedAudioPlatform::DecoderList{b.listStatus, b.decoderCount}; },
          [b](const Decoder::CompressedAudioStreamDescription& input, const Decoder::CompressedAudioStreamDescription& output,
              bool, std::unique_ptr<Decoder::CompressedAudioConverter>& converter) {
            EXPECT_EQ(output.mFormatID, 0x6C70636Du);
            EXPECT_EQ(output.mFormatFlags, 9u);
            // Four bytes per channel, interleaved: 8 for stereo.
            EXPECT_EQ(output.mBytesPerFrame, 4 * input.mChannelsPerFrame);
            EXPECT_EQ(output.mSampleRate, input.mSampleRate);
            // A failed creation leaves `converter` unset, so the `alive` count never moves.
            if (b.createStatus != 0) return b.createStatus;
            converter = std::make_unique<FakeConverter>(b, input.mChannelsPerFrame);
            return 0;
          }};
}

// Samples are interleaved, so their number is frames times channels; `blocks` counts calls to the
// consumer.
struct Decoded {
  CoreAudioCompressedAudioDecodeStats stats;
  std::vector<float> samples;
  int blocks = 0;
};

// `expected` is the presentation length in frames, which decode checks against what it really
// emits. If decode throws, the samples gathered so far are lost with `out`.
Decoded decodeWith(const FakeBehaviour& b, const MatroskaTrack& track, const std::vector<MatroskaPacket>& packets,
                   std::int64_t expected) {
  Decoded out;
  const auto platform = fakePlatform(b);
  out.stats = Decoder::decode(track, packets, {CoreAudioCompressedAudioBoundary::codecStreamStart, expected},
                              [&](const std::vector<float>& block) {
                                out.samples.insert(out.samples.end(), block.begin(), block.end());
                                ++out.blocks;
                                return true;
                              },
                              platform);
  return out;
}

TEST(CompressedAudioDecoder, OpusEmitsTheDecodedFramesAfterThePreSkip) {
  const auto d = decodeWith({}, test::opusTrack(312), test::opusPackets(5), 4488);
  // 5 × 960 = 4,800 frames, less 120 withheld, is 4,680 decoded. The pre-skip of 312 includes
  // those 120, so 192 are left to trim and 4,488 are presented.
  const CoreAudioCompressedAudioDecodeStats expected{CoreAudioCompressedAudioCodec::opus, 48000, 2, 5, 5, 4680, 192, 0, 4488};
  EXPECT_EQ(d.stats, expected);
  ASSERT_EQ(d.samples.size(), 2u * 4488);
  EXPECT_EQ(d.samples[0], 312.0f) << "120 withheld by the decoder, 192 trimmed";
  EXPECT_EQ(d.samples[1], -312.0f);
  // The last sample is channel 1 of frame 4,799, hence the minus sign.
  EXPECT_EQ(d.samples.back(), -4799.0f);
  EXPECT_EQ(d.blocks, 2) << "one block per converter call of 4,096 frames";
}

TEST(CompressedAudioDecoder, TrimsReachAcrossConverterCalls) {
  // 192 + 4,800 leading frames: more than the first call's 4,096, so output starts in the second.
  auto packets = test::opusPackets(10);
  // A negative padding on the first packet trims from the start: 100 ms at 48 kHz is 4,800 frames.
  packets.front().discardPaddingNs = -100'000'000;
  packets.back().discardPaddingNs = 2'083'333;  // 100 frames
  const auto d = decodeWith({}, test::opusTrack(312), packets, 9480 - 4992 - 100);
  EXPECT_EQ(d.stats.leadingTrimFrames, 4992);
  EXPECT_EQ(d.stats.trailingTrimFrames, 100);
  ASSERT_EQ(d.samples.size(), 2u * 4388);
  EXPECT_EQ(d.samples.front(), 120.0f + 4992.0f);
  // The second sample from the end is channel 0 of the last frame kept, 9,499.
  EXPECT_EQ(d.samples[d.samples.size() - 2], 9599.0f - 100.0f) << "the last 100 frames never reach the consumer";
}

TEST(CompressedAudioDecoder, OutputGainScalesEverySample) {
  // The header gain is in 1/256 dB, so 1536 is 6 dB, a factor of about 1.995. With one channel,
  // the sample index equals the frame index.
  const auto d = decodeWith({}, test::opusTrack(312, 1, 1536), test::opusPackets(5), 4488);
  ASSERT_EQ(d.samples.size(), 4488u);
  const float gain = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
  EXPECT_NEAR(gain, 1.995f, 0.001f);
  EXPECT_EQ(d.samples[0], 312.0f * gain);
  EXPECT_EQ(d.samples[100], 412.0f * gain);
}

TEST(CompressedAudioDecoder, EveryCountMustAgree) {
  const auto track = test::opusTrack(312);
  const auto five = test::opusPackets(5);
  const auto with = [](auto change) {
    FakeBehaviour b;
    change(b);
    return b;
  };
  struct Case {
    const char* name;
    FakeBehaviour behaviour;
    std::int64_t expected;
    Error error;
  };
  // Five packets hold 4,800 frames and should decode to 4,680. One extra frame with nothing
  // withheld makes 4,801, past the ceiling. With no decoder listed, the error still carries
  // creation status 7, so creation is tried anyway; with an unreadable list, the count is reported
  // as 0 although the fake answers 1.
  const Case cases[] = {
      {"one frame short", with([](FakeBehaviour& b) { b.framesAtEnd = -1; }), 4488,
       Error(K::opusDecoderFrameCountMismatch, 4680, 4679)},
      {"contract disagrees", {}, 4400, Error(K::presentationFrameCountMismatch, 4400, 4488)},
      {"more than the packets hold", with([](FakeBehaviour& b) { b.withheld = 0; b.framesAtEnd = 1; }), 4488,
       Error(K::outputFrameLimitExceeded, 4800)},
      {"stops before the last packet", with([](FakeBehaviour& b) { b.stopAfterPackets = 4; }), 4488,
       Error(K::prematureEndOfStream, 4, 5)},
      {"conversion fails", with([](FakeBehaviour& b) { b.failOnCall = 2; }), 4488, Error(K::converterFailed, -1234)},
      {"no decoder listed", with([](FakeBehaviour& b) { b.decoderCount = 0; b.createStatus = 7; }), 4488,
       Error::codecUnavailable({Decoder::opusFormatID, 0, 0, 7})},
      {"list unreadable", with([](FakeBehaviour& b) { b.listStatus = -3; }), 4488,
       Error::codecUnavailable({Decoder::opusFormatID, -3, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int alive = 0;
    // The case table is const, so each run works on a copy with its own counter.
    FakeBehaviour b = c.behaviour;
    b.alive = &alive;
    expectError([&] { decodeWith(b, track, five, c.expected); }, c.error);
    EXPECT_EQ(alive, 0) << "the converter is disposed on every way out";
  }
}

TEST(CompressedAudioDecoder, RefusesBeforeDecodingAndWhenTheConsumerStops) {
  auto video = test::opusTrack();
  video.type = MatroskaTrackType::video;
  const auto packets = test::opusPackets(5);
  const auto platform = fakePlatform({});
  const auto accept = [](const std::vector<float>&) { return true; };
  // The track is also of the wrong type, yet the boundary error comes out: the boundary is checked
  // before the track.
  expectError([&] { Decoder::decode(video, packets, {CoreAudioCompressedAudioBoundary::seekOrDiscontinuity, 4488}, accept, platform); },
              Error::seekOrDiscontinuityRequiresPreroll(80'000'000));
  // With no pre-roll stated, the error reports 0.
  video.seekPreRollNs.reset();
  expectError([&] { Decoder::decode(video, packets, {CoreAudioCompressedAudioBoundary::seekOrDiscontinuity, 4488}, accept, platform); },
              Error::seekOrDiscontinuityRequiresPreroll(0));
  expectError([&] { Decoder::decode(test::opusTrack(), packets, {CoreAudioCompressedAudioBoundary::codecStreamStart, 0}, accept, platform); },
              Error(K::invalidExpectedPresentationFrames, 0));

  int alive = 0;
  FakeBehaviour b;
  b.alive = &alive;
  const auto counting = fakePlatform(b);
  int blocks = 0;
  expectError([&] {
    Decoder::decode(test::opusTrack(), packets, {CoreAudioCompressedAudioBoundary::codecStreamStart, 4488},
                    [&](const std::vector<float>&) { return ++blocks > 1; }, counting);
  }, Error(K::consumerRejectedPCM));
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(alive, 0);
}

TEST(CompressedAudioDecoder, VorbisHandsItsHeadersToTheConverter) {
  const auto packets = test::vorbisPackets(VorbisContainerTimingConvention::mkvToolNix);
  const std::vector<MatroskaPacket> ten(packets.begin(), packets.begin() + 10);
  std::vector<std::uint8_t> cookie;
  FakeBehaviour b;
  b.withheld = 0;
  b.cookieSeen = &cookie;
  // The fake yields 1,024 frames per packet whatever the real block sizes. That passes because
  // preparation predicts no exact count for Vorbis, only a ceiling of 2,048 frames per packet.
  const auto d = decodeWith(b, test::vorbisTrack(), ten, 10 * 1024);
  EXPECT_EQ(cookie, test::realVorbisSource().headers.xiphLacedCodecPrivate());
  EXPECT_EQ(d.stats.decodedFrames, 10 * 1024);
  EXPECT_EQ(d.stats.sampleRate, 44100u);
  // The converter's refusal must reach the error with its status unchanged.
  b.cookieStatus = 0x21636B69;
  expectError([&] { decodeWith(b, test::vorbisTrack(), ten, 10 * 1024); }, Error(K::cookieRejected, 0x21636B69));
}

TEST(CompressedAudioDecoder, CapabilityOfImpossibleShapesAsksNoPlatform) {
  int asked = 0;
  Decoder::CompressedAudioPlatform counting = fakePlatform({});
  // Only the list query is counted; creation still goes to the fake.
  counting.decoderList = [&](std::uint32_t) { ++asked; return Decoder::CompressedAudioPlatform::DecoderList{0, 1}; };
  for (const auto& [rate, channels] : {std::pair{0u, 2}, std::pair{48000u, 3}, std::pair{48000u, 0}}) {
    const auto c = Decoder::capability(CoreAudioCompressedAudioCodec::opus, rate, channels, counting);
    // A zero rate or a channel count outside 1 to 2 gets fixed statuses in place of platform
    // answers.
    EXPECT_EQ(c, (CoreAudioCompressedAudioCapability{Decoder::opusFormatID, -50, 0, -50}));
    EXPECT_FALSE(c.isAvailable());
  }
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(Decoder::capability(CoreAudioCompressedAudioCodec::vorbis, 44100, 2, counting).isAvailable());
  EXPECT_EQ(asked, 1);

  // The system's own decoders.
  for (const auto codec : {CoreAudioCompressedAudioCodec::opus, CoreAudioCompressedAudioCodec::vorbis}) {
    // Leaving out the platform argument selects the real one, so these results depend on the
    // machine running the test.
    const auto c = Decoder::capability(codec, 48000, 2);
    EXPECT_TRUE(c.isAvailable()) << rawValue(codec);
    EXPECT_GE(c.decoderCount, 1);
  }
  EXPECT_EQ(Decoder::capability(0x666C6163u, 48000, 2).decoderCount, 0) << "no FLAC decoder on this route";
}

}  // namespace
}  // namespace tamrin
