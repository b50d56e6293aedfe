/*
 * Checks decoding, encoder settings and format queries of the audio layer against fixed frame
 * counts, fixed property values and the samples ffmpeg produces. Compressed packets are fed in two
 * ways: pushed one at a time with convertPacket and then drained with finish, or pulled by
 * fillComplexBuffer through the callback of a packet feed. For Vorbis, the helpers split an Ogg
 * file into packets and lace its headers into the cookie that the converter must be given when it
 * is created.
 */
#include "Platform/Codec/AudioConverter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace platform {
namespace {

using tamrin::test::MediaFixture;
using tamrin::test::mediaFixture;

// The packets of the first logical stream of an Ogg file, in order.
std::vector<std::vector<std::uint8_t>> oggPackets(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<std::uint8_t>> packets;
  // Declared outside the page loop because a packet may begin on one page and end on a later one.
  std::vector<std::uint8_t> pending;
  std::size_t at = 0;
  // An Ogg page starts with a fixed header of 27 bytes whose last byte counts the segments. A
  // table with one length byte per segment follows, then the data. Reading stops at the first
  // position that has no complete header or no page mark.
  while (at + 27 <= file.size() && std::equal(file.begin() + at, file.begin() + at + 4, "OggS")) {
    const std::size_t segments = file[at + 26];
    std::size_t data = at + 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) {
      const std::size_t length = file.at(at + 27 + i);
      pending.insert(pending.end(), file.begin() + data, file.begin() + data + length);
      data += length;
      // A length of 255 means the packet goes on in the next segment, and anything smaller ends
      // it. A packet of 600 bytes has the lengths 255, 255 and 90; one of 510 bytes has 255, 255
      // and 0. The exchange hands over the bytes and leaves the buffer empty for the next packet.
      if (length < 255) packets.push_back(std::exchange(pending, {}));
    }
    at = data;
  }
  return packets;
}

// Vorbis's three headers as one Xiph-laced record, as Matroska stores them.
std::vector<std::uint8_t> xiphLaced(const std::vector<std::vector<std::uint8_t>>& headers) {
  // The record opens with the number of headers minus one, so 2 for Vorbis. The list must not be
  // empty, or the subtraction would wrap around.
  std::vector<std::uint8_t> cookie{static_cast<std::uint8_t>(headers.size() - 1)};
  // The last header's size is not written, because it is whatever remains after the others.
  for (std::size_t i = 0; i + 1 < headers.size(); ++i) {
    std::size_t size = headers[i].size();
    // A size is written as as many 255s as fit, then the rest: 600 becomes 255, 255, 90. An exact
    // 255 becomes 255, 0, since only a byte below 255 ends a size.
    for (; size >= 255; size -= 255) cookie.push_back(255);
    cookie.push_back(static_cast<std::uint8_t>(size));
  }
  for (const auto& header : headers) cookie.insert(cookie.end(), header.begin(), header.end());
  return cookie;
}

// Returns interleaved samples, so a stereo file gives two floats per frame. The raw little-endian
// bytes are read straight into floats, which assumes a host of the same byte order. The path
// stands in single quotes for the shell and must not contain one itself.
std::vector<float> ffmpegFloatPcm(const std::filesystem::path& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen(("ffmpeg -nostdin -v error -i '" + path.string() + "' -f f32le -").c_str(), "r"), pclose);
  std::vector<float> samples;
  float buffer[4096];
  while (const std::size_t n = std::fread(buffer, sizeof(float), 4096, pipe.get())) samples.insert(samples.end(), buffer, buffer + n);
  return samples;
}

