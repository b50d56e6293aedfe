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
  std::vector<std::uint8_t> pending;
  std::size_t at = 0;
  while (at + 27 <= file.size() && std::equal(file.begin() + at, file.begin() + at + 4, "OggS")) {
    const std::size_t segments = file[at + 26];
    std::size_t data = at + 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) {
      const std::size_t length = file.at(at + 27 + i);
      pending.insert(pending.end(), file.begin() + data, file.begin() + data + length);
      data += length;
      if (length < 255) packets.push_back(std::exchange(pending, {}));
    }
    at = data;
  }
  return packets;
}

// Vorbis's three headers as one Xiph-laced record, as Matroska stores them.
std::vector<std::uint8_t> xiphLaced(const std::vector<std::vector<std::uint8_t>>& headers) {
  std::vector<std::uint8_t> cookie{static_cast<std::uint8_t>(headers.size() - 1)};
  for (std::size_t i = 0; i + 1 < headers.size(); ++i) {
    std::size_t size = headers[i].size();
    for (; size >= 255; size -= 255) cookie.push_back(255);
    cookie.push_back(static_cast<std::uint8_t>(size));
  }
  for (const auto& header : headers) cookie.insert(cookie.end(), header.begin(), header.end());
  return cookie;
}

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
    auto output = AssetReaderTrackOutput::make(track, std::monostate{});
    reader->addOutput(output);
    ASSERT_TRUE(reader->startReading());
    std::vector<std::shared_ptr<SampleBuffer>> packets;
    while (auto packet = output->copyNextSampleBuffer()) packets.push_back(packet);
    ASSERT_FALSE(packets.empty());

    const auto& input = *description.audioStreamBasicDescription;
    AudioStreamBasicDescription pcm;
    pcm.mFormatID = kAudioFormatLinearPCM;
    pcm.mSampleRate = input.mSampleRate;
    pcm.mChannelsPerFrame = input.mChannelsPerFrame;
    std::unique_ptr<AudioConverter> converter;
    ASSERT_EQ(AudioConverter::create(input, description.magicCookie, pcm, &converter), noErr);
    std::vector<float> out;
    for (const auto& packet : packets)
      ASSERT_EQ(converter->convertPacket(packet->dataBuffer().data(), packet->dataBuffer().size(), out), noErr);
    ASSERT_EQ(converter->finish(out), noErr);
    const auto frames = static_cast<std::int64_t>(out.size()) / converter->outputChannels();
    EXPECT_EQ(frames, static_cast<std::int64_t>(packets.size()) * c.framesPerPacket - c.implicitTrim);
    float peak = 0;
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
  ASSERT_GT(packets.size(), 4u);
  const std::vector<std::vector<std::uint8_t>> headers(packets.begin(), packets.begin() + 3);
  ASSERT_EQ(headers[0].at(0), 1) << "identification header";

  std::unique_ptr<AudioConverter> converter;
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
  ASSERT_GE(out.size(), reference.size());
  EXPECT_LT(out.size() - reference.size(), 2u * 2048) << "more than one block past the end";
  for (std::size_t i = 0; i < reference.size(); ++i) ASSERT_NEAR(out[i], reference[i], 1e-6f) << "sample " << i;

  EXPECT_NE(AudioConverter::create({48000, kAudioFormatVorbis, 0, 0, 0, 0, 2, 0}, {2, 30, 0, 1, 2},
                                   {48000, kAudioFormatLinearPCM, 0, 0, 0, 0, 2, 32}, &converter), noErr)
      << "damaged headers";
}

TEST(AudioConverter, RefusesUnsupportedFormats) {
  AudioStreamBasicDescription pcm{48000, kAudioFormatLinearPCM, 0, 0, 0, 0, 2, 32};
  std::unique_ptr<AudioConverter> converter;
  EXPECT_EQ(AudioConverter::create({48000, makeFourCharCode("alac"), 0, 0, 0, 0, 2, 0}, {}, pcm, &converter),
            kAudioConverterErr_FormatNotSupported);
  EXPECT_EQ(AudioConverter::create({48000, kAudioFormatOpus, 0, 0, 0, 0, 6, 0}, {}, pcm, &converter),
            kAudioConverterErr_FormatNotSupported);
  EXPECT_EQ(AudioConverter::create({48000, kAudioFormatVorbis, 0, 0, 0, 0, 2, 0}, {}, pcm, &converter),
            kAudioConverterErr_FormatNotSupported) << "Vorbis needs its headers";
  AudioStreamBasicDescription toAac = pcm;
  toAac.mFormatID = kAudioFormatMPEG4AAC;
  EXPECT_EQ(AudioConverter::create({48000, kAudioFormatOpus, 0, 0, 0, 0, 2, 0}, {}, toAac, &converter),
            kAudioConverterErr_FormatNotSupported);
  ASSERT_EQ(AudioConverter::create({48000, kAudioFormatOpus, 0, 0, 0, 0, 2, 0}, {}, pcm, &converter), noErr);
  std::vector<float> out;
  EXPECT_EQ(converter->convertPacket(nullptr, 0, out), kAudio_ParamError);
}

}  // namespace
}  // namespace platform
