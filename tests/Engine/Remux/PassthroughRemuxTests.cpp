/*
 * Remuxes small H.264 files into QuickTime movies and checks the results with ffprobe and by
 * per-frame MD5s. The first tests run the whole remux and cover timing, the choice of audio, and
 * what is left in the destination folder after a success or a failure. The later ones call the
 * feeding step directly with prepared samples, to bring about a refused append and a stall. Those
 * need a writer whose inputs are added before writing starts and whose session is opened before
 * the first sample is fed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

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

// Several tests ask for pt-25.mkv, so a name must go with one choice of rate and audio. The two
// B-frames make decode order differ from display order.
fs::path source(const std::string& name, const std::string& rate, const std::string& audio) {
  return test::decodeFixture(name, std::string(test::kFfmpegQuiet) + "-f lavfi -i testsrc2=size=160x120:rate=" + rate +
                                       " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -c:v libx264 -preset ultrafast "
                                       "-bf 2 -pix_fmt yuv420p " + audio + " {out}");
}

// Sorted because directory iteration has no defined order, and the callers compare whole lists.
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
  // At 25 fps a frame lasts exactly 40 ms, so millisecond ticks are kept. At 30000/1001 it lasts
  // about 33.37 ms, which whole milliseconds can only store as gaps of 33 and 34; the movie must
  // then use 1001 ticks of 1/30000 s.
  for (const Case& c : {Case{"even 40-tick gaps", "25", "1/1000", 40}, Case{"29.97 with jitter", "30000/1001", "1/30000", 1001}}) {
    const auto file = source(std::string("pt-") + (c.duration == 40 ? "25" : "2997") + ".mkv", c.rate, "-c:a aac");
    test::TempDir out;
    // The source has an AAC track, so the single stream expected below shows that the flag alone
    // leaves audio out.
    const auto result = PassthroughRemuxer::remux(readBytes(file), out / "movie.mov", false);
    EXPECT_FALSE(result.audioIncluded) << c.name;
    EXPECT_GT(result.reorderShiftTicks, 0) << c.name;  // B-frames
    const auto probe = test::ffprobe(out / "movie.mov", "-show_streams -show_packets");
    ASSERT_EQ(probe.at("streams").size(), 1u) << c.name;
    EXPECT_EQ(probe.at("streams").at(0).at("time_base"), c.timeBase) << c.name;
    EXPECT_EQ(probe.at("streams").at(0).at("codec_name"), "h264") << c.name;
    EXPECT_EQ(probe.at("packets").at(0).at("duration").get<std::int64_t>(), c.duration) << c.name;
    EXPECT_EQ(static_cast<std::int64_t>(probe.at("packets").size()), result.videoFrameCount) << c.name;
    // The frames are copied, not encoded again, so the movie has to give the same checksums as its
    // source.
    EXPECT_EQ(test::trimmedFrameMD5s(out / "movie.mov", "0:v"), test::trimmedFrameMD5s(file, "0:v")) << c.name;
    EXPECT_EQ(names(out.path()), std::vector<std::string>{"movie.mov"}) << c.name;
  }
}

// Audio is asked for in both runs. A codec that isn't carried over doesn't fail the remux: the
// movie is written with video only, and the result says so.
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
  // Finds the frame by its content, so the test needs no knowledge of the container's layout. The
  // assertion stops the test before anything is written through an end iterator.
  const auto at = std::search(bytes.begin(), bytes.end(), frame.begin(), frame.end());
  ASSERT_NE(at, bytes.end());
  // As a four-byte length, FF FF FF FF is far larger than the frame. Overwriting without inserting
  // keeps the container's own sizes correct, so the file still demuxes and the error arises in the
  // framing check.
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
  // Two streams prove that the old text file was replaced by a real movie.
  EXPECT_EQ(test::ffprobe(out / "movie.mov", "-show_streams").at("streams").size(), 2u);
  EXPECT_EQ(names(out.path()), std::vector<std::string>{"movie.mov"});
}

using Samples = std::vector<std::shared_ptr<platform::SampleBuffer>>;

// The 25 fps fixture's frames as prepared video samples, their times `stretch` times longer.
struct PreparedVideo {
  PassthroughRemuxer::VideoFormat format;
  Samples samples;
};
PreparedVideo preparedVideo(std::int64_t stretch) {
  const auto track = test::demuxVideo(source("pt-25.mkv", "25", "-c:a aac"));
  // The format is made first because each sample below refers to it.
  PreparedVideo out{PassthroughRemuxer::makeVideoFormat(track.track.codecID, *track.track.codecPrivate), {}};
  // Packets come in decode order, so their decode times are simply 40 ms apart, starting 80 ms
  // early to leave room for the reordering. With a stretch of 1, packet 0 decodes at -80 and
  // packet 2 at 0; with 10 the first is at -800.
  for (std::size_t i = 0; i < track.packets.size(); ++i)
    out.samples.push_back(PassthroughRemuxer::makeSampleBuffer(
        track.packets[i].data, out.format.format, platform::CMTimeMake((static_cast<std::int64_t>(i) * 40 - 80) * stretch, 1000),
        platform::CMTimeMake(track.packets[i].timecode * stretch, 1000), platform::CMTimeMake(40 * stretch, 1000),
        track.packets[i].isKeyframe));
  return out;
}

// An AAC sample without bytes: the writer refuses it.
Samples refusedAudio(const std::shared_ptr<const platform::FormatDescription>& aacFormat) {
  return {platform::SampleBuffer::makeWithData({}, aacFormat, 1, {platform::kCMTimeInvalid, platform::kCMTimeZero, platform::kCMTimeZero})};
}

TEST(PassthroughRemux, ARefusedAudioAppendFailsTheFeed) {
  const auto prepared = preparedVideo(1);
  const auto& format = prepared.format;
  const auto& video = prepared.samples;
  const auto aacFormat = PassthroughRemuxer::makeAACFormat(Bytes{0x11, 0x90}, 48000, 2);
  const Samples audio = refusedAudio(aacFormat);

  test::TempDir out;
  const auto writer = platform::AssetWriter::make(out / "movie.mov", platform::AVFileTypeQuickTimeMovie);
  const auto vInput = platform::AssetWriterInput::make(platform::kCMMediaType_Video, std::monostate{}, format.format);
  const auto aInput = platform::AssetWriterInput::make(platform::kCMMediaType_Audio, std::monostate{}, aacFormat);
  writer->addInput(vInput);
  writer->addInput(aInput);
  ASSERT_TRUE(writer->startWriting());
  writer->startSessionAtSourceTime(platform::kCMTimeZero);
  try {
    // The real clock is used, so the timeout plays no part and the failure has to come from the
    // refused append.
    PassthroughRemuxer::feedWriter(vInput, video, aInput, audio, writer, platform::Clock::system());
    FAIL();
  } catch (const RemuxError& e) {
    EXPECT_EQ(e.kind(), RemuxError::Case::finishFailed);
    // Tests only the beginning of the text; the reason after the colon is left open.
    EXPECT_EQ(e.text().rfind("audio append failed at frame 0: ", 0), 0u) << e.text();
  }
  writer->cancelWriting();
}

// Moves on by a fixed step at every reading: a watchdog that looks at it reaches its deadline
// after a few looks, and the test never waits out the real timeout.
class SteppingClock final : public platform::Clock {
 public:
  explicit SteppingClock(Duration step) : step_(step) {}
  // The first reading gives one step, the second two, and so on. The counter is mutable because
  // now() is const, and atomic so that readings from several threads don't lose a step.
  TimePoint now() const override { return TimePoint(step_ * ++readings_); }
  // Reports the current position without moving the clock on.
  WallTimePoint wallNow() const override { return WallTimePoint(step_ * readings_.load()); }

 private:
  const Duration step_;
  mutable std::atomic<std::int64_t> readings_{0};
};

// A third input that never gets a sample holds the movie's interleaving back: the video stops
// being ready after a few frames and the feed makes no more progress. After the stall timeout
// the writing is cancelled and the feed fails with the stall text.
TEST(PassthroughRemux, AFeedThatStopsProgressingFailsAfterTheStallTimeout) {
  // Frames of 400 ms: the video is a second ahead of the idle input after three of them.
  const auto prepared = preparedVideo(10);
  const auto aacFormat = PassthroughRemuxer::makeAACFormat(Bytes{0x11, 0x90}, 48000, 2);
  test::TempDir out;
  const auto writer = platform::AssetWriter::make(out / "movie.mov", platform::AVFileTypeQuickTimeMovie);
  const auto vInput = platform::AssetWriterInput::make(platform::kCMMediaType_Video, std::monostate{}, prepared.format.format);
  const auto idle = platform::AssetWriterInput::make(platform::kCMMediaType_Audio, std::monostate{}, aacFormat);
  writer->addInput(vInput);
  writer->addInput(idle);
  ASSERT_TRUE(writer->startWriting());
  writer->startSessionAtSourceTime(platform::kCMTimeZero);
  // With steps of 10 s, three further readings cover the 30 s limit: if progress was last noted at
  // 10 s, the reading of 40 s reaches it.
  const SteppingClock clock(std::chrono::seconds(10));
  try {
    // The idle input is known to the writer but not passed to the feed, which is told there is no
    // audio. Nothing can therefore end the wait except the timeout.
    PassthroughRemuxer::feedWriter(vInput, prepared.samples, nullptr, {}, writer, clock);
    FAIL();
  } catch (const RemuxError& e) {
    EXPECT_EQ(e.kind(), RemuxError::Case::finishFailed);
    EXPECT_EQ(e.text(), "passthrough mux stalled — no append progress on either input for 30s");
  }
  // The feed has to cancel the writer itself, as the test never does, and no partial movie may
  // remain.
  EXPECT_EQ(writer->status(), platform::AssetWriterStatus::cancelled);
  EXPECT_FALSE(fs::exists(out / "movie.mov"));
}

}  // namespace
}  // namespace tamrin