// Frame counts the platform's converters give for the same packets.
TEST(AudioConverter, DecodesPacketsWithThePlatformsFrameCounts) {
  struct Case {
    MediaFixture fixture;
    std::int64_t framesPerPacket, implicitTrim;
  };
  const Case cases[] = {
      {MediaFixture::aacM4a, 1024, 0},   // AAC-LC: every packet's 1024 frames, no trim
      {MediaFixture::opusMp4, 960, 120}, // Opus: no pre-skip, the implicit 120 dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(mediaFixture(c.fixture).filename().string());
    auto asset = Asset::make(mediaFixture(c.fixture));
    const auto track = asset->loadTracks(kCMMediaType_Audio).at(0);
    const auto& description = *track->formatDescriptions().at(0);
    auto reader = AssetReader::make(asset);
    // No output settings are given, so the reader delivers the stored packets instead of decoded
    // sound.
    auto output = AssetReaderTrackOutput::make(track, std::monostate{});
    reader->addOutput(output);
    ASSERT_TRUE(reader->startReading());
    std::vector<std::shared_ptr<SampleBuffer>> packets;
    while (auto packet = output->copyNextSampleBuffer()) packets.push_back(packet);
    ASSERT_FALSE(packets.empty());

    const auto& input = *description.audioStreamBasicDescription;
    AudioStreamBasicDescription pcm;
    pcm.mFormatID = kAudioFormatLinearPCM;
    // Rate and channel count are those of the stream, so neither resampling nor mixing can change
    // the number of frames.
    pcm.mSampleRate = input.mSampleRate;
    pcm.mChannelsPerFrame = input.mChannelsPerFrame;
    std::unique_ptr<AudioConverter> converter;
    ASSERT_EQ(AudioConverter::create(input, description.magicCookie, pcm, &converter), noErr);
    std::vector<float> out;
    for (const auto& packet : packets)
      ASSERT_EQ(converter->convertPacket(packet->dataBuffer().data(), packet->dataBuffer().size(), out), noErr);
    // Draining comes after the last packet and before counting, so frames still held in the
    // decoder are included.
    ASSERT_EQ(converter->finish(out), noErr);
    const auto frames = static_cast<std::int64_t>(out.size()) / converter->outputChannels();
    // Ten Opus packets, for example, must give 10 × 960 - 120 = 9480 frames, and ten AAC packets
    // exactly 10240.
    EXPECT_EQ(frames, static_cast<std::int64_t>(packets.size()) * c.framesPerPacket - c.implicitTrim);
    float peak = 0;
    // The right number of frames could still be all zeros, so the loudest sample is checked as
    // well.
    for (const float v : out) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.05f) << "a tone, not silence";
  }
}

// Vorbis packets as the Matroska remux hands them over: the headers as the cookie, then the audio
// packets. The first one only primes the overlap; the rest give ffmpeg's own samples, untrimmed.
TEST(AudioConverter, DecodesVorbisFromItsLacedHeaders) {
  tamrin::test::TempDir folder;
  const auto path = folder.path() / "tone.ogg";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 -ac 2 "
                         "-c:a libvorbis '" + path.string() + "'").c_str()), 0);
  auto packets = oggPackets(path);
  // Three headers, the priming packet and at least one more are needed for the indexing below.
  ASSERT_GT(packets.size(), 4u);
  const std::vector<std::vector<std::uint8_t>> headers(packets.begin(), packets.begin() + 3);
  // The type byte of a Vorbis identification header is 1, so this confirms that the packets were
  // split at the right places.
  ASSERT_EQ(headers[0].at(0), 1) << "identification header";

  std::unique_ptr<AudioConverter> converter;
  // The headers go in at creation, as a Vorbis decoder cannot be set up without the codebooks they
  // carry.
  ASSERT_EQ(AudioConverter::create({48000, kAudioFormatVorbis, 0, 0, 0, 0, 2, 0}, xiphLaced(headers),
                                   {48000, kAudioFormatLinearPCM, 0, 0, 0, 0, 2, 32}, &converter), noErr);
  std::vector<float> out;
  ASSERT_EQ(converter->convertPacket(packets[3].data(), packets[3].size(), out), noErr);
  EXPECT_TRUE(out.empty()) << "the first packet yields no frames";
  for (std::size_t i = 4; i < packets.size(); ++i)
    ASSERT_EQ(converter->convertPacket(packets[i].data(), packets[i].size(), out), noErr);
  ASSERT_EQ(converter->finish(out), noErr);

  // ffmpeg trims the last packet to the final granule position; nothing else differs.
  const auto reference = ffmpegFloatPcm(path);
  // This must hold before the next line, whose unsigned subtraction would otherwise wrap to a huge
  // number. It also keeps the sample loop within the output.
  ASSERT_GE(out.size(), reference.size());
  // The sizes count samples, not frames, hence the factor 2 for the two channels.
  EXPECT_LT(out.size() - reference.size(), 2u * 2048) << "more than one block past the end";
  for (std::size_t i = 0; i < reference.size(); ++i) ASSERT_NEAR(out[i], reference[i], 1e-6f) << "sample " << i;

  // By the lacing above, this record announces three headers, the first of 30 bytes and the second
  // of none, yet only two bytes follow the sizes.
  EXPECT_NE(AudioConverter::create({48000, kAudioFormatVorbis, 0, 0, 0, 0, 2, 0}, {2, 30, 0, 1, 2},
                                   {48000, kAudioFormatLinearPCM, 0, 0, 0, 0, 2, 32}, &converter), noErr)
      << "damaged headers";
}

