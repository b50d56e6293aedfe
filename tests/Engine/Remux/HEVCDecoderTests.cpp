/*
 * Makes five-frame HEVC clips with ffmpeg, demuxes them and feeds their packets to HEVCVFRDecoder,
 * then checks frame count, times and pixel hashes. The fixture's decode wraps the call and gathers
 * what the two callbacks deliver into a Run, whose empty count means the decoder declined.
 * XDG_RUNTIME_DIR must point at the fixture's own folder before decoding starts, since leftovers
 * looks there for intermediate files both during and after a run.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "DecodeFixtures.h"
#include "Engine/Remux/HEVCVFRDecoder.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;

// The source runs at 50 frames a second, so frames lie 20 ms apart; the tests' expected times
// follow from that.
std::filesystem::path hevcFixture(const std::string& name, const std::string& options) {
  return test::decodeFixture(name, std::string(test::kFfmpegQuiet) + "-f lavfi -i testsrc2=size=160x120:rate=50 -frames:v 5 " +
                                       "-c:v libx265 " + options + " {out}");
}

// Our temporary files go to a folder of this test alone, so what is left there can be seen.
class HEVCDecoder : public testing::Test {
 protected:
  // The old value is copied into a string, because the pointer from getenv may no longer hold once
  // setenv replaces the variable.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    // A variable that was not set before is removed again, which is not the same as leaving it set
    // but empty.
    if (saved_) setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }
  int leftovers() const {
    int count = 0;
    // Searching backwards from position 0 can match only at the start of the name, so this is a
    // prefix test. Each comparison adds 0 or 1.
    for (const auto& entry : fs::recursive_directory_iterator(runtime_.path()))
      count += entry.path().filename().string().rfind(HEVCVFRDecoder::intermediatePrefix, 0) == 0;
    return count;
  }
  struct Run {
    std::optional<std::int64_t> count;
    std::vector<double> times;
    std::vector<std::string> md5s;
    int filesWhileReading = 0;
  };
  // An empty codec stands for the track's own. The track must have a codecPrivate and a video
  // part, as both are dereferenced here.
  Run decode(const test::DemuxedTrack& t, const std::vector<MatroskaPacket>& packets, std::optional<HDRToneMap> hdr,
             std::string codec = "") {
    Run run;
    // Keeps the highest number of files seen over the calls of this callback, so a file that
    // appears only for a while still counts.
    run.count = HEVCVFRDecoder::decode(codec.empty() ? t.track.codecID : codec, *t.track.codecPrivate, *t.track.video, packets,
                                       t.tickTimescale, hdr,
                                       [&](const auto&) { run.filesWhileReading = std::max(run.filesWhileReading, leftovers()); },
                                       [&](auto image, platform::CMTime time) {
                                         run.times.push_back(time.seconds());
                                         // Hashes are taken only without a tone map, so md5s stays
                                         // empty for mapped runs.
                                         if (!hdr) run.md5s.push_back(test::planarMD5(*image));
                                       });
    return run;
  }

  test::TempDir runtime_{"tamrin-hevc-runtime"};
  std::optional<std::string> saved_;
};

TEST_F(HEVCDecoder, BFramesDecodeLikeFfmpegWithTheSourceTimes) {
  const auto file = hevcFixture("hevc-bframes.mkv", "-x265-params log-level=error:bframes=1:b-adapt=0 -pix_fmt yuv420p");
  const auto track = test::demuxVideo(file);
  std::vector<std::int64_t> timecodes;
  for (const auto& p : track.packets) timecodes.push_back(p.timecode);
  // Packets arrive in decode order: with one B-frame between references, the frame at 40 ms comes
  // before the one at 20 ms that needs it. The decoded times below are in display order and in
  // seconds, so 40 becomes 0.04.
  ASSERT_EQ(timecodes, (std::vector<std::int64_t>{0, 40, 20, 80, 60}));
  ASSERT_EQ(track.tickTimescale, 1000);
  const Run run = decode(track, track.packets, std::nullopt, "V_MPEGH/ISO/HEVC/extra");
  ASSERT_EQ(run.count, 5);
  EXPECT_EQ(run.times, (std::vector<double>{0, 0.02, 0.04, 0.06, 0.08}));
  EXPECT_EQ(run.md5s, test::trimmedFrameMD5s(file, "0:v"));
  EXPECT_EQ(run.filesWhileReading, 1);  // the movie is in our folder while it is read, and only then
  EXPECT_EQ(leftovers(), 0);

  // Empty packets are skipped; only empty packets, another codec or a damaged stream decline.
  auto withEmpty = track.packets;
  withEmpty.insert(withEmpty.begin() + 2, MatroskaPacket{});
  EXPECT_EQ(decode(track, withEmpty, std::nullopt).count, 5);
  EXPECT_FALSE(decode(track, std::vector<MatroskaPacket>(2), std::nullopt).count);
  EXPECT_FALSE(decode(track, track.packets, std::nullopt, "V_MPEG4/ISO/AVC").count);
  auto damaged = track.packets;
  damaged.pop_back();
  damaged.push_back(track.packets.back());
  damaged.back().data.assign(damaged.back().data.size(), 0);  // a frame the decoder cannot read
  const Run failed = decode(track, damaged, std::nullopt);
  EXPECT_FALSE(failed.count);
  // A failed decode must remove its intermediate file just as a successful one does.
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(HEVCDecoder, DeepAndWideStreamsAsTheToneMapAllows) {
  const auto deep = test::demuxVideo(hevcFixture("hevc-10bit-hlg.mkv",
                                                 "-x265-params log-level=error -pix_fmt yuv420p10le -color_primaries bt2020 "
                                                 "-color_trc arib-std-b67 -colorspace bt2020nc"));
  const auto wide = test::demuxVideo(hevcFixture("hevc-422.mkv", "-x265-params log-level=error -pix_fmt yuv422p"));
  // The 10-bit stream is declined without a tone map and decoded with one, while 4:2:2 is declined
  // either way.
  EXPECT_FALSE(decode(deep, deep.packets, std::nullopt).count);
  const Run mapped = decode(deep, deep.packets, HDRToneMap::hlg());
  EXPECT_EQ(mapped.count, 5);
  EXPECT_FALSE(decode(wide, wide.packets, std::nullopt).count);
  EXPECT_FALSE(decode(wide, wide.packets, HDRToneMap::hlg()).count);
  EXPECT_EQ(leftovers(), 0);
}

}  // namespace
}  // namespace tamrin
