#include "Platform/Codec/AudioConverter.h"

#include <gtest/gtest.h>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Support/MediaFixtures.h"

namespace platform {
namespace {

using tamrin::test::MediaFixture;
using tamrin::test::mediaFixture;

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