TEST(AudioConverter, RefusesUnsupportedFormats) {
  AudioStreamBasicDescription pcm{48000, kAudioFormatLinearPCM, 0, 0, 0, 0, 2, 32};
  std::unique_ptr<AudioConverter> converter;
  EXPECT_EQ(AudioConverter::create({48000, makeFourCharCode("alac"), 0, 0, 0, 0, 2, 0}, {}, pcm, &converter),
            kAudioConverterErr_FormatNotSupported);
  // Opus itself is supported, as the stereo case further down shows; here the six channels without
  // a cookie are refused.
  EXPECT_EQ(AudioConverter::create({48000, kAudioFormatOpus, 0, 0, 0, 0, 6, 0}, {}, pcm, &converter),
            kAudioConverterErr_FormatNotSupported);
  EXPECT_EQ(AudioConverter::create({48000, kAudioFormatVorbis, 0, 0, 0, 0, 2, 0}, {}, pcm, &converter),
            kAudioConverterErr_FormatNotSupported) << "Vorbis needs its headers";
  // Both sides are compressed here, and the converter refuses to go from one such format directly
  // to another.
  AudioStreamBasicDescription toAac = pcm;
  toAac.mFormatID = kAudioFormatMPEG4AAC;
  EXPECT_EQ(AudioConverter::create({48000, kAudioFormatOpus, 0, 0, 0, 0, 2, 0}, {}, toAac, &converter),
            kAudioConverterErr_FormatNotSupported);
  ASSERT_EQ(AudioConverter::create({48000, kAudioFormatOpus, 0, 0, 0, 0, 2, 0}, {}, pcm, &converter), noErr);
  std::vector<float> out;
  // A missing packet is an error when pushing and not a way to flush; finish is the call for that.
  EXPECT_EQ(converter->convertPacket(nullptr, 0, out), kAudio_ParamError);
}

