/*
 * Checks how Opus and Vorbis codec private data is parsed, matched against the track's values and
 * refused when damaged, and how Vorbis packet durations are worked out. Opus headers are built
 * byte by byte, while the Vorbis cases start from one real stream that ffmpeg encodes once per
 * test run. The Vorbis tests damage a copy of a single header, lace the three together again and
 * expect one exact error. The timing tests feed the parsed headers to the analyzer and compare its
 * sums with the stream's granule positions and with hand-computed block overlaps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Remux/MatroskaAudioCodecPrivate.h"
#include "Engine/Remux/OggPackets.h"
#include "Engine/Remux/VorbisPacketTimingAnalyzer.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using Bytes = std::vector<std::uint8_t>;
using E = MatroskaAudioCodecPrivateError;
using K = E::Kind;

// The defaults form an acceptable 19-byte header: 8 signature bytes, version, channels, 2 bytes of
// pre-skip, 4 of rate, 2 of gain and the mapping family. Multi-byte fields are little-endian, so a
// pre-skip of 312 (0x0138) is written as 38 01. The extra zeros go after the family byte to make
// the header too long.
Bytes opusHead(std::uint8_t version = 1, std::uint8_t channels = 2, std::uint16_t preSkip = 312,
               std::uint32_t rate = 48000, std::uint8_t family = 0, std::size_t extra = 0) {
  Bytes b = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', version, channels};
  b.push_back(static_cast<std::uint8_t>(preSkip));
  b.push_back(static_cast<std::uint8_t>(preSkip >> 8));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(rate >> (8 * i)));
  b.push_back(0x00);
  b.push_back(0xFF);  // gain -256 (-1 dB)
  b.push_back(family);
  b.insert(b.end(), extra, 0);
  return b;
}

// The error is compared whole, with its kind and its numbers, so a case also fixes which value is
// reported. An exception of another type is not caught here and fails the test through GoogleTest.
template <typename F>
void expectError(F&& f, const E& expected) {
  try {
    f();
    ADD_FAILURE() << "accepted, expected " << expected.what();
  } catch (const E& error) {
    EXPECT_EQ(error, expected) << error.what() << " expected " << expected.what();
  }
}

TEST(OpusHead, ParsesAndChecksAgainstTheTrack) {
  const MatroskaOpusHead head = MatroskaAudioCodecPrivate::parseOpusHead(opusHead());
  EXPECT_EQ(head.channelCount, 2);
  EXPECT_EQ(head.preSkipSamples, 312);
  EXPECT_EQ(head.inputSampleRate, 48000u);
  // The bytes 00 FF are 0xFF00, which is -256 only when read as a signed 16-bit value.
  EXPECT_EQ(head.outputGainQ8, -256);
  // 312 samples at 48 kHz last 6.5 ms. For 311 the exact value is 6,479,166.67 ns, and the
  // fraction is cut off, not rounded.
  EXPECT_EQ(head.expectedCodecDelayNs(), 6'500'000u);
  EXPECT_EQ(MatroskaAudioCodecPrivate::parseOpusHead(opusHead(1, 1, 311)).expectedCodecDelayNs(), 6'479'166u);

  using namespace MatroskaAudioCodecPrivate;
  const Bytes good = opusHead();
  expectError([&] { parseOpusHead(Bytes(good.begin(), good.begin() + 18)); }, E(K::opusHeaderTooShort, 18));
  expectError([] { parseOpusHead(opusHead(1, 2, 312, 48000, 0, 2)); }, E(K::unexpectedOpusHeaderLength, 21, 19));
  // This header is as long as the one before, but the error names the family, so the family is
  // checked before the length.
  expectError([] { parseOpusHead(opusHead(1, 2, 312, 48000, 1, 2)); }, E(K::unsupportedOpusMappingFamily, 1));
  expectError([] { parseOpusHead(opusHead(0)); }, E(K::unsupportedOpusVersion, 0));
  expectError([] { parseOpusHead(opusHead(1, 6)); }, E(K::invalidOpusChannelCount, 6));
  Bytes badSignature = good;
  badSignature[4] = 'h';
  expectError([&] { parseOpusHead(badSignature); }, E(K::invalidOpusSignature));

  expectError([&] { parseMatroskaOpusTrack(good, 1, 48000, 6'500'000); }, E(K::channelCountMismatch, 2, 1));
  // Header and track agree on a rate of 0 here, and it is still refused: the zero check does not
  // depend on a mismatch.
  expectError([] { parseMatroskaOpusTrack(opusHead(1, 2, 312, 0), 2, 0, 6'500'000); }, E(K::invalidOpusInputSampleRate, 0));
  expectError([] { parseMatroskaOpusTrack(opusHead(1, 2, 312, 44100), 2, 48000, 6'500'000); },
              E(K::opusSamplingFrequencyMismatch, 44100, 0, 48000.0));
  expectError([&] { parseMatroskaOpusTrack(good, 2, 48000, std::nullopt); }, E(K::missingOpusCodecDelay));
  // The codec delay must match the pre-skip exactly, and a single nanosecond more is an error.
  expectError([&] { parseMatroskaOpusTrack(good, 2, 48000, 6'500'001); },
              E(K::codecDelayMismatch, 0, 0, 0, 6'500'000, 6'500'001));
  EXPECT_EQ(parseMatroskaOpusTrack(good, 2, 48000, 6'500'000), head);
}

// The three headers of a real Vorbis stream (libvorbis through ffmpeg) and its audio packets.
struct VorbisStream {
  Bytes identification, comment, setup;
  std::vector<test::OggPacket> audio;
};

const VorbisStream& realVorbis() {
  static const VorbisStream stream = [] {
    // Both statics live until the program ends, so ffmpeg runs once and the tests share one
    // stream. They must not modify it, hence the const reference and the copies made below.
    static test::TempDir folder("tamrin-vorbis");
    const auto file = folder / "tone.ogg";
    // The tone falls to a tenth of its level after 0.4 s. Pages of 100,000 microseconds split the
    // second of audio into several pages, which the granule test needs for its intermediate
    // checks.
    test::runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                     "\"sine=frequency=440:sample_rate=44100,volume=enable='gt(t,0.4)':volume=0.1\" -t 1 -ac 2 "
                     "-c:a libvorbis -q:a 3 -page_duration 100000 \"" + file.string() + "\"");
    auto packets = test::readOggPackets(file);
    VorbisStream s;
    // An Ogg Vorbis stream opens with its identification, comment and setup packets in this order,
    // and the audio starts at the fourth. The at() calls throw if ffmpeg delivered fewer.
    s.identification = packets.at(0).data;
    s.comment = packets.at(1).data;
    s.setup = packets.at(2).data;
    s.audio.assign(packets.begin() + 3, packets.end());
    return s;
  }();
  return stream;
}

// Only the three byte strings are set, as lacing needs nothing else. The numeric fields keep their
// defaults, so damaged headers can be laced without being parsed first.
Bytes laced(const Bytes& id, const Bytes& comment, const Bytes& setup) {
  MatroskaVorbisHeaders h;
  h.identification = id;
  h.comment = comment;
  h.setup = setup;
  return h.xiphLacedCodecPrivate();
}

TEST(VorbisHeaders, RealHeadersRoundTripThroughXiphLacing) {
  const VorbisStream& s = realVorbis();
  const Bytes codecPrivate = laced(s.identification, s.comment, s.setup);
  const MatroskaVorbisHeaders headers = MatroskaAudioCodecPrivate::parseVorbisHeaders(codecPrivate, 2, 44100u);
  EXPECT_EQ(headers.channelCount, 2);
  EXPECT_EQ(headers.sampleRate, 44100u);
  EXPECT_EQ(headers.firstBlockSize, 256);
  EXPECT_EQ(headers.secondBlockSize, 2048);
  EXPECT_EQ(headers.identification, s.identification);
  EXPECT_EQ(headers.setup, s.setup);
  // Lacing the parsed headers again must give the same bytes, so nothing is lost in either
  // direction.
  EXPECT_EQ(headers.xiphLacedCodecPrivate(), codecPrivate);

  using namespace MatroskaAudioCodecPrivate;
  // A value passed as nullopt is not compared, which lets each case provoke just one mismatch.
  expectError([&] { parseVorbisHeaders(codecPrivate, 1, std::nullopt); }, E(K::channelCountMismatch, 2, 1));
  expectError([&] { parseVorbisHeaders(codecPrivate, std::nullopt, 48000u); },
              E(K::samplingFrequencyMismatch, 44100, 48000));
}

TEST(VorbisHeaders, RefusesDamagedHeadersInOrder) {
  const VorbisStream& s = realVorbis();
  using namespace MatroskaAudioCodecPrivate;
  // The returned closure owns a copy of the bytes, since the temporary passed to parse must still
  // be readable when expectError calls it.
  const auto parse = [](const Bytes& b) { return [b] { parseVorbisHeaders(b, std::nullopt, std::nullopt); }; };
  // Lacing happens after the change, so the stored sizes fit the altered header and the error
  // comes from the header itself, not from the lacing.
  const auto withId = [&](auto change) {
    Bytes id = s.identification;
    change(id);
    return laced(id, s.comment, s.setup);
  };
  const auto withComment = [&](auto change) {
    Bytes c = s.comment;
    change(c);
    return laced(s.identification, c, s.setup);
  };
  // The first byte is the number of headers minus one and must be 2. Here the size of header 0 is
  // missing altogether.
  expectError(parse({2}), E(K::vorbisHeaderOverflow, 0));
  expectError(parse({1, 30, 10}), E(K::invalidVorbisLacing));
  expectError(parse({}), E(K::invalidVorbisLacing));
  expectError(parse({2, 30}), E(K::vorbisHeaderOverflow, 1));
  // The sizes promise 30 and 10 bytes, but only three follow, so header 0 already runs past the
  // end.
  expectError(parse({2, 30, 10, 1, 2, 3}), E(K::vorbisHeaderOverflow, 0));
  expectError(parse(withId([](Bytes& id) { id.push_back(0); })), E(K::invalidVorbisIdentificationLength, 31));
  // Byte 28 holds two exponents, the short block in the low half and the long one in the high
  // half. 0x8B means 11 and 8, a short block larger than the long one. 0xE6 means 6 and 14, and
  // 2^14 is above the Vorbis limit of 8192.
  expectError(parse(withId([](Bytes& id) { id[28] = 0x8B; })), E(K::invalidVorbisBlockSizes, 11, 8));
  expectError(parse(withId([](Bytes& id) { id[28] = 0xE6; })), E(K::invalidVorbisBlockSizes, 6, 14));
  // The value 3 has its lowest bit set and is still refused: the whole byte is compared, not just
  // the framing bit.
  expectError(parse(withId([](Bytes& id) { id[29] = 3; })), E(K::invalidVorbisFramingFlag, 0));
  expectError(parse(withId([](Bytes& id) { id[7] = 1; })), E(K::unsupportedVorbisVersion, 1));
  expectError(parse(withId([](Bytes& id) { id[11] = 0; })), E(K::invalidVorbisChannelCount, 0));
  // The first byte of a Vorbis header is its type, 1 for identification, and 3 would mark a
  // comment header.
  expectError(parse(withId([](Bytes& id) { id[0] = 3; })), E(K::invalidVorbisHeaderSignature, 0));
  expectError(parse(withComment([](Bytes& c) { c.push_back(1); })), E(K::invalidVorbisFramingFlag, 1));
  // Byte 7 is the low byte of the vendor string's length, which now reaches past the end of the
  // header.
  expectError(parse(withComment([](Bytes& c) { c[7] = 0xFF; })), E(K::malformedVorbisComment));
  expectError(parse(laced(s.identification, {}, s.setup)), E(K::emptyVorbisHeader, 1));
  // The signature is right but nothing follows it.
  expectError(parse(laced(s.identification, s.comment, {5, 'v', 'o', 'r', 'b', 'i', 's'})), E(K::malformedVorbisSetup));
  // Block size exponents 8 and 11 are fine.
  EXPECT_NO_THROW(parseVorbisHeaders(withId([](Bytes& id) { id[28] = 0xB8; }), std::nullopt, std::nullopt));
}

TEST(VorbisHeaders, LacingOfLongHeaders) {
  const Bytes id(30, 1), comment(255, 3), setup(3000, 5);
  const Bytes out = laced(id, comment, setup);
  // Four bytes of lacing precede 30 + 255 + 3000 bytes of headers. The setup size is not stored,
  // because it is whatever remains.
  ASSERT_EQ(out.size(), 4u + 3285u);
  // A size is written as a run of 255s ended by a smaller byte. So 255 needs a closing 0, without
  // which the next byte would be added to it, and 300 is written as 255 and 45.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{2, 30, 255, 0}));
  const Bytes out300 = laced(id, Bytes(300, 3), setup);
  EXPECT_EQ(Bytes(out300.begin(), out300.begin() + 4), (Bytes{2, 30, 255, 45}));
}

std::vector<Bytes> audioPackets(const VorbisStream& s) {
  std::vector<Bytes> packets;
  for (const auto& p : s.audio) packets.push_back(p.data);
  return packets;
}

TEST(VorbisPacketTiming, RealStreamMatchesItsGranulePositions) {
  const VorbisStream& s = realVorbis();
  const MatroskaVorbisHeaders headers =
      MatroskaAudioCodecPrivate::parseVorbisHeaders(laced(s.identification, s.comment, s.setup), 2, 44100u);
  const VorbisPacketTimingAnalyzer analyzer(headers);
  EXPECT_EQ(analyzer.firstBlockSize(), 256);
  EXPECT_EQ(analyzer.secondBlockSize(), 2048);
  ASSERT_FALSE(analyzer.modeBlockFlags().empty());

  const auto packets = audioPackets(s);
  const auto timings = analyzer.packetTimings(packets);
  ASSERT_EQ(timings.size(), packets.size());
  // Every page but the last (which trims the end) closes at the sum of the decoder's output.
  std::int64_t decoded = 0;
  int checkedPages = 0;
  for (std::size_t i = 0; i < timings.size(); ++i) {
    decoded += timings[i].pcmContribution;
    // A negative granule marks a packet that does not finish a page. It adds to the running sum
    // but has nothing to be compared with.
    if (s.audio[i].pageGranule >= 0 && i + 1 < timings.size()) {
      EXPECT_EQ(decoded, s.audio[i].pageGranule) << "packet " << i;
      ++checkedPages;
    }
  }
  // Without this the loop could pass without having compared a single page.
  EXPECT_GT(checkedPages, 2);
  EXPECT_EQ(analyzer.totalPCMFrames(packets), decoded);
  const std::int64_t lastGranule = s.audio.back().pageGranule;
  // The last granule may cut off the end of the final block, so the decoded sum may exceed it, but
  // by less than one long block.
  EXPECT_GE(decoded, lastGranule);
  EXPECT_LT(decoded - lastGranule, 2048);
  // The two conventions differ only in the first packet.
  EXPECT_EQ(analyzer.totalContainerFrames(packets, VorbisContainerTimingConvention::mkvToolNix),
            decoded + timings[0].blockSize / 4);
}

TEST(VorbisPacketTiming, ShortLongShortOnSyntheticModes) {
  const VorbisStream& s = realVorbis();
  const VorbisPacketTimingAnalyzer real(
      MatroskaAudioCodecPrivate::parseVorbisHeaders(laced(s.identification, s.comment, s.setup), 2, 44100u));
  // libvorbis writes two modes: 0 short, 1 long (one mode bit after the type bit).
  ASSERT_EQ(real.modeBlockFlags(), (std::vector<bool>{false, true}));
  const Bytes shortPacket = {0b0000'0000};
  const Bytes longBothShort = {0b0000'0010};  // mode 1, previous 0, next 0
  const Bytes longPrevLong = {0b0000'0110};   // mode 1, previous 1, next 0
  const Bytes longNextLong = {0b0000'1010};   // mode 1, previous 0, next 1
  const std::vector<Bytes> sls = {shortPacket, longBothShort, shortPacket};
  const auto timings = real.packetTimings(sls);
  // The fields are block size, ffmpeg duration, mkvToolNix duration and decoded samples. The first
  // packet yields no samples, as it has no predecessor to overlap with, and the conventions count
  // 256/2 = 128 and 256/4 = 64 for it.
  EXPECT_EQ(timings[0], (VorbisPacketTiming{256, 128, 64, 0}));
  // Later packets give a quarter of the previous block plus a quarter of their own: 256/4 + 2048/4
  // = 576. All three columns agree from here on, so the totals are 1152, 1280 and 1216.
  EXPECT_EQ(timings[1], (VorbisPacketTiming{2048, 576, 576, 576}));
  EXPECT_EQ(timings[2], (VorbisPacketTiming{256, 576, 576, 576}));
  EXPECT_EQ(real.totalPCMFrames(sls), 1152);
  EXPECT_EQ(real.totalContainerFrames(sls, VorbisContainerTimingConvention::ffmpegPriming), 1280);
  EXPECT_EQ(real.totalContainerFrames(sls, VorbisContainerTimingConvention::mkvToolNix), 1216);

  const auto first = [&](const Bytes& p) { return real.packetTimings({p}).at(0); };
  // For a first long packet the ffmpeg duration depends on the previous-window flag. A long
  // neighbour gives 512 + 512 = 1024 and a short one 64 + 512 = 576. The mkvToolNix duration is a
  // quarter of the packet's own block.
  EXPECT_EQ(first(longPrevLong).ffmpegPrimingFrameDuration, 1024);
  EXPECT_EQ(first(longPrevLong).mkvToolNixFrameDuration, 512);
  EXPECT_EQ(first(longBothShort).ffmpegPrimingFrameDuration, 576);
  EXPECT_TRUE(real.packetTimings({}).empty());

  using TE = VorbisPacketTimingError;
  const auto expectTiming = [&](const std::vector<Bytes>& packets, const TE& expected) {
    try {
      real.packetTimings(packets);
      ADD_FAILURE() << "accepted";
    } catch (const TE& e) {
      EXPECT_EQ(e, expected) << e.what() << " expected " << expected.what();
    }
  };
  // The window flags must agree with the real neighbours. A wrong next flag is reported at the
  // packet that carries it, index 0, and a wrong previous flag below at index 1.
  expectTiming({longNextLong, shortPacket}, TE(TE::Kind::inconsistentNextWindowFlag, 0, 0, false, true));
  expectTiming({shortPacket, longPrevLong}, TE(TE::Kind::inconsistentPreviousWindowFlag, 1, 0, false, true));
  expectTiming({shortPacket, {}}, TE(TE::Kind::emptyAudioPacket, 1));
  // The lowest bit of the first byte is the packet type, and audio packets have it clear.
  expectTiming({{0x01}}, TE(TE::Kind::nonAudioPacket, 0));
  EXPECT_EQ(real.blockSize(longBothShort), 2048);
}

TEST(VorbisPacketTiming, SetupWalkRefusesDamage) {
  const VorbisStream& s = realVorbis();
  using TE = VorbisPacketTimingError;
  const auto expectSetup = [](const Bytes& setup, int channels, int first, int second, const TE& expected) {
    try {
      VorbisPacketTimingAnalyzer(setup, channels, first, second);
      ADD_FAILURE() << "accepted";
    } catch (const TE& e) {
      EXPECT_EQ(e, expected) << e.what() << " expected " << expected.what();
    }
  };
  Bytes huge(VorbisPacketTimingAnalyzer::maximumSetupHeaderBytes + 1, 0);
  expectSetup(huge, 2, 256, 2048, TE(TE::Kind::setupHeaderTooLarge, 1'048'577, 1'048'576));
  expectSetup({5, 'v', 'o', 'r', 'b', 'i', 's'}, 2, 256, 2048, TE(TE::Kind::invalidSetupHeader));
  expectSetup(s.setup, 0, 256, 2048, TE(TE::Kind::invalidChannelCount, 0));
  // Two rules are tested apart: the short block may not exceed the long one, and each size must be
  // a power of two, which 96 is not.
  expectSetup(s.setup, 2, 128, 64, TE(TE::Kind::invalidBlockSizes, 128, 64));
  expectSetup(s.setup, 2, 96, 2048, TE(TE::Kind::invalidBlockSizes, 96, 2048));
  // The framing bit is the highest bit set in the last byte (bits fill from the least significant).
  const std::uint8_t lastByte = s.setup.back();
  int framingBit = 7;
  while (framingBit >= 0 && !((lastByte >> framingBit) & 1)) --framingBit;
  ASSERT_GE(framingBit, 0);
  // This is the position of the first bit after the framing bit. With 100 bytes and framing bit 2
  // it would be 99 * 8 + 3 = 795. The added zero byte is refused from there.
  const auto afterFraming = static_cast<std::int64_t>((s.setup.size() - 1) * 8) + framingBit + 1;
  Bytes padded = s.setup;
  padded.push_back(0);
  expectSetup(padded, 2, 256, 2048, TE(TE::Kind::invalidSetupPadding, afterFraming));
  Bytes noSync = s.setup;
  noSync[8] ^= 0xFF;  // the first codebook's sync pattern
  expectSetup(noSync, 2, 256, 2048, TE(TE::Kind::invalidCodebook, 0));
  // Cutting the header anywhere is a typed failure, never a crash.
  for (std::size_t cut = 8; cut < s.setup.size(); cut += 37) {
    Bytes shortened(s.setup.begin(), s.setup.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(VorbisPacketTimingAnalyzer(shortened, 2, 256, 2048), TE) << cut;
  }
  Bytes unframed = s.setup;
  // Only the framing bit is cleared, so everything before it still parses and the walk fails at
  // its very last check.
  unframed.back() = static_cast<std::uint8_t>(lastByte & ~(1u << framingBit));
  expectSetup(unframed, 2, 256, 2048, TE(TE::Kind::invalidSetupFraming));
}

}  // namespace
}  // namespace tamrin
