/*
 * Runs the route planner on small tracks and packet lists built in memory, and checks either the
 * plan or the exact error it throws. Rejection cases take fixtures that would plan successfully,
 * alter them, and compare the kind and the numbers of the error, so a refusal for the wrong reason
 * fails too. Opus expectations follow from packets of 20 ms, or 960 frames, less the pre-skip.
 * Vorbis expectations follow from summing what each packet of a real stream contributes. Ticks
 * last 1 ms unless a test passes another length.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Engine/Remux/CompressedAudioFixtures.h"
#include "Engine/Remux/CoreAudioAACEncoder.h"
#include "Engine/Remux/CoreAudioCompressedAudioRoute.h"

namespace tamrin {
namespace {

using Error = CoreAudioCompressedAudioRouteError;
using K = Error::Kind;
using Convention = VorbisContainerTimingConvention;
namespace Route = CoreAudioCompressedAudioRoute;

// Catches only the route's own error type. An exception of another type leaves this helper and
// fails the test there, which is why checks on the decoder's or encoder's errors are written out
// separately. A call that does not throw is recorded as a failure, but the test goes on to its
// later checks.
void expectError(const std::function<void()>& f, const Error& expected) {
  try {
    f();
    ADD_FAILURE() << "accepted, expected " << expected.what();
  } catch (const Error& error) {
    EXPECT_EQ(error, expected) << error.what() << ", expected " << expected.what();
  }
}

MatroskaFile fileWithTick(std::uint64_t tickNs = 1'000'000) {
  MatroskaFile f;
  f.docType = "webm";
  f.timecodeScaleNs = tickNs;
  return f;
}

// Gives the tests a short call that varies only what the planner takes from the track, the packets
// and the tick length.
CoreAudioCompressedAudioRoutePlan plan(const MatroskaTrack& track, const std::vector<MatroskaPacket>& packets,
                                       std::uint64_t tickNs = 1'000'000) {
  return Route::plan(fileWithTick(tickNs), track, packets);
}

TEST(CompressedAudioRoute, WebMOpusPresentsItsFramesLessThePreSkip) {
  auto packets = test::opusPackets(5);
  // The video packet has timecode 15 but stands after the Opus packet at 20. If the planner
  // counted it as audio, the timecodes would no longer rise and the plan would be refused.
  packets.insert(packets.begin() + 2, MatroskaPacket{1, 15, true, {}, {}, false, {0x65, 0x88}});  // video
  const auto p = plan(test::opusTrack(312), packets);
  EXPECT_EQ(p.codec, CoreAudioCompressedAudioCodec::opus);
  EXPECT_EQ(p.sampleRate, 48000u);
  EXPECT_EQ(p.channels, 2);
  EXPECT_EQ(p.packets.size(), 5u) << "the track's own packets only";
  // 5 packets x 960 frames = 4800, less the pre-skip of 312, leaves 4488.
  EXPECT_EQ(p.contract, (CoreAudioCompressedAudioSegmentContract{CoreAudioCompressedAudioBoundary::codecStreamStart, 4488}));
  EXPECT_EQ(p.firstPresentationTimecode, 0);
  EXPECT_EQ(p.codecTimestampDelayNanoseconds, 6'500'000u);

  // BlockDurations, where given, must agree with the packets' own durations.
  auto declared = test::opusPackets(5);
  for (auto& packet : declared) packet.durationTicks = 20;
  EXPECT_EQ(plan(test::opusTrack(312), declared).contract.expectedPresentationFrames, 4488);
  // The last packet has no successor to compare with, so its declared 21 ms is held against the 20
  // ms its own data gives. The error names packet 4 and reports both in nanoseconds.
  declared.back().durationTicks = 21;
  expectError([&] { plan(test::opusTrack(312), declared); },
              Error::withUnsigned(K::packetDurationDiscontinuity, 4, 20'000'000, 21'000'000));
  // Packet 1 starts at 20 and now claims 19 ticks, so it would end at 39 while packet 2 starts at
  // 40. The last packet still claims 21, so this also fixes which of the two faults is reported.
  declared[1].durationTicks = 19;
  expectError([&] { plan(test::opusTrack(312), declared); }, Error(K::declaredDurationDiscontinuity, 1, 39, 40));

  // A trailing DiscardPadding is the end trim; pre-skip plus padding must leave a frame.
  auto padded = test::opusPackets(5);
  padded.back().discardPaddingNs = 10'000'000;
  // 10 ms of padding at 48 kHz is 480 frames, taken off the end on top of the pre-skip at the
  // front.
  EXPECT_EQ(plan(test::opusTrack(312), padded).contract.expectedPresentationFrames, 4488 - 480);
  // One nanosecond more than the 20 ms the last packet lasts: padding may not reach back beyond
  // its own packet.
  padded.back().discardPaddingNs = 20'000'001;
  expectError([&] { plan(test::opusTrack(312), padded); }, Error(K::misplacedDiscardPadding, 4, 20'000'001));
  auto all = test::opusPackets(1);
  all[0].discardPaddingNs = 1'250'000;  // 60 frames, with a pre-skip of 900: all 960 gone
  expectError([&] { plan(test::opusTrack(900), all); }, Error(K::trimExceedsDeclaredSpan));
}

TEST(CompressedAudioRoute, OpusTimingMustAgreeWithThePackets) {
  // Builds five fresh packets and overwrites only the timecodes listed, so the packet data still
  // says 20 ms each.
  const auto shifted = [](std::initializer_list<std::pair<std::size_t, std::int64_t>> timecodes) {
    auto packets = test::opusPackets(5);
    for (const auto& [index, timecode] : timecodes) packets[index].timecode = timecode;
    return packets;
  };
  // Muxers round the first packet's start: one tick of slack between the first two only.
  const auto firstGap = plan(test::opusTrack(), shifted({{1, 21}, {2, 41}, {3, 61}, {4, 81}}));
  // The frame count comes from the packets, not from the timecodes, so the extra tick in the first
  // gap adds no audio.
  EXPECT_EQ(firstGap.contract.expectedPresentationFrames, 4488);
  // Here the second gap is 21 ticks as well (21 to 42). The slack is used only for the gap after
  // packet 0, so packet 1 is reported with 20 ms expected and 21 ms found.
  expectError([&] { plan(test::opusTrack(), shifted({{1, 21}, {2, 42}, {3, 62}, {4, 82}})); },
              Error::withUnsigned(K::packetDurationDiscontinuity, 1, 20'000'000, 21'000'000));
  // The timecodes are the ones accepted above, so only the packet's contents can cause the
  // refusal.
  auto unframed = shifted({{1, 21}, {2, 41}, {3, 61}, {4, 81}});
  // Of the 1,278 bytes the first describes the packet, which leaves 1,277 for the single frame;
  // Opus allows at most 1,275.
  unframed[0].data.assign(1278, 0x5A);  // one frame of 1,277 bytes: longer than a frame may be
  unframed[0].data[0] = 0xFC;
  expectError([&] { plan(test::opusTrack(), unframed); }, Error(K::invalidOpusPacket, 0));

  // One rejection: `change` damages a valid track or its packets in place, and `expected` is the
  // full error, numbers included.
  struct Case {
    const char* name;
    std::function<void(MatroskaTrack&, std::vector<MatroskaPacket>&)> change;
    Error expected;
  };
  // The numbers in the errors follow from packets at 0, 20, 40, 60 and 80. For the gap, packet 4
  // moves from 80 to 100, so packet 3 at 60 appears to last 40 ms instead of 20. For the repeated
  // timecode, packet 2 moves from 40 to 20 and collides with packet 1.
  const Case cases[] = {
      {"output rate", [](MatroskaTrack& t, auto&) { t.audio->outputSamplingFrequency = 24000.0; },
       Error::unsupportedOutputSamplingFrequency(48000.0, 24000.0)},
      {"track offset", [](MatroskaTrack& t, auto&) { t.trackOffsetNs = 5; }, Error(K::unsupportedTrackOffset, 5)},
      {"timestamp scale", [](MatroskaTrack& t, auto&) { t.trackTimestampScale = 0.5; },
       Error::unsupportedTrackTimestampScale(0.5)},
      {"leading padding", [](auto&, std::vector<MatroskaPacket>& p) { p[0].discardPaddingNs = -1'000'000; },
       Error(K::leadingDiscardPaddingUnsupported, 0, -1'000'000)},
      {"padding mid-stream", [](auto&, std::vector<MatroskaPacket>& p) { p[2].discardPaddingNs = 1'000'000; },
       Error(K::misplacedDiscardPadding, 2, 1'000'000)},
      {"repeated timecode", [](auto&, std::vector<MatroskaPacket>& p) { p[2].timecode = 20; },
       Error(K::nonIncreasingTimecode, 20, 20)},
      {"codec state", [](auto&, std::vector<MatroskaPacket>& p) { p[3].hasCodecState = true; },
       Error(K::codecStateChange, 3)},
      {"gap", [](auto&, std::vector<MatroskaPacket>& p) { p[4].timecode = 100; },
       Error::withUnsigned(K::packetDurationDiscontinuity, 3, 20'000'000, 40'000'000)},
      {"zero duration", [](auto&, std::vector<MatroskaPacket>& p) { p[1].durationTicks = 0; },
       Error(K::invalidDeclaredDuration, 1)},
      {"other codec", [](MatroskaTrack& t, auto&) { t.codecID = "A_AAC"; }, Error::unsupportedCodec("A_AAC")},
      {"no audio settings", [](MatroskaTrack& t, auto&) { t.audio.reset(); }, Error(K::missingAudioMetadata)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Track and packets are built anew in every round, so one case's damage cannot leak into the
    // next.
    auto track = test::opusTrack();
    auto packets = test::opusPackets(5);
    c.change(track, packets);
    expectError([&] { plan(track, packets); }, c.expected);
  }

  // A 20 ms packet is no whole number of 3 ms ticks: its end cannot be known exactly.
  expectError([] { plan(test::opusTrack(), test::opusPackets(1), 3'000'000); }, Error(K::missingExactEnd));
  // A tick length of zero gets a different error from the 3 ms tick above: it is refused as a
  // timing overflow, not as an end that cannot be expressed.
  expectError([] { plan(test::opusTrack(), test::opusPackets(1), 0); }, Error(K::timingOverflow));
  // The decoder's own track check comes first and passes through unchanged.
  EXPECT_THROW(plan(test::opusTrack(100), test::opusPackets(5)), CoreAudioCompressedAudioDecoderError);
}

// What the route plans must fit the AAC encoder that takes the decoded PCM.
TEST(CompressedAudioRoute, PlansNoMoreFramesThanTheEncoderTakes) {
  // 177,776 packets of 120 ms (SILK 60 ms, two frames): 1,023,989,760 frames before the pre-skip.
  std::vector<MatroskaPacket> packets(177'776);
  // Each packet lasts 120 ms, or 5760 frames at 48 kHz, and starts exactly where the one before
  // ends, so timing gives no reason to refuse the plan.
  for (std::size_t i = 0; i < packets.size(); ++i)
    packets[i] = {2, static_cast<std::int64_t>(120 * i), true, {}, {}, false, {0x1A, 0x01, 0xAA, 0xBB}};
  // 1,023,989,760 - 6144 = 1,023,983,616, which is exactly the encoder's limit and still accepted.
  EXPECT_EQ(plan(test::opusTrack(6144), packets).contract.expectedPresentationFrames, 1'023'983'616);
  // A pre-skip smaller by one leaves one frame more than the limit. The refusal has the encoder's
  // error type, so expectError cannot catch it; it carries the limit first and the planned count
  // second.
  try {
    plan(test::opusTrack(6143), packets);
    ADD_FAILURE() << "planned more than the encoder takes";
  } catch (const CoreAudioAACEncoderError& error) {
    EXPECT_EQ(error, CoreAudioAACEncoderError(CoreAudioAACEncoderError::Kind::presentationFrameCountLimitExceeded,
                                              1'023'983'616, 1'023'983'617));
  }
}

// 44.1 kHz, 1 ms ticks, blocks 256/2048, first block short: the first packet spans
// (256 + 256) / 4 = 128 frames (3 ticks) as ffmpeg times it, 256 / 4 = 64 (1 tick) as mkvmerge does.
TEST(CompressedAudioRoute, VorbisFirstDurationSelectsTheMuxersConvention) {
  const auto& source = test::realVorbisSource();
  const auto timings = VorbisPacketTimingAnalyzer(source.headers).packetTimings(source.audio);
  // The expected starts of 3 and 1 ticks depend on a short first block, so the test stops here if
  // the source stream has another.
  ASSERT_EQ(timings[0].blockSize, 256);
  std::int64_t pcm = 0;
  // The sum of the packets' own contributions is the full length of the audio. Both conventions
  // must arrive at it, since they differ only in where the first packet is said to end.
  for (const auto& t : timings) pcm += t.pcmContribution;

  const auto ffmpeg = plan(test::vorbisTrack(), test::vorbisPackets(Convention::ffmpegPriming));
  EXPECT_EQ(ffmpeg.codec, CoreAudioCompressedAudioCodec::vorbis);
  EXPECT_EQ(ffmpeg.sampleRate, 44100u);
  EXPECT_EQ(ffmpeg.firstPresentationTimecode, 3);
  EXPECT_EQ(ffmpeg.contract.expectedPresentationFrames, pcm);
  const auto mkvmerge = plan(test::vorbisTrack(), test::vorbisPackets(Convention::mkvToolNix));
  EXPECT_EQ(mkvmerge.firstPresentationTimecode, 1);
  EXPECT_EQ(mkvmerge.contract.expectedPresentationFrames, pcm);

  // A first duration of 2 ticks fits neither convention. The later packets move back by one tick
  // so that they still follow on from it; otherwise a gap, not the unknown duration, could be what
  // is refused. The error lists the value found, then ffmpeg's 3 and mkvmerge's 1.
  auto two = test::vorbisPackets(Convention::ffmpegPriming);
  two[0].durationTicks = 2;
  for (std::size_t i = 1; i < two.size(); ++i) two[i].timecode -= 1;
  expectError([&] { plan(test::vorbisTrack(), two); }, Error::withUnsigned(K::unsupportedVorbisInitialDuration, 0, 2, 3, 1));

  // The end trim comes from a trailing DiscardPadding of at most one long block.
  auto padded = test::vorbisPackets(Convention::mkvToolNix);
  padded.back().discardPaddingNs = 10'000'000;
  // 10 ms at 44.1 kHz is 441 frames.
  EXPECT_EQ(plan(test::vorbisTrack(), padded).contract.expectedPresentationFrames, pcm - 441);
  // 50 ms is 2205 frames, more than the 2048 of a long block.
  padded.back().discardPaddingNs = 50'000'000;
  expectError([&] { plan(test::vorbisTrack(), padded); },
              Error(K::misplacedDiscardPadding, static_cast<std::int64_t>(padded.size() - 1), 50'000'000));
}

TEST(CompressedAudioRoute, VorbisTimingMustBeComplete) {
  const auto packets = test::vorbisPackets(Convention::mkvToolNix);
  const auto last = static_cast<std::int64_t>(packets.size() - 1);
  struct Case {
    const char* name;
    std::function<void(MatroskaTrack&, std::vector<MatroskaPacket>&)> change;
    Error expected;
  };
  // The two cases with a single packet differ only in its duration and give different errors:
  // without one the end of the stream is unknown, and with one there are still too few packets. An
  // end that is missing is thus told apart from a stream that is too short.
  const Case cases[] = {
      {"one packet", [](auto&, std::vector<MatroskaPacket>& p) { p.resize(1); }, Error(K::insufficientVorbisPackets)},
      {"one packet without its duration", [](auto&, std::vector<MatroskaPacket>& p) { p.resize(1); p[0].durationTicks.reset(); },
       Error(K::missingExactEnd)},
      {"last without duration", [](auto&, std::vector<MatroskaPacket>& p) { p.back().durationTicks.reset(); },
       Error(K::missingExactEnd)},
      {"third without duration", [](auto&, std::vector<MatroskaPacket>& p) { p.resize(5); p[2].durationTicks.reset(); },
       Error(K::missingIntermediateDuration, 2)},
      {"codec delay", [](MatroskaTrack& t, auto&) { t.codecDelayNs = 1; }, Error::withUnsigned(K::unsupportedVorbisCodecDelay, 0, 1)},
      {"half hertz", [](MatroskaTrack& t, auto&) { t.audio->samplingFrequency = 44100.5; },
       Error::invalidSamplingFrequency(44100.5)},
      {"output rate", [](MatroskaTrack& t, auto&) { t.audio->outputSamplingFrequency = 88200.0; },
       Error::unsupportedOutputSamplingFrequency(44100.0, 88200.0)},
      {"late packet", [](auto&, std::vector<MatroskaPacket>& p) {
         // Packet 6 starts a tick late, packet 5 is lengthened to meet it and packet 6 shortened
         // to end where it did. Timecodes and durations still agree with each other, so only the
         // comparison with the block sizes can find the fault, and it names packet 5.
         p[6].timecode += 1;
         p[5].durationTicks = *p[5].durationTicks + 1;
         p[6].durationTicks = *p[6].durationTicks - 1;
       },
       Error::withUnsigned(K::vorbisDurationMismatch, 5, *packets[5].durationTicks, *packets[5].durationTicks + 1)},
      {"long duration", [](auto&, std::vector<MatroskaPacket>& p) { p.back().durationTicks = *p.back().durationTicks + 1; },
       Error::withUnsigned(K::vorbisDurationMismatch, last, *packets.back().durationTicks, *packets.back().durationTicks + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto track = test::vorbisTrack();
    // Works on a copy, because the expected errors above were computed from the untouched packets.
    auto p = packets;
    c.change(track, p);
    expectError([&] { plan(track, p); }, c.expected);
  }
}

// Muxers leave the BlockDurations out (ffmpeg all, mkvmerge all but the last) and mkvmerge laces
// its packets: then each block's timecode is checked against the packets' own durations.
TEST(CompressedAudioRoute, VorbisWithoutDurationsIsTimedByItsTimecodes) {
  std::int64_t pcm = 0;
  for (const auto& t : VorbisPacketTimingAnalyzer(test::realVorbisSource().headers).packetTimings(test::realVorbisSource().audio))
    pcm += t.pcmContribution;
  for (const auto convention : {Convention::ffmpegPriming, Convention::mkvToolNix}) {
    auto packets = test::vorbisPackets(convention, false);
    EXPECT_EQ(plan(test::vorbisTrack(), packets).contract.expectedPresentationFrames, pcm);
    // Packet 7 alone is moved by five ticks. With no durations to contradict it, its timecode must
    // be caught against the time added up from the packets before it; the error gives the expected
    // timecode, then the one found.
    packets[7].timecode += 5;
    expectError([&] { plan(test::vorbisTrack(), packets); },
                Error(K::vorbisTimestampMismatch, 7, packets[7].timecode - 5, packets[7].timecode));
  }
  // Laced in fours: every fourth packet carries its block's timecode.
  auto laced = test::vorbisPackets(Convention::mkvToolNix, false);
  // Packets 0 to 3 take the timecode of 0, packets 4 to 7 that of 4, and so on. Overwriting in
  // place works because the first of each group keeps its own value. The repeated timecodes inside
  // a group must not be refused as non-increasing.
  for (std::size_t i = 0; i < laced.size(); ++i) laced[i].timecode = laced[i - i % 4].timecode;
  const auto p = plan(test::vorbisTrack(), laced);
  EXPECT_EQ(p.contract.expectedPresentationFrames, pcm);
  EXPECT_EQ(p.firstPresentationTimecode, 1) << "where the second packet starts, not its block";
  // Packet 8 opens the third group, so 9 to 11 are moved along with it to keep the block
  // consistent. A single tick is enough for a refusal, reported at the block's first packet.
  laced[8].timecode += 1;
  for (std::size_t i = 9; i < 12; ++i) laced[i].timecode = laced[8].timecode;
  expectError([&] { plan(test::vorbisTrack(), laced); },
              Error(K::vorbisTimestampMismatch, 8, laced[8].timecode - 1, laced[8].timecode));
}

}  // namespace
}  // namespace tamrin