// The decoders the format services list, and the formats an AAC configuration decodes to.
TEST(AudioFormatServices, ListDecodersAndTheFormatsOfAnAACStream) {
  for (const FourCharCode format : {kAudioFormatMPEG4AAC, kAudioFormatMPEG4AAC_HE, kAudioFormatOpus, kAudioFormatVorbis,
                                    makeFourCharCode("alac")}) {
    SCOPED_TRACE(fourCharCodeString(format));
    // The starting value 99 makes sure that the 0 expected for the unlisted format was really
    // written by the call.
    std::uint32_t size = 99;
    ASSERT_EQ(AudioFormatGetPropertyInfo(kAudioFormatProperty_Decoders, sizeof format, &format, &size), noErr);
    // A format without a decoder is not an error: the query succeeds and reports a size of zero,
    // so there is nothing to fetch.
    const bool known = format != makeFourCharCode("alac");
    EXPECT_EQ(size, known ? sizeof(AudioClassDescription) : 0u);
    if (!known) continue;
    AudioClassDescription decoder;
    ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_Decoders, sizeof format, &format, &size, &decoder), noErr);
    EXPECT_EQ(decoder, (AudioClassDescription{kAudioDecoderComponentType, format, kTamrinLibavcodecManufacturer}));
  }
  std::uint32_t size = 0;
  const std::uint16_t shortSpecifier = 0;
  // The specifier is a format code of four bytes, so a claimed size of 2 has to be rejected.
  EXPECT_EQ(AudioFormatGetPropertyInfo(kAudioFormatProperty_Decoders, 2, &shortSpecifier, &size),
            kAudioFormatBadSpecifierSizeError);

  struct Entry {
    FourCharCode format;
    double rate;
    std::uint32_t channels;
  };
  struct Case {
    std::vector<std::uint8_t> asc;
    std::vector<Entry> expected;
  };
  const FourCharCode lc = kAudioFormatMPEG4AAC, he = kAudioFormatMPEG4AAC_HE, hev2 = kAudioFormatMPEG4AAC_HE_V2;
  // The expected lists run from the richest reading of a stream to the plainest. With SBR the
  // plain AAC-LC entry has half the rate, such as 24000 under 48000, because a decoder that
  // ignores the extension yields only the core signal. The order is part of the contract, as the
  // entries are compared by index.
  const Case cases[] = {
      {{0x12, 0x10}, {{lc, 44100, 2}}},
      {{0x11, 0x88}, {{lc, 48000, 1}}},
      {{0x13, 0x10, 0x56, 0xE5, 0x98}, {{he, 48000, 2}, {lc, 24000, 2}}},  // backward-compatible SBR
      {{0x12, 0x10, 0x56, 0xE5, 0x00}, {{lc, 44100, 2}}},                  // SBR explicitly absent
      {{0x2B, 0x92, 0x08}, {{he, 44100, 2}, {lc, 22050, 2}}},              // explicit SBR
      {{0xEB, 0x92, 0x08}, {{hev2, 44100, 2}, {he, 44100, 2}, {lc, 22050, 2}}},
  };
  for (const auto& c : cases) {
    for (const bool esds : {true, false}) {  // the platform takes the bare configuration too
      // The query structure below stores only a pointer into this vector, so the vector has to
      // live until the last call that uses it.
      const auto cookie = esds ? mpeg4AudioMagicCookie(c.asc) : c.asc;
      AudioFormatInfo info;
      info.mASBD.mFormatID = kAudioFormatMPEG4AAC;
      info.mMagicCookie = cookie.data();
      info.mMagicCookieSize = static_cast<std::uint32_t>(cookie.size());
      ASSERT_EQ(AudioFormatGetPropertyInfo(kAudioFormatProperty_FormatList, sizeof info, &info, &size), noErr);
      // Sizes are in bytes, so a stream with three readings must report three times the size of
      // one list item.
      ASSERT_EQ(size, c.expected.size() * sizeof(AudioFormatListItem));
      std::vector<AudioFormatListItem> items(c.expected.size());
      ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_FormatList, sizeof info, &info, &size, items.data()),
                noErr);
      for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].mASBD.mFormatID, c.expected[i].format) << i;
        EXPECT_EQ(items[i].mASBD.mSampleRate, c.expected[i].rate) << i;
        EXPECT_EQ(items[i].mASBD.mChannelsPerFrame, c.expected[i].channels) << i;
      }
      // A smaller buffer gets the entries that fit.
      size = sizeof(AudioFormatListItem);
      ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_FormatList, sizeof info, &info, &size, items.data()),
                noErr);
      // The size works both ways: it goes in as the room available and comes back as the bytes
      // written. A list of three entries is therefore cut to its first without an error.
      EXPECT_EQ(size, sizeof(AudioFormatListItem));
    }
  }

  // An AAC-LC description completed for the encoder; shapes it cannot make are refused.
  AudioStreamBasicDescription aac{44100, kAudioFormatMPEG4AAC, 0, 0, 0, 0, 2, 0};
  size = sizeof aac;
  ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_FormatInfo, 0, nullptr, &size, &aac), noErr);
  // The call reads the partial description and completes it in place, adding the AAC-LC object
  // type as the flags and 1024 frames per packet.
  EXPECT_EQ(aac, (AudioStreamBasicDescription{44100, kAudioFormatMPEG4AAC, kMPEG4Object_AAC_LC, 0, 1024, 0, 2, 0}));
  // Each of these differs from the accepted description in one field: the rate 44000, three
  // channels, or a format other than AAC.
  for (const auto& bad : {AudioStreamBasicDescription{44000, kAudioFormatMPEG4AAC, 0, 0, 0, 0, 2, 0},
                          AudioStreamBasicDescription{44100, kAudioFormatMPEG4AAC, 0, 0, 0, 0, 3, 0},
                          AudioStreamBasicDescription{44100, kAudioFormatOpus, 0, 0, 0, 0, 2, 0}}) {
    // The call writes to its description and the listed ones are const, so it works on a copy.
    auto description = bad;
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_FormatInfo, 0, nullptr, &size, &description),
              kAudioFormatUnsupportedDataFormatError);
  }
}

