/*
 * Checks the path that re-encodes AAC audio: a route plans the decoding of a Matroska track, a
 * decoder carries out the plan and hands PCM to a consumer, and an encoder turns that PCM into
 * AAC-LC packets. The first tests use invented tracks and packets to pin down the planning
 * arithmetic and its refusals. Later ones decode and encode media made with ffmpeg and let ffmpeg
 * or ffprobe judge the result. Frame counts tie the stages together: the plan promises a number,
 * the decoder must emit it, and the encoder must receive exactly that many before finish succeeds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Remux/CoreAudioAACDecodeRoute.h"
#include "Engine/Remux/CoreAudioAACDecoder.h"
#include "Engine/Remux/CoreAudioAACEncoder.h"
#include "Engine/Remux/DecodeFixtures.h"
#include "Engine/Remux/MP4Muxer.h"
#include "Engine/Remux/MatroskaDemuxer.h"
#include "Platform/Codec/ExtAudioFile.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using Bytes = std::vector<std::uint8_t>;
using RouteError = CoreAudioAACDecodeRouteError;
using RK = RouteError::Kind;
using DK = CoreAudioAACDecoderError::Kind;
using EK = CoreAudioAACEncoderError::Kind;

// Runs f and demands an exception equal to expected. Error is deduced from the second argument, so
// the type thrown must match as well as its contents; an exception of another type passes through
// and ends the calling test. A normal return is recorded as a failure, but the test goes on.
template <typename Error, typename F>
void expectError(F&& f, const Error& expected) {
  try {
    f();
    ADD_FAILURE() << "accepted, expected " << expected.what();
  } catch (const Error& error) {
    EXPECT_EQ(error, expected) << error.what() << " expected " << expected.what();
  }
}

// Builds a track that the route accepts as it stands, so a test needs to change just the property
// it is about. Number 2 matches the default track of aacPackets; with different numbers the
// planner would find no packets for the track.
MatroskaTrack aacTrack(Bytes codecPrivate = {0x12, 0x10}, double rate = 44100, std::int64_t channels = 2) {
  MatroskaTrack track;
  track.number = 2;
  track.type = MatroskaTrackType::audio;
  track.codecID = "A_AAC";
  track.codecPrivate = std::move(codecPrivate);
  track.audio = MatroskaAudioMeta{rate, channels, std::nullopt, std::nullopt};
  return track;
}

// Timecodes rise by 23, close to the 23.2 ms that 1024 samples last at 44100 Hz, and are strictly
// increasing as the route demands. The two payload bytes are mere filler: these packets are for
// planning and are not given to a decoder.
std::vector<MatroskaPacket> aacPackets(int count, std::uint64_t track = 2) {
  std::vector<MatroskaPacket> packets;
  for (int i = 0; i < count; ++i) {
    MatroskaPacket packet;
    packet.trackNumber = track;
    packet.timecode = i * 23;
    packet.isKeyframe = true;
    packet.data = {0x21, static_cast<std::uint8_t>(i)};
    packets.push_back(packet);
  }
  return packets;
}

// ---------------------------------------------------------------------------------------------
// The decode route.

TEST(CoreAudioAACDecodeRoute, PlansPlainAndSBRStreams) {
  // Without SBR or trims the counts are plain products: 100 packets × 1024 frames = 102400, both
  // decoded and presented.
  const auto plain = CoreAudioAACDecodeRoute::plan(aacTrack(), aacPackets(100));
  EXPECT_EQ(plain.inputSampleRateCandidate, 44100u);
  EXPECT_EQ(plain.output, (CoreAudioAACDecodeOutputFormat{44100, 2, true, 1024}));
  EXPECT_EQ(plain.framesPerAccessUnitCandidate, 1024);
  EXPECT_EQ(plain.decoderAlignmentOutputFramesCandidate, 0);
  EXPECT_EQ(plain.decodedSpanFramesCandidate, 102400);
  EXPECT_EQ(plain.sourcePresentationFramesCandidate, 102400);
  EXPECT_EQ(plain.bitRate, 128000u);
  EXPECT_EQ(plain.packetCount, 100);
  EXPECT_EQ(plain.audioSpecificConfig, (Bytes{0x12, 0x10}));

  // Backward-compatible SBR, 24000 → 48000 Hz.
  const auto sbr = CoreAudioAACDecodeRoute::plan(aacTrack({0x13, 0x10, 0x56, 0xE5, 0x98}, 48000), aacPackets(10));
  EXPECT_EQ(sbr.inputSampleRateCandidate, 24000u);
  EXPECT_EQ(sbr.output.sampleRateCandidate, 48000u);
  // SBR doubles the output, so a 1024-sample access unit yields 2048 frames. The 962 alignment
  // frames come off the presentation: 10 × 2048 − 962 = 19518.
  EXPECT_EQ(sbr.framesPerAccessUnitCandidate, 2048);
  EXPECT_EQ(sbr.decoderAlignmentOutputFramesCandidate, 962);
  EXPECT_EQ(sbr.sourcePresentationFramesCandidate, 10 * 2048 - 962);

  // Other tracks' packets are not planned; further characters after "A_AAC" are accepted.
  auto mixed = aacPackets(3);
  const auto others = aacPackets(5, 1);
  // The other track's packets go in front, with timecodes 0 to 92, and the planned track then
  // starts again at 0. The plan succeeds only if timecode order is judged within the track and not
  // over the whole list.
  mixed.insert(mixed.begin(), others.begin(), others.end());
  auto track = aacTrack();
  track.codecID = "A_AAC/MPEG4/LC";
  EXPECT_EQ(CoreAudioAACDecodeRoute::plan(track, mixed).packetCount, 3);
  // 960-sample frames.
  const auto short960 = CoreAudioAACDecodeRoute::plan(aacTrack({0x12, 0x14}), aacPackets(2));
  // 12 14 sets the frame length flag, so two packets span 2 × 960 = 1920 frames.
  EXPECT_EQ(short960.output.framesPerAccessUnit, 960);
  EXPECT_EQ(short960.decodedSpanFramesCandidate, 1920);
}

TEST(CoreAudioAACDecodeRoute, TrimsFromCodecDelayAndDiscardPadding) {
  auto packets = aacPackets(10);
  // The sign of a discard padding tells which end it cuts: negative on the first packet trims the
  // start, positive on the last packet trims the end. At 48000 Hz, 10 ms is 480 frames and 5 ms is
  // 240, which leaves 10240 − 480 − 240 = 9520.
  packets.front().discardPaddingNs = -10'000'000;
  packets.back().discardPaddingNs = 5'000'000;
  const auto track = aacTrack({0x11, 0x90}, 48000);
  const auto plan = CoreAudioAACDecodeRoute::plan(track, packets);
  EXPECT_EQ(plan.trim, (CoreAudioAACDecodeTrim(10'000'000, 5'000'000, 48000)));
  EXPECT_EQ(plan.trim.leadingFramesCandidate, 480);
  EXPECT_EQ(plan.trim.trailingFramesCandidate, 240);
  EXPECT_EQ(plan.sourcePresentationFramesCandidate, 10 * 1024 - 480 - 240);

  // The same paddings on a middle packet are refused with its index.
  for (const std::int64_t padding : {-10'000'000LL, 5'000'000LL}) {
    auto misplaced = aacPackets(10);
    misplaced[4].discardPaddingNs = padding;
    expectError([&] { CoreAudioAACDecodeRoute::plan(track, misplaced); },
                RouteError(RK::misplacedDiscardPadding, 4, padding));
  }

  auto delayed = track;
  // The codec delay and the first packet's negative padding add up: 6.5 ms + 1 ms = 7.5 ms of
  // leading trim.
  delayed.codecDelayNs = 6'500'000;
  auto first = aacPackets(10);
  first.front().discardPaddingNs = -1'000'000;
  EXPECT_EQ(CoreAudioAACDecodeRoute::plan(delayed, first).trim.leadingNanoseconds, 7'500'000u);

  // Nearest frame, halves up; signed offsets keep their sign.
  EXPECT_EQ(CoreAudioAACDecodeTrim(20'833, 10'416, 48000).leadingFramesCandidate, 1);
  // 20833 ns at 48000 Hz is 0.99998 frames and becomes 1; 10416 ns is 0.49997 and becomes 0. Half
  // a frame lies at about 10416.67 ns, so these inputs sit right beside the rounding limits.
  EXPECT_EQ(CoreAudioAACDecodeTrim(20'833, 10'416, 48000).trailingFramesCandidate, 0);
  EXPECT_EQ(CoreAudioAACDecodeRoute::checkedFrameOffset(-20'833, 48000), -1);
  EXPECT_EQ(CoreAudioAACDecodeRoute::checkedFrameOffset(-10'416, 48000), 0);
  expectError([] { CoreAudioAACDecodeTrim(1, 0, 0); }, RouteError(RK::trimOverflow));
  // Multiplied by 48000 this duration still fits in 64 bits, but not with the extra half billion
  // that rounding a nanosecond quotient to the nearest frame takes. The refusal therefore has to
  // cover the whole calculation, not just the product.
  expectError([] { CoreAudioAACDecodeTrim(std::numeric_limits<std::uint64_t>::max() / 48000, 0, 48000); },
              RouteError(RK::trimOverflow));
  // The smallest 64-bit integer has no positive counterpart, so it cannot simply be negated to get
  // its magnitude; it must be refused instead of wrapping.
  expectError([] { CoreAudioAACDecodeRoute::checkedFrameOffset(std::numeric_limits<std::int64_t>::min(), 48000); },
              RouteError(RK::trimOverflow));
}

TEST(CoreAudioAACDecodeRoute, RefusesStreamsItCannotDriveExactly) {
  // One way to spoil a valid stream. change receives a fresh default track and ten fresh packets,
  // so each row has a single cause for its error and rows cannot affect one another.
  struct Case {
    const char* what;
    std::function<void(MatroskaTrack&, std::vector<MatroskaPacket>&)> change;
    RouteError expected;
  };
  using AE = AACDecodeConfigurationError;
  const Case cases[] = {
      {"video track", [](auto& t, auto&) { t.type = MatroskaTrackType::video; }, RouteError(RK::invalidTrackType)},
      {"Opus", [](auto& t, auto&) { t.codecID = "A_OPUS"; }, RouteError::unsupportedCodec("A_OPUS")},
      {"no CodecPrivate", [](auto& t, auto&) { t.codecPrivate.reset(); }, RouteError(RK::missingCodecPrivate)},
      {"empty CodecPrivate", [](auto& t, auto&) { t.codecPrivate = Bytes{}; }, RouteError(RK::missingCodecPrivate)},
      {"extension flag",
       [](auto& t, auto&) {
         t.codecPrivate = Bytes{0x12, 0x11};
       },
       RouteError::malformedConfiguration(AE::extensionUnsupported("GASpecificConfig.extensionFlag"))},
      {"program config element",
       [](auto& t, auto&) {
         // The parser itself accepts 12 00 and reports no channel count. The refusal comes from
         // the route, which needs a known number of channels to plan for.
         t.codecPrivate = Bytes{0x12, 0x00};
       },
       RouteError(RK::programConfigElementUnsupported)},
      {"four channels",
       [](auto& t, auto&) {
         t.codecPrivate = Bytes{0x12, 0x20};
       },
       RouteError(RK::unsupportedChannelCount, 4)},
      {"no Audio element", [](auto& t, auto&) { t.audio.reset(); }, RouteError(RK::missingAudioMetadata)},
      {"fractional rate", [](auto& t, auto&) { t.audio->samplingFrequency = 44100.5; },
       RouteError::withValue(RK::invalidSamplingFrequency, 44100.5)},
      {"track says mono", [](auto& t, auto&) { t.audio->channels = 1; }, RouteError(RK::metadataChannelMismatch, 1, 2)},
      {"track says three", [](auto& t, auto&) { t.audio->channels = 3; }, RouteError(RK::unsupportedChannelCount, 3)},
      {"timestamp scale", [](auto& t, auto&) { t.trackTimestampScale = 1.0001; },
       RouteError::withValue(RK::unsupportedTrackTimestampScale, 1.0001)},
      {"track offset", [](auto& t, auto&) { t.trackOffsetNs = 5; }, RouteError(RK::unsupportedTrackOffset, 5)},
      {"no packets", [](auto&, auto& p) { p.clear(); }, RouteError(RK::noPackets)},
      {"empty packet", [](auto&, auto& p) { p[3].data.clear(); }, RouteError(RK::emptyPacket, 3)},
      {"CodecState", [](auto&, auto& p) { p[2].hasCodecState = true; }, RouteError(RK::codecStateChange, 2)},
      {"equal timecodes", [](auto&, auto& p) { p[5].timecode = p[4].timecode; },
       RouteError(RK::nonIncreasingTimecode, 92, 92)},
      {"trims beyond the audio",
       [](auto&, auto& p) {
         // One packet gives 1024 frames, while 30 ms at 44100 Hz is 1323, so the presentation
         // would be −299 frames. After the resize, packet 0 is both first and last, and its
         // negative padding still counts as a leading trim.
         p.resize(1);
         p[0].discardPaddingNs = -30'000'000;
       },
       RouteError(RK::presentationFramesNegative)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto track = aacTrack();
    auto packets = aacPackets(10);
    c.change(track, packets);
    expectError([&] { CoreAudioAACDecodeRoute::plan(track, packets); }, c.expected);
  }

  // A configuration the caller parsed must be what the bytes say.
  const Bytes asc{0x12, 0x10};
  // The bytes say 44100 Hz. Changing the parsed copy to 48000 makes the two arguments disagree,
  // which this overload must notice before it plans anything from either.
  auto other = AACDecodeConfiguration::parse(asc);
  other.coreSamplingFrequency = 48000;
  expectError([&] { CoreAudioAACDecodeRoute::plan(other, asc, aacTrack(), aacPackets(3)); },
              RouteError::malformedConfiguration(AE::plain(AE::Kind::contradictoryExtension)));
}

// ---------------------------------------------------------------------------------------------
// The decoder.

TEST(CoreAudioAACDecoder, WrapsTheConfigurationInAnESDescriptor) {
  // The descriptors are nested, so a longer configuration changes three lengths. With two bytes,
  // the innermost part is 05 02 plus the configuration, the decoder descriptor holds 13 + 4 = 17
  // bytes (11 hex), and the outer one holds 3 + 19 + 3 = 25 (19 hex).
  EXPECT_EQ(CoreAudioAACDecoder::esdsMagicCookie(Bytes{0x12, 0x10}),
            (Bytes{0x03, 0x19, 0x00, 0x00, 0x00, 0x04, 0x11, 0x40, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x02, 0x12, 0x10, 0x06, 0x01, 0x02}));
  // Lengths in the fewest 7-bit groups: 128 is 81 00, 300 is 82 2C.
  for (const auto& [size, header] : {std::pair{std::size_t{300}, Bytes{0x05, 0x82, 0x2C, 0xAA}},
                                     std::pair{std::size_t{128}, Bytes{0x05, 0x81, 0x00, 0xAA}}}) {
    // The pattern takes in the first payload byte, so it matches only if the length ends just
    // where the payload starts; a length padded with further groups would not be found.
    const auto cookie = CoreAudioAACDecoder::esdsMagicCookie(Bytes(size, 0xAA));
    EXPECT_NE(std::search(cookie.begin(), cookie.end(), header.begin(), header.end()), cookie.end()) << size;
  }
  // The encoder's reader takes the configuration back out, also past a URL.
  EXPECT_EQ(CoreAudioAACEncoder::audioSpecificConfig(CoreAudioAACDecoder::esdsMagicCookie(Bytes{0x11, 0x90})),
            (Bytes{0x11, 0x90}));
  Bytes withURL{0x03, 0x1D, 0x00, 0x00, 0x40, 0x03, 'a', 'b', 'c'};
  const auto plain = CoreAudioAACDecoder::esdsMagicCookie(Bytes{0x12, 0x10});
  // The first five bytes of the plain cookie (tag, length, two ID bytes, flags) are replaced by a
  // header whose flags announce a URL. The outer length grows by four, from 25 to 29: one byte for
  // the URL's length and three for its characters.
  withURL.insert(withURL.end(), plain.begin() + 5, plain.end());
  EXPECT_EQ(CoreAudioAACEncoder::audioSpecificConfig(withURL), (Bytes{0x12, 0x10}));
  // The bad cookies are, in order: no bytes, a wrong outer tag, a cookie cut off just before the
  // configuration's tag, a length that is still continuing after four bytes, and a well-formed
  // cookie whose 65-byte configuration is one byte over the limit of 64.
  for (const Bytes& bad :
       {Bytes{}, Bytes{0x04, 0x00}, Bytes(plain.begin(), plain.begin() + 20), Bytes{0x03, 0x80, 0x80, 0x80, 0x80, 0x01},
        CoreAudioAACDecoder::esdsMagicCookie(Bytes(65, 1))}) {
    expectError([&] { CoreAudioAACEncoder::audioSpecificConfig(bad); },
                CoreAudioAACEncoderError(EK::malformedMagicCookie));
  }
}

// ---------------------------------------------------------------------------------------------
// Real media: AAC made by ffmpeg, decoded and encoded through the platform's converters.

// VFR H.264 (no B-frames) with AAC-LC stereo 44.1 kHz, as ffmpeg muxes Matroska.
std::filesystem::path vfrH264AacMkv() {
  // The select filter keeps the first 12 frames and after that every third one, so the gap between
  // frames grows from about 33 ms to 100 ms. Without B-frames, packets are stored in the order
  // they are shown, which lets the muxing test derive durations from successive timecodes.
  return test::decodeFixture(
      "h264-vfr-aac.mkv",
      std::string(test::kFfmpegQuiet) +
          "-f lavfi -i \"testsrc=size=160x120:rate=30:duration=2,select='not(mod(n\\,3))+lt(n\\,12)'\" "
          "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=2\" -ac 2 -fps_mode vfr -c:v libx264 "
          "-preset ultrafast -bf 0 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest {out}");
}

// AAC-LC at 24 kHz: the core of an HE-AAC stream at 48 kHz.
std::filesystem::path aacLC24kMkv() {
  return test::decodeFixture("aac-lc-24k.mkv", std::string(test::kFfmpegQuiet) +
                                                   "-f lavfi -i \"sine=frequency=300:sample_rate=24000:duration=0.5\" "
                                                   "-ac 2 -c:a aac {out}");
}

// A demuxed file with its packets still interleaved. audio() and video() dereference the lookup
// without a check, so call them only for a fixture that has such a track. The route can take the
// interleaved list because it picks out its own track; the decoder takes one track's packets,
// which of() copies out in file order.
struct Demuxed {
  MatroskaFile file;
  std::vector<MatroskaPacket> packets;
  const MatroskaTrack& audio() const { return *file.firstAudioTrack(); }
  const MatroskaTrack& video() const { return *file.firstVideoTrack(); }
  std::vector<MatroskaPacket> of(const MatroskaTrack& track) const {
    std::vector<MatroskaPacket> own;
    for (const auto& packet : packets)
      if (packet.trackNumber == track.number) own.push_back(packet);
    return own;
  }
};

Demuxed demux(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto result = MatroskaDemuxer::demuxAll(bytes);
  return {result.file, result.packets};
}

// Just the payload is passed on. Timecodes and discard paddings are dropped here because the plan
// has already turned them into trims.
std::vector<CoreAudioAACPacket> aacPacketsOf(const std::vector<MatroskaPacket>& packets) {
  std::vector<CoreAudioAACPacket> out;
  for (const auto& packet : packets) out.push_back({packet.data});
  return out;
}

// ffmpeg's decoding of a file's first audio stream as interleaved float.
std::vector<float> ffmpegPCM(const std::filesystem::path& path) {
  // pclose is the deleter, so the pipe is closed and the child process waited for when the
  // function returns. If ffmpeg produces nothing, the result is empty, and the callers' size and
  // level checks then fail.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen(("ffmpeg -nostdin -v error -i '" + path.string() + "' -map 0:a:0 -f f32le -").c_str(), "r"), pclose);
  std::vector<float> samples;
  float buffer[4096];
  while (const std::size_t n = std::fread(buffer, sizeof(float), 4096, pipe.get()))
    samples.insert(samples.end(), buffer, buffer + n);
  return samples;
}

// Copies the PCM out of the callback, so it can be read after decode has returned. The consumer
// holds a pointer to this object, which must therefore stay in place and outlive the decoding.
// Each call replaces the samples, so they are the whole stream only if calls is 1.
struct Captured {
  std::vector<float> samples;
  int calls = 0;
  CoreAudioPCMConsumer consumer() {
    return [this](std::span<const float> pcm) {
      ++calls;
      samples.assign(pcm.begin(), pcm.end());
      return true;
    };
  }
};

TEST(CoreAudioAACDecoder, DecodesRealAACToThePlannedFrames) {
  const auto media = demux(vfrH264AacMkv());
  const auto packets = media.of(media.audio());
  const auto plan = CoreAudioAACDecodeRoute::plan(media.audio(), media.packets);
  CoreAudioAACDecoder decoder(plan);
  Captured pcm;
  const auto result = decoder.decode(aacPacketsOf(packets), pcm.consumer());
  EXPECT_EQ(result.decodedFrames, static_cast<std::int64_t>(packets.size()) * 1024);
  EXPECT_EQ(result.emittedFrames, plan.sourcePresentationFramesCandidate);
  EXPECT_EQ(result, (CoreAudioAACDecodeResult{44100, 2, result.decodedFrames, result.emittedFrames, 0, 0}));
  EXPECT_EQ(pcm.calls, 1);
  ASSERT_EQ(static_cast<std::int64_t>(pcm.samples.size()), result.emittedFrames * 2);

  // The same samples ffmpeg decodes from the file.
  const auto reference = ffmpegPCM(vfrH264AacMkv());
  // Equal sizes are asserted first because the loop indexes both vectors by the reference's
  // length. They also prove that nothing was trimmed or added at either end, since a shift would
  // pair the wrong samples.
  ASSERT_EQ(reference.size(), pcm.samples.size());
  double worst = 0;
  for (std::size_t i = 0; i < reference.size(); ++i)
    worst = std::max(worst, std::abs(double(reference[i]) - pcm.samples[i]));
  EXPECT_LT(worst, 1e-5);
}

TEST(CoreAudioAACDecoder, SBROutputLacksTheAlignmentFrames) {
  // The AAC-LC core at 24 kHz announced with an SBR extension at 48 kHz: the decoder runs SBR and
  // yields 2048 frames per access unit, less the 962 alignment frames.
  const auto media = demux(aacLC24kMkv());
  // auto makes a copy, so the changes below leave media untouched and media.audio() still
  // describes the real 24 kHz stream.
  auto track = media.audio();
  track.codecPrivate = Bytes{0x13, 0x10, 0x56, 0xE5, 0x98};
  track.audio->samplingFrequency = 48000;
  auto packets = media.of(media.audio());
  const auto count = static_cast<std::int64_t>(packets.size());
  struct Case {
    std::int64_t leadingPaddingNs;
    std::int64_t expectedLeadingCut;
  };
  // The 962 alignment frames are already absent from the decoder's output, so they count towards
  // the leading trim. A trim of 480 is fully covered and cuts nothing; a trim of 1500 still needs
  // 1500 − 962 = 538 frames cut.
  for (const Case c : {Case{-10'000'000, 0}, Case{-31'250'000, 538}}) {  // 480 and 1500 frames at 48 kHz
    SCOPED_TRACE(c.leadingPaddingNs);
    // Overwrites the padding of the previous round, so the trims do not add up from case to case.
    packets.front().discardPaddingNs = c.leadingPaddingNs;
    const auto plan = CoreAudioAACDecodeRoute::plan(track, packets);
    CoreAudioAACDecoder decoder(plan);
    Captured pcm;
    const auto result = decoder.decode(aacPacketsOf(packets), pcm.consumer());
    EXPECT_EQ(result.outputSampleRate, 48000u);
    EXPECT_EQ(result.decodedFrames, count * 2048 - 962);
    EXPECT_EQ(result.leadingTrimFrames, c.expectedLeadingCut);
    EXPECT_EQ(result.emittedFrames, plan.sourcePresentationFramesCandidate);
    EXPECT_EQ(static_cast<std::int64_t>(pcm.samples.size()), result.emittedFrames * 2);
  }
}

TEST(CoreAudioAACDecoder, RefusesPlansAndPacketsItCannotDecodeExactly) {
  const auto media = demux(vfrH264AacMkv());
  const auto packets = aacPacketsOf(media.of(media.audio()));
  const auto plan = CoreAudioAACDecodeRoute::plan(media.audio(), media.packets);

  expectError([] { CoreAudioAACDecoder decoder{CoreAudioAACDecodePlan{}}; }, CoreAudioAACDecoderError(DK::invalidPlan));
  auto doubled = plan;  // an SBR rate on a plain configuration is not among the codec's formats
  doubled.output.sampleRateCandidate = 88200;
  expectError([&] { CoreAudioAACDecoder decoder(doubled); }, CoreAudioAACDecoderError(DK::outputFormatListMismatch));

  CoreAudioAACDecoder decoder(plan);
  auto withEmpty = packets;
  // An empty packet is reported through the byte limit error, with its index 1 and the limit of
  // 16777216. The accepted size therefore has a lower bound as well as an upper one.
  withEmpty[1].data.clear();
  int calls = 0;
  // Counts its calls and accepts whatever it gets, by way of the comma operator. The count staying
  // 0 through the failures below shows that no partial PCM was handed over.
  const CoreAudioPCMConsumer counting = [&](std::span<const float>) { return ++calls, true; };
  expectError([&] { decoder.decode(withEmpty, counting); },
              CoreAudioAACDecoderError(DK::inputPacketByteLimitExceeded, 1, 16'777'216));
  EXPECT_EQ(calls, 0);

  expectError([&] { CoreAudioAACDecoder(plan).decode(packets, [](std::span<const float>) { return false; }); },
              CoreAudioAACDecoderError(DK::consumerRejectedPCM));
  auto tooLong = plan;
  // The trim is raised directly in the copied plan, past what the route would have allowed, so
  // that the decoder's own comparison with the decoded frame count is what refuses it.
  tooLong.trim.trailingFramesCandidate = 10'000'000;
  const auto decoded = static_cast<std::int64_t>(packets.size()) * 1024;
  expectError([&] { CoreAudioAACDecoder(tooLong).decode(packets, counting); },
              CoreAudioAACDecoderError(DK::trimExceedsDecodedAudio, decoded, 0, 10'000'000));
  EXPECT_EQ(calls, 0) << "no PCM unless the whole stream decoded and the trims fit";
}

// ---------------------------------------------------------------------------------------------
// The encoder.

TEST(CoreAudioAACEncoder, SelectsTheApplicableBitRateNearestTheTarget) {
  using R = platform::AudioValueRange;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::uint32_t target;
    std::vector<R> ranges;
    std::optional<std::uint32_t> expected;
  };
  // A target inside a range is taken as it is; otherwise the nearest end wins, and a tie goes to
  // the smaller rate, as with 112000 and 144000, both 16000 away from 128000. One malformed range
  // spoils the whole list, even beside a usable one: 100.2 to 100.8 holds no whole number, since
  // it rounds inwards to 101 and 100.
  const Case cases[] = {
      {128000, {{32000, 256000}}, 128000},
      {128000, {{32000, 96000}, {160000, 320000}}, 96000},  // both 32000 away: the smaller
      {128000, {{32000, 64000}, {160000, 320000}}, 160000},
      {128000, {{96000, 96000}, {112000, 112000}, {144000, 144000}}, 112000},
      {128000, {{0.5, 96000}}, std::nullopt},
      {128000, {{100, 50}}, std::nullopt},
      {128000, {}, std::nullopt},
      {0, {{32000, 256000}}, std::nullopt},
      {128000, {{nan, 96000}}, std::nullopt},
      {128000, {{32000, 96000}, {100.2, 100.8}}, std::nullopt},  // empty once rounded
      {4'000'000'000u, {{1, 1e12}}, 4'000'000'000u},             // the maximum capped at 2^32 − 1
  };
  for (const auto& c : cases)
    EXPECT_EQ(CoreAudioAACEncoder::selectApplicableBitRate(c.target, c.ranges), c.expected) << c.target;
}

TEST(CoreAudioAACEncoder, RefusesShapesAndBrokenWrites) {
  expectError([] { CoreAudioAACEncoder(48000, 3, 100); },
              CoreAudioAACEncoderError(EK::invalidStreamShape, 48000, 3, 100));
  expectError([] { CoreAudioAACEncoder(0, 2, 100); }, CoreAudioAACEncoderError(EK::invalidStreamShape, 0, 2, 100));
  expectError([] { CoreAudioAACEncoder(48000, 2, 0); }, CoreAudioAACEncoderError(EK::invalidStreamShape, 48000, 2, 0));
  // The limit is inclusive: one frame more is refused by the constructor, before any PCM is taken,
  // while the limit itself is accepted below.
  expectError([] { CoreAudioAACEncoder(48000, 2, 1'023'983'617); },
              CoreAudioAACEncoderError(EK::presentationFrameCountLimitExceeded, 1'023'983'616, 1'023'983'617));
  EXPECT_NO_THROW(CoreAudioAACEncoder(48000, 2, 1'023'983'616));

  {  // Half a frame.
    CoreAudioAACEncoder encoder(48000, 2, 4096);
    // 1023 floats cannot be divided into stereo frames. The next append is well formed and still
    // fails, because the first failure is final for this encoder, and finish reports it as well.
    EXPECT_FALSE(encoder.append(std::vector<float>(1023)));
    EXPECT_FALSE(encoder.append(std::vector<float>(2048))) << "a failed append is remembered";
    expectError([&] { encoder.finish(); }, CoreAudioAACEncoderError(EK::priorWriteFailed));
  }
  {  // More than promised.
    CoreAudioAACEncoder encoder(48000, 2, 1000);
    EXPECT_TRUE(encoder.append(std::vector<float>(2 * 600)));
    // 600 + 401 = 1001 frames, one more than the constructor was told. The append that would cross
    // the limit is refused at once, without waiting for finish.
    EXPECT_FALSE(encoder.append(std::vector<float>(2 * 401)));
  }
  {  // Fewer than promised, then a second finish.
    CoreAudioAACEncoder encoder(48000, 2, 1000);
    EXPECT_TRUE(encoder.append(std::vector<float>(2 * 999)));
    // A shortfall of one frame is reported with both counts, promised and received. That failed
    // finish also closes the encoder: a second finish and a further append are both refused.
    expectError([&] { encoder.finish(); }, CoreAudioAACEncoderError(EK::incompletePCM, 1000, 999));
    expectError([&] { encoder.finish(); }, CoreAudioAACEncoderError(EK::priorWriteFailed));
    EXPECT_FALSE(encoder.append(std::vector<float>(2)));
  }
}

// Interleaved sines at 0.4 of full scale, each channel a multiple of 220 Hz: channel 0 has 220 Hz,
// channel 1 has 440 Hz, and the eighth has 1760 Hz.
std::vector<float> tone(std::int64_t frames, int channels, double rate) {
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  for (std::int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[static_cast<std::size_t>(i * channels + c)] =
          static_cast<float>(0.4 * std::sin(2 * M_PI * (220.0 * (c + 1)) * static_cast<double>(i) / rate));
  return samples;
}

TEST(CoreAudioAACEncoder, EncodesEveryProductLayoutAndAccountsForEveryFrame) {
  struct Case {
    int channels;
    std::uint32_t rate;
    std::int64_t frames;
  };
  // The lengths probe the packet arithmetic: 1000 frames are fewer than one packet, 10240 are
  // exactly ten, and the others end within a packet.
  for (const Case c : {Case{1, 44100, 44100}, Case{2, 48000, 48000}, Case{2, 44100, 1000}, Case{6, 48000, 10240},
                       Case{8, 48000, 5000}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.frames) + " frames");
    CoreAudioAACEncoder encoder(c.rate, c.channels, c.frames);
    const auto pcm = tone(c.frames, c.channels, c.rate);
    // Uneven pieces, as decoders hand them over.
    std::size_t at = 0;
    // Piece sizes run 777, 2332, 1997, 992 and so on. The added 1 keeps a piece from becoming
    // zero, which would stop the loop from advancing. The last piece is cut to what is left, so
    // the encoder gets exactly the promised frames. at counts samples, not frames, hence the
    // factor of the channel count.
    for (std::size_t piece = 777; at < pcm.size(); piece = piece * 3 % 5000 + 1) {
      const std::size_t frames = std::min<std::size_t>(piece, (pcm.size() - at) / c.channels);
      ASSERT_TRUE(encoder.append(std::span<const float>(pcm).subspan(at, frames * c.channels)));
      at += frames * c.channels;
    }
    const auto encoded = encoder.finish();
    const auto layout = *aacproduct::product(c.channels);
    EXPECT_TRUE(CoreAudioAACLProductContract::outputASCAgrees(encoded.audioSpecificConfig, layout));
    EXPECT_EQ(encoded.sampleRate, c.rate);
    EXPECT_EQ(encoded.channels, c.channels);
    EXPECT_EQ(encoded.validFrames, c.frames);
    EXPECT_EQ(encoded.primingFrames, 1024);
    EXPECT_GE(encoded.remainderFrames, 0);
    // Every encoded frame must be priming, signal or remainder. For 1000 frames, 1000 + 1024 =
    // 2024 needs at least two packets, or 2048 frames, so the remainder is at least 24.
    EXPECT_EQ(encoded.validFrames + encoded.primingFrames + encoded.remainderFrames,
              static_cast<std::int64_t>(encoded.samples.size()) * 1024);
    for (const auto& sample : encoded.samples) {
      EXPECT_FALSE(sample.data.empty());
      EXPECT_EQ(sample.duration, 1024);
      EXPECT_TRUE(sample.isSync);
    }
  }
}

// The re-encode of a VFR source's audio, written beside its copied video as the transcode does,
// and judged by ffprobe and ffmpeg.
TEST(CoreAudioAACEncoder, ReencodedTrackPresentsExactlyTheSourceFrames) {
  const auto media = demux(vfrH264AacMkv());
  const auto plan = CoreAudioAACDecodeRoute::plan(media.audio(), media.packets);
  CoreAudioAACEncoder encoder(plan.output.sampleRateCandidate, plan.output.channels,
                              plan.sourcePresentationFramesCandidate);
  CoreAudioAACDecoder decoder(plan);
  // The consumer feeds the encoder directly. If append returns false, the decoder stops with its
  // consumer error, so a refused write cannot go unnoticed. The encoder was given the planned
  // count before decoding began, and finish below succeeds only if that many frames arrived.
  const auto decoded = decoder.decode(aacPacketsOf(media.of(media.audio())),
                                      [&](std::span<const float> pcm) { return encoder.append(pcm); });
  ASSERT_EQ(decoded.emittedFrames, plan.sourcePresentationFramesCandidate);
  const auto encoded = encoder.finish();

  MP4VideoTrack video;
  video.codec = MP4VideoTrack::Codec::h264;
  video.configRecord = *media.video().codecPrivate;
  video.width = static_cast<int>(media.video().video->pixelWidth);
  video.height = static_cast<int>(media.video().video->pixelHeight);
  video.timescale = 1000;
  const auto frames = media.of(media.video());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Matroska gives start times, so a duration is the distance to the next frame. The last frame
    // has no successor and gets 33, about one frame at 30 per second in the timescale of 1000.
    const std::int64_t duration = i + 1 < frames.size() ? frames[i + 1].timecode - frames[i].timecode : 33;
    video.samples.push_back({frames[i].data, duration, 0, frames[i].isKeyframe});
  }
  MP4AudioTrack audio;
  audio.audioSpecificConfig = encoded.audioSpecificConfig;
  audio.sampleRate = encoded.sampleRate;
  audio.channels = encoded.channels;
  // With the sample rate as timescale, one tick is one audio frame, so the packets' durations of
  // 1024 and the priming count can be used without conversion.
  audio.timescale = static_cast<std::int32_t>(encoded.sampleRate);
  audio.sourceTimescale = 1000;
  audio.primingFrames = encoded.primingFrames;
  audio.presentationFrames = encoded.validFrames;
  audio.presentationContract = MP4AudioTrack::PresentationContract::reencoded;
  audio.samples = encoded.samples;
  const auto movie = MP4Muxer::write(video, audio);
  ASSERT_FALSE(movie.empty());
  test::TempDir dir("tamrin-aac-reencode");
  const auto path = dir / "reencoded.mov";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before ffprobe opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));

  const auto streams = test::ffprobe(path, "-show_streams -select_streams a")["streams"];
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["codec_name"], "aac");
  EXPECT_EQ(streams[0]["profile"], "LC");
  EXPECT_EQ(streams[0]["sample_rate"], "44100");
  EXPECT_EQ(streams[0]["channels"], 2);
  // ffprobe prints nb_frames and sample_rate as JSON strings but channels as a number, hence the
  // conversion here and the quoted rate above.
  EXPECT_EQ(std::stoll(streams[0]["nb_frames"].get<std::string>()), static_cast<std::int64_t>(encoded.samples.size()));
  const auto presented = ffmpegPCM(path);
  EXPECT_EQ(static_cast<std::int64_t>(presented.size()) / 2, plan.sourcePresentationFramesCandidate)
      << "the edit list presents the source's frames, priming and remainder cut";
}

// Multichannel AAC whose channels are told apart by level: 0.1, 0.2 … in ffmpeg's channel order
// (FL FR FC LFE, then the surrounds), the LFE at 60 Hz.
std::filesystem::path levelledAac(int channels) {
  std::string expression;
  // Builds one expression per channel, separated by bars, such as
  // 0.1*sin(2*PI*440*t)|0.2*sin(2*PI*440*t). Three characters of the printed number are enough, as
  // the levels run from 0.1 to 0.8. Channel 3 gets the low tone because an LFE channel carries
  // just low frequencies, and 440 Hz might not survive the coding.
  for (int c = 0; c < channels; ++c)
    expression +=
        (c ? "|" : "") + std::to_string(0.1 * (c + 1)).substr(0, 3) + (c == 3 ? "*sin(2*PI*60*t)" : "*sin(2*PI*440*t)");
  return test::decodeFixture("aac-" + std::to_string(channels) + "ch.mkv",
                             std::string(test::kFfmpegQuiet) + "-f lavfi -i \"aevalsrc=" + expression +
                                 ":c=" + (channels == 6 ? "5.1" : "7.1") + ":s=48000:d=1\" -c:a aac -b:a 384k {out}");
}

// Each channel's level as the amplitude of a sine of the same power.
std::vector<double> channelLevels(std::span<const float> samples, int channels) {
  std::vector<double> power(static_cast<std::size_t>(channels), 0.0);
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  const std::size_t first = frames / 4, last = frames * 3 / 4;  // away from the encoder's ramps
  for (std::size_t i = first; i < last; ++i)
    for (std::size_t c = 0; c < power.size(); ++c) power[c] += std::pow(double(samples[i * power.size() + c]), 2);
  // A sine of amplitude A has a mean square of A²/2, so doubling the mean before the root gives A
  // back: 0.3 has the mean square 0.045, and the root of 0.09 is 0.3. Averaging over half the
  // stream is steadier than taking a peak, which coding noise can raise.
  for (auto& p : power) p = std::sqrt(2 * p / static_cast<double>(last - first));
  return power;
}

void expectLevels(const std::vector<double>& peaks, const std::vector<double>& expected) {
  ASSERT_EQ(peaks.size(), expected.size());
  // The levels are 0.1 apart, so a tolerance of 0.04 allows for coding loss but cannot mistake a
  // channel for its neighbour: 0.3 passes up to 0.34, while 0.4 begins at 0.36.
  for (std::size_t c = 0; c < peaks.size(); ++c) EXPECT_NEAR(peaks[c], expected[c], 0.04) << "channel " << c;
}

// The stream as ADTS, which ffmpeg reads without a container.
Bytes adtsStream(const CoreAudioAACEncodedAudio& encoded, int channelConfiguration) {
  Bytes adts;
  for (const auto& sample : encoded.samples) {
    // The ADTS length counts the 7 header bytes too and is spread over three of them as 13 bits:
    // the top 2, the middle 8, the low 3. A length of 300 gives 0, 37 and 4. The channel index is
    // split as well: 6 puts 1 into the third byte and 2 into the top of the fourth. The rate is
    // fixed at 48 kHz, so the encoder must have run at that rate.
    const std::size_t length = sample.data.size() + 7;
    const std::uint8_t header[7] = {
        0xFF,
        0xF1,
        static_cast<std::uint8_t>((1 << 6) | (3 << 2) | (channelConfiguration >> 2)),  // LC, 48 kHz
        static_cast<std::uint8_t>(((channelConfiguration & 3) << 6) | (length >> 11)),
        static_cast<std::uint8_t>(length >> 3),
        static_cast<std::uint8_t>(((length & 7) << 5) | 0x1F),
        0xFC};
    adts.insert(adts.end(), header, header + 7);
    adts.insert(adts.end(), sample.data.begin(), sample.data.end());
  }
  return adts;
}

TEST(CoreAudioAACEncoder, MultichannelKeepsEveryChannelInItsPlace) {
  struct Case {
    int channels;
    int channelConfiguration;
    std::uint32_t bitRate;
    std::vector<double> aacOrder;  // what the decoder hands over: C L R Ls Rs LFE / C Lc Rc L R Ls Rs LFE
  };
  const Case cases[] = {
      {6, 6, 320000, {0.3, 0.1, 0.2, 0.5, 0.6, 0.4}},
      {8, 7, 448000, {0.3, 0.1, 0.2, 0.7, 0.8, 0.5, 0.6, 0.4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    const auto media = demux(levelledAac(c.channels));
    const auto plan = CoreAudioAACDecodeRoute::plan(media.audio(), media.packets);
    EXPECT_EQ(plan.bitRate, c.bitRate);
    CoreAudioAACEncoder encoder(48000, c.channels, plan.sourcePresentationFramesCandidate);
    CoreAudioAACDecoder decoder(plan);
    // Checks the order between the two codecs, then passes the same PCM on unchanged. A wrong
    // level is recorded but does not stop the encoding, so the final check on the encoded stream
    // still runs.
    decoder.decode(aacPacketsOf(media.of(media.audio())), [&](std::span<const float> pcm) {
      expectLevels(channelLevels(pcm, c.channels), c.aacOrder);
      return encoder.append(pcm);
    });
    const auto adts = adtsStream(encoder.finish(), c.channelConfiguration);
    test::TempDir dir("tamrin-aac-multichannel");
    std::ofstream(dir / "out.aac", std::ios::binary)
        .write(reinterpret_cast<const char*>(adts.data()), static_cast<std::streamsize>(adts.size()));
    // ffmpeg puts the channels back into its own order, where the levels rise from 0.1 in steps of
    // 0.1. Two channels swapped on the way would both be off by at least 0.1 and fail.
    std::vector<double> ffmpegOrder;
    for (int i = 0; i < c.channels; ++i) ffmpegOrder.push_back(0.1 * (i + 1));
    expectLevels(channelLevels(ffmpegPCM(dir / "out.aac"), c.channels), ffmpegOrder);
  }
}

TEST(CoreAudioAACEncoder, ReadBackChecksTheFileAgainstWhatWasAsked) {
  // A finished stream read back with other expectations than it was made for.
  platform::AudioStreamBasicDescription format;
  format.mSampleRate = 48000;
  format.mFormatID = platform::kAudioFormatMPEG4AAC;
  format.mFormatFlags = platform::kMPEG4Object_AAC_LC;
  format.mFramesPerPacket = 1024;
  format.mChannelsPerFrame = 2;
  platform::AudioChannelLayout layout;
  layout.mChannelLayoutTag = platform::kAudioChannelLayoutTag_Stereo;
  std::unique_ptr<platform::ExtAudioFile> file;
  ASSERT_EQ(platform::ExtAudioFile::createInMemory(platform::kAudioFileCAFType, format, &layout, 1, &file), 0);
  const auto client = platform::interleavedFloatPCMDescription(48000, 2);
  // The client format tells the file what write will be given, so it is set before the first
  // write. It has the file's own rate and channel count, which leaves just the step from float to
  // AAC.
  ASSERT_EQ(file->setProperty(platform::kExtAudioFileProperty_ClientDataFormat, sizeof client, &client), 0);
  const auto pcm = tone(3000, 2, 48000);
  platform::AudioBufferList list;
  // The size is in bytes: 3000 frames × 2 channels × 4 = 24000. The buffer's data pointer is not
  // const, so the cast is needed although the samples are just read.
  list.mBuffers[0] = {2, static_cast<std::uint32_t>(pcm.size() * 4), const_cast<float*>(pcm.data())};
  ASSERT_EQ(file->write(3000, &list), 0);
  std::unique_ptr<platform::AudioFile> finished;
  // Disposing completes the file and hands it over as an object that can be read; the checks below
  // share it.
  ASSERT_EQ(file->dispose(&finished), 0);

  using L = CoreAudioAACLProductLayout;
  EXPECT_EQ(CoreAudioAACEncoder::readFinalizedFile(*finished, 48000, L::stereo, 3000).validFrames, 3000);
  const CoreAudioAACEncoderError packetTable(EK::invalidPacketTable);
  // Each call changes a single expectation (the frame count, the rate or the layout) from the
  // accepted one above, so each is shown to be compared on its own.
  expectError([&] { CoreAudioAACEncoder::readFinalizedFile(*finished, 48000, L::stereo, 2999); }, packetTable);
  expectError([&] { CoreAudioAACEncoder::readFinalizedFile(*finished, 44100, L::stereo, 3000); }, packetTable);
  expectError([&] { CoreAudioAACEncoder::readFinalizedFile(*finished, 48000, L::mono, 3000); }, packetTable);
}

}  // namespace
}  // namespace tamrin
