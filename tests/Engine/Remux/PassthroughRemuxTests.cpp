#include <gtest/gtest.h>

#include <algorithm>

#include "DecodeFixtures.h"
#include "Engine/Remux/PassthroughRemuxer.h"
#include "Platform/Media/AssetWriterSettings.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path source(const std::string& name, const std::string& rate, const std::string& audio) {
  return test::decodeFixture(name, std::string(test::kFfmpegQuiet) + "-f lavfi -i testsrc2=size=160x120:rate=" + rate +
                                       " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -c:v libx264 -preset ultrafast "
                                       "-bf 2 -pix_fmt yuv420p " + audio + " {out}");
}

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PassthroughRemux, TimingFollowsTheTicksOrASnappedStandardRate) {
  struct Case {
    const char* name;
    std::string rate;
    std::string timeBase;
    std::int64_t duration;
  };
  for (const Case& c : {Case{"even 40-tick gaps", "25", "1/1000", 40}, Case{"29.97 with jitter", "30000/1001", "1/30000", 1001}}) {
    const auto file = source(std::string("pt-") + (c.duration == 40 ? "25" : "2997") + ".mkv", c.rate, "-c:a aac");
    test::TempDir out;
    const auto result = PassthroughRemuxer::remux(readBytes(file), out / "movie.mov", false);
    EXPECT_FALSE(result.audioIncluded) << c.name;
    EXPECT_GT(result.reorderShiftTicks, 0) << c.name;  // B-frames
    const auto probe = test::ffprobe(out / "movie.mov", "-show_streams -show_packets");
    ASSERT_EQ(probe.at("streams").size(), 1u) << c.name;
    EXPECT_EQ(probe.at("streams").at(0).at("time_base"), c.timeBase) << c.name;
    EXPECT_EQ(probe.at("streams").at(0).at("codec_name"), "h264") << c.name;
    EXPECT_EQ(probe.at("packets").at(0).at("duration").get<std::int64_t>(), c.duration) << c.name;
    EXPECT_EQ(static_cast<std::int64_t>(probe.at("packets").size()), result.videoFrameCount) << c.name;
    EXPECT_EQ(test::trimmedFrameMD5s(out / "movie.mov", "0:v"), test::trimmedFrameMD5s(file, "0:v")) << c.name;
    EXPECT_EQ(names(out.path()), std::vector<std::string>{"movie.mov"}) << c.name;
  }
}

TEST(PassthroughRemux, AACIsCopiedAndOpusLeftOut) {
  test::TempDir out;
  const auto aac = PassthroughRemuxer::remux(readBytes(source("pt-aac.mkv", "25", "-c:a aac")), out / "aac.mov", true);
  EXPECT_TRUE(aac.audioIncluded);
  EXPECT_EQ(test::ffprobe(out / "aac.mov", "-show_streams").at("streams").size(), 2u);
  const auto opus = PassthroughRemuxer::remux(readBytes(source("pt-opus.mkv", "25", "-c:a libopus")), out / "opus.mov", true);
  EXPECT_FALSE(opus.audioIncluded);
  EXPECT_EQ(test::ffprobe(out / "opus.mov", "-show_streams").at("streams").size(), 1u);
}

TEST(PassthroughRemux, AFailureLeavesTheDestinationAsItWas) {
  const auto file = source("pt-25.mkv", "25", "-c:a aac");
  Bytes bytes = readBytes(file);
  // Break the length prefix of one frame inside the file: its framing is then invalid.
  const auto track = test::demuxVideo(file);
  const Bytes& frame = track.packets.at(3).data;
  const auto at = std::search(bytes.begin(), bytes.end(), frame.begin(), frame.end());
  ASSERT_NE(at, bytes.end());
  std::fill_n(at, 4, 0xFF);

  test::TempDir out;
  { std::ofstream(out / "movie.mov") << "the movie that was there"; }
  try {
    PassthroughRemuxer::remux(bytes, out / "movie.mov", true);
    FAIL();
  } catch (const RemuxError& e) {
    EXPECT_EQ(e.kind(), RemuxError::Case::invalidNALFraming);
  }
  EXPECT_EQ(names(out.path()), std::vector<std::string>{"movie.mov"});  // nothing staged is left
  std::ifstream in(out / "movie.mov");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the movie that was there");

  // A successful remux replaces it.
  PassthroughRemuxer::remux(readBytes(file), out / "movie.mov", true);
  EXPECT_EQ(test::ffprobe(out / "movie.mov", "-show_streams").at("streams").size(), 2u);
  EXPECT_EQ(names(out.path()), std::vector<std::string>{"movie.mov"});
}

TEST(PassthroughRemux, ARefusedAudioAppendFailsTheFeed) {
  const auto file = source("pt-25.mkv", "25", "-c:a aac");
  const auto track = test::demuxVideo(file);
  const auto format = PassthroughRemuxer::makeVideoFormat(track.track.codecID, *track.track.codecPrivate);
  std::vector<std::shared_ptr<platform::SampleBuffer>> video;
  for (std::size_t i = 0; i < track.packets.size(); ++i)
    video.push_back(PassthroughRemuxer::makeSampleBuffer(track.packets[i].data, format.format, platform::CMTimeMake(static_cast<std::int64_t>(i) * 40 - 80, 1000),
                                                         platform::CMTimeMake(track.packets[i].timecode, 1000),
                                                         platform::CMTimeMake(40, 1000), track.packets[i].isKeyframe));
  const auto aacFormat = PassthroughRemuxer::makeAACFormat(Bytes{0x11, 0x90}, 48000, 2);
  // An audio sample without bytes: the writer refuses it.
  const std::vector<std::shared_ptr<platform::SampleBuffer>> audio{
      platform::SampleBuffer::makeWithData({}, aacFormat, 1, {platform::kCMTimeInvalid, platform::kCMTimeZero, platform::kCMTimeZero})};

  test::TempDir out;
  const auto writer = platform::AssetWriter::make(out / "movie.mov", platform::AVFileTypeQuickTimeMovie);
  const auto vInput = platform::AssetWriterInput::make(platform::kCMMediaType_Video, std::monostate{}, format.format);
  const auto aInput = platform::AssetWriterInput::make(platform::kCMMediaType_Audio, std::monostate{}, aacFormat);
  writer->addInput(vInput);
  writer->addInput(aInput);
  ASSERT_TRUE(writer->startWriting());
  writer->startSessionAtSourceTime(platform::kCMTimeZero);
  try {
    PassthroughRemuxer::feedWriter(vInput, video, aInput, audio, writer, platform::Clock::system());
    FAIL();
  } catch (const RemuxError& e) {
    EXPECT_EQ(e.kind(), RemuxError::Case::finishFailed);
    EXPECT_EQ(e.text().rfind("audio append failed at frame 0: ", 0), 0u) << e.text();
  }
  writer->cancelWriting();
}

}  // namespace
}  // namespace tamrin