// A source of packets for pull decoding. It must outlive the conversion, because the callback
// hands out pointers into it instead of copies.
struct PacketFeed {
  std::vector<std::vector<std::uint8_t>> packets;
  // Index of the next packet to give out. Setting it back to 0 replays the same packets for
  // another converter.
  std::size_t next = 0;
  OSStatus endStatus = noErr;  // what the feed answers once every packet is out
  // Kept as a member because the callback returns its address, which has to stay valid after the
  // callback has returned.
  AudioStreamPacketDescription description;

  static OSStatus supply(AudioConverter*, std::uint32_t* count, AudioBufferList* data,
                         AudioStreamPacketDescription** description, void* user) {
    // The callback is static and has no object of its own; the feed comes back through the user
    // pointer given to fillComplexBuffer.
    auto& feed = *static_cast<PacketFeed*>(user);
    if (feed.next == feed.packets.size()) {
      *count = 0;
      // Zero packets with noErr mean the end of the stream, while any other status has to travel
      // back to whoever asked for frames.
      return feed.endStatus;
    }
    // One packet per call, however many were asked for. The reference matters: a local copy would
    // be gone before the converter could read it.
    auto& packet = feed.packets[feed.next++];
    data->mBuffers[0] = {0, static_cast<std::uint32_t>(packet.size()), packet.data()};
    feed.description = {0, 0, static_cast<std::uint32_t>(packet.size())};
    // The converter may pass null here when it has no use for a packet description.
    if (description) *description = &feed.description;
    *count = 1;
    return noErr;
  }
};

// Pull decoding as the platform's converters do it: packets through the input callback, the
// callback's status handed back with the frames made so far, 0 packets flushing the decoder.
TEST(AudioConverter, PullsPacketsThroughTheInputCallback) {
  auto asset = Asset::make(mediaFixture(MediaFixture::aacM4a));
  const auto track = asset->loadTracks(kCMMediaType_Audio).at(0);
  const auto& description = *track->formatDescriptions().at(0);
  auto reader = AssetReader::make(asset);
  auto output = AssetReaderTrackOutput::make(track, std::monostate{});
  reader->addOutput(output);
  ASSERT_TRUE(reader->startReading());
  PacketFeed feed;
  while (auto packet = output->copyNextSampleBuffer()) feed.packets.push_back(packet->dataBuffer());
  // Every packet counts in full, the first and last included, so ten packets would mean 10240
  // frames.
  const auto expectedFrames = static_cast<std::uint32_t>(feed.packets.size() * 1024);

  const auto pcm = interleavedFloatPCMDescription(44100, 1);
  // The same packets are decoded twice, once with a plain end and once with a nonzero status at
  // the end. The frame total must be the same both times.
  for (const OSStatus endStatus : {noErr, static_cast<OSStatus>(0x61656F64)}) {
    SCOPED_TRACE(endStatus);
    std::unique_ptr<AudioConverter> converter;
    ASSERT_EQ(AudioConverter::create({44100, kAudioFormatMPEG4AAC, 0, 0, 1024, 0, 1, 0}, pcm, &converter), noErr);
    // This form of create takes no cookie, so the decoder's configuration is set as a property
    // before the first packet is pulled.
    ASSERT_EQ(converter->setProperty(kAudioConverterDecompressionMagicCookie,
                                     static_cast<std::uint32_t>(description.magicCookie.size()),
                                     description.magicCookie.data()),
              noErr);
    AudioStreamBasicDescription current;
    std::uint32_t size = sizeof current;
    ASSERT_EQ(converter->getProperty(kAudioConverterCurrentOutputStreamDescription, &size, &current), noErr);
    EXPECT_EQ(current, pcm);
    size = 2;
    // A size of 2 cannot hold the description, and the call must say so instead of writing part of
    // it.
    EXPECT_EQ(converter->getProperty(kAudioConverterCurrentOutputStreamDescription, &size, &current),
              kAudioConverterErr_BadPropertySizeError);

    feed.next = 0;
    feed.endStatus = endStatus;
    // The sound is mono, so 4096 floats hold exactly 4096 frames.
    std::vector<float> buffer(4096);
    std::uint32_t total = 0;
    OSStatus status = noErr;
    for (;;) {
      AudioBufferList list;
      // The list is built anew each round with the full capacity in bytes, 4096 × 4 = 16384.
      list.mBuffers[0] = {1, static_cast<std::uint32_t>(buffer.size() * 4), buffer.data()};
      // Goes in as the number of frames wanted and comes back as the number made, so it has to be
      // reset for each call.
      std::uint32_t frames = 4096;
      status = converter->fillComplexBuffer(&PacketFeed::supply, &feed, &frames, &list, nullptr);
      // Added before the status is looked at, because the call that reports the end status may
      // also deliver the last frames.
      total += frames;
      // There are two ways out: a status passed on from the feed, or a successful call without
      // frames, which is how a plain end shows itself.
      if (status != noErr || frames == 0) break;
      EXPECT_LE(frames, 4096u);
    }
    EXPECT_EQ(status, endStatus);
    // Shows that the converter asked for every packet and did not stop early.
    EXPECT_EQ(feed.next, feed.packets.size());
    EXPECT_EQ(total, expectedFrames) << "AAC-LC holds nothing back";
  }
}

// The order of steps matters: the bit rate can be set until the cookie is requested, and from then
// on it is fixed.
TEST(AudioConverter, EncoderOffersTheTableOfBitRatesAndFixesThemOnceEncoding) {
  const auto pcm = interleavedFloatPCMDescription(48000, 2);
  std::unique_ptr<AudioConverter> encoder;
  ASSERT_EQ(AudioConverter::create(pcm, {48000, kAudioFormatMPEG4AAC, 0, 0, 0, 0, 2, 0}, &encoder), noErr);
  std::uint32_t size = 0;
  ASSERT_EQ(encoder->getPropertyInfo(kAudioConverterApplicableEncodeBitRates, &size), noErr);
  // The property's size is in bytes, so dividing by the size of one range gives the number of
  // entries.
  std::vector<AudioValueRange> ranges(size / sizeof(AudioValueRange));
  ASSERT_EQ(encoder->getProperty(kAudioConverterApplicableEncodeBitRates, &size, ranges.data()), noErr);
  EXPECT_EQ(ranges, aacLCApplicableEncodeBitRates(48000, 2));
  EXPECT_EQ(ranges.front().mMinimum, 16000);
  EXPECT_EQ(ranges.back().mMaximum, 320000);
  // Low rates cap what each channel can carry: 6144 bits per 1024-frame block.
  EXPECT_EQ(aacLCApplicableEncodeBitRates(8000, 1).back().mMaximum, 48000);

  std::uint32_t rate = 100;
  // 100 lies far below the lowest offered rate of 16000, so it is refused although the encoder is
  // still open to changes.
  EXPECT_NE(encoder->setProperty(kAudioConverterEncodeBitRate, sizeof rate, &rate), noErr);
  rate = 128000;
  ASSERT_EQ(encoder->setProperty(kAudioConverterEncodeBitRate, sizeof rate, &rate), noErr);
  // The compression cookie names the stream; asking for it opens the encoder, fixing its settings.
  ASSERT_EQ(encoder->getPropertyInfo(kAudioConverterCompressionMagicCookie, &size), noErr);
  std::vector<std::uint8_t> cookie(size);
  ASSERT_EQ(encoder->getProperty(kAudioConverterCompressionMagicCookie, &size, cookie.data()), noErr);
  // The bytes up to index 23 are read next, and 25 is subtracted from the size, which must not go
  // below zero.
  ASSERT_GT(cookie.size(), 24u);
  // The second of these bytes is a length that grows with the cookie, so it is computed and not
  // fixed: a cookie of 30 bytes must have 5 there.
  EXPECT_EQ(std::vector<std::uint8_t>(cookie.begin() + 20, cookie.begin() + 24),
            (std::vector<std::uint8_t>{0x05, static_cast<std::uint8_t>(cookie.size() - 25), 0x11, 0x90}))
      << "AAC-LC, 48 kHz, stereo (libavcodec adds an explicit no-SBR extension)";
  rate = 96000;
  // 96000 is between the lowest and highest offered rates, and the error is the one for an
  // unsupported property, so it is the moment that is refused and not the value.
  EXPECT_EQ(encoder->setProperty(kAudioConverterEncodeBitRate, sizeof rate, &rate),
            kAudioConverterErr_PropertyNotSupported);
  std::uint32_t current = 0;
  size = sizeof current;
  ASSERT_EQ(encoder->getProperty(kAudioConverterEncodeBitRate, &size, &current), noErr);
  // The refused change must leave no trace: the rate accepted earlier still stands.
  EXPECT_EQ(current, 128000u);
}

}  // namespace
}  // namespace platform
