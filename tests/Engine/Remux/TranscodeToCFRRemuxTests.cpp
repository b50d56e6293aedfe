// The transcode to constant frame rate: its frame clock, the resampling onto the output grid, the
// audio plan, and whole transcodes of real Matroska and WebM files made by ffmpeg and mkvmerge,
// judged by ffprobe and by ffmpeg's own decode of the movies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>

#include "Engine/Remux/CompressedAudioFixtures.h"
#include "Engine/Remux/CoreAudioCompressedAudioRoute.h"
#include "Engine/Remux/DecodeFixtures.h"
#include "Engine/Remux/MatroskaBytes.h"
#include "Engine/Remux/MatroskaDemuxer.h"
#include "Engine/Remux/TranscodeToCFRRemux.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
namespace T = TranscodeToCFRRemux;
using Bytes = std::vector<std::uint8_t>;
using test::runCommand;
const std::string kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

Bytes readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so ffprobe or ffmpeg can open it as soon as this returns.
void writeAll(const fs::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// --- the frame clock ----------------------------------------------------------------------------

TEST(TranscodeClock, SnapsTheMeasuredRateToAStandardRateAndItsMediaClock) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> pts;  // 1 ms ticks
    std::optional<std::uint64_t> defaultNs;
    T::OutputClock expected;
    std::int64_t frames;
  };
  // Each time is rounded from its own index, so the error stays within half a tick and does not
  // add up: 30 frames at 1001/30 ms end at 968, where steps of 33 would end at 957.
  const auto spaced = [](int count, double interval) {
    std::vector<std::int64_t> pts;
    for (int i = 0; i < count; ++i) pts.push_back(static_cast<std::int64_t>(std::llround(i * interval)));
    return pts;
  };
  // 50 frames over exactly 2 s: 24.5 fps measured.
  std::vector<std::int64_t> at24_5 = spaced(49, 2000.0 / 49);
  at24_5.push_back(2000);
  // At 24.5 fps the 40 ms default is 2 % away and wins, so 2 s hold 50 intervals of 25 fps and 51
  // slots for 50 frames. At 23 fps it is about 8 % away and is ignored. The count rounds to the
  // nearest interval: 33 ms at 30 fps is 0.99 intervals, which must still give 2 frames.
  const std::vector<Case> cases = {
      {"29.97", spaced(30, 1001.0 / 30), std::nullopt, {30000.0 / 1001, 30000, 1001}, 30},
      {"25", spaced(25, 40), std::nullopt, {25, 25, 1}, 25},
      {"24.5 with 40 ms default", at24_5, 40'000'000, {25, 25, 1}, 51},
      {"23 with 40 ms default", spaced(24, 1000.0 / 23), 40'000'000, {23, 23, 1}, 24},
      {"one interval at 30", {0, 33}, std::nullopt, {30, 30, 1}, 2},
      {"a single frame", {500}, std::nullopt, {30, 30, 1}, 1},
  };
  for (const Case& c : cases) {
    const auto clock = T::outputClock(c.pts, c.defaultNs, 1000);
    ASSERT_TRUE(clock) << c.name;
    EXPECT_EQ(clock->timescale, c.expected.timescale) << c.name;
    EXPECT_EQ(clock->frameDuration, c.expected.frameDuration) << c.name;
    EXPECT_DOUBLE_EQ(clock->fps, c.expected.fps) << c.name;
    EXPECT_EQ(T::outputFrameCount(c.pts, *clock, 1000), c.frames) << c.name;
  }
  // The grid is bounded whatever the timestamps claim.
  const T::OutputClock at10{10, 10, 1};
  // At 10 fps a slot lasts 100 ticks, so a last frame at tick 5,000,000 × 100 needs 5,000,001
  // slots and is refused, while the next case needs exactly the 5,000,000 that are allowed. The
  // INT64 pair checks that the span does not wrap to a small one, and no timestamps give no count.
  EXPECT_EQ(T::outputFrameCount(std::vector<std::int64_t>{0, 5'000'000 * 100LL}, at10, 1000), std::nullopt);
  EXPECT_EQ(T::outputFrameCount(std::vector<std::int64_t>{0, 4'999'999 * 100LL}, at10, 1000), 5'000'000);
  EXPECT_EQ(T::outputFrameCount(std::vector<std::int64_t>{INT64_MIN, INT64_MAX}, at10, 1000), std::nullopt);
  EXPECT_EQ(T::outputFrameCount(std::vector<std::int64_t>{}, {30, 30, 1}, 1000), std::nullopt);
}

// --- resampling ---------------------------------------------------------------------------------

struct Resampled {
  std::vector<int> slots;  // which frame each encoded slot showed
  bool finished = false;
};

// Frames 0, 1, 2 … arrive at the given times (1 ms ticks); the driver has `count` slots.
Resampled resample(const std::vector<std::int64_t>& ticks, std::int64_t count, T::OutputClock clock,
                   int refuseAt = -1) {
  // The buffers are never filled in, so the frames differ only in identity. That is what std::find
  // relies on below to turn an image back into its index.
  std::vector<T::Image> frames;
  for (std::size_t i = 0; i < ticks.size(); ++i)
    frames.push_back(platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, 2, 2));
  Resampled out;
  // The earliest time is the instant of slot 0. min_element returns end() for an empty list, which
  // must not be dereferenced, so that case takes 0.
  const std::int64_t first = ticks.empty() ? 0 : *std::min_element(ticks.begin(), ticks.end());
  T::ResampleDriver driver(count, clock, first, 1000, [&](T::Image image, std::int64_t slot) {
    // The callback accepts slots strictly as 0, 1, 2 and so on; a skipped or repeated slot number
    // is refused like refuseAt, and returning false fails the driver. The default refuseAt of -1
    // never matches.
    if (slot != static_cast<std::int64_t>(out.slots.size()) || slot == refuseAt) return false;
    out.slots.push_back(static_cast<int>(std::find(frames.begin(), frames.end(), image) - frames.begin()));
    return true;
  });
  for (std::size_t i = 0; i < ticks.size(); ++i) driver.accept(frames[i], platform::CMTimeMake(ticks[i], 1000));
  // Only here does the driver learn that no more frames will come, so the slots after the last
  // frame's own are filled by this call: with frames at 0 and 500 and four slots at 2 fps, slots 2
  // and 3 are still open.
  out.finished = driver.finishSlots();
  return out;
}

std::vector<int> identity(int count) {
  std::vector<int> slots(static_cast<std::size_t>(count));
  std::iota(slots.begin(), slots.end(), 0);
  return slots;
}

// Frame k of a constant rate, `num`/`den` seconds apart, at its millisecond timecode.
std::vector<std::int64_t> msTimecodes(int count, std::int64_t first, std::int64_t num, std::int64_t den) {
  std::vector<std::int64_t> ticks;
  // Rounds k × num × 1000 / den to the nearest millisecond in whole numbers, by adding half of the
  // divisor before dividing. For k = 2 at 1001/30000 this is (4,004,000 + 30,000) / 60,000 = 67,
  // for a true time of 66.73.
  for (int k = 0; k < count; ++k) ticks.push_back(first + (2 * k * num * 1000 + den) / (2 * den));
  return ticks;
}

// Millisecond timecodes can lie after the true instant: frame 2 at 29.97 fps belongs at 66.73 and
// is stamped 67. A strict comparison would leave slot 2 showing frame 1, so the driver allows half
// a tick. This test pins that tolerance from both sides.
TEST(TranscodeResampling, EachSlotShowsTheLatestFrameAtOrBeforeItsInstant) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> ticks;
    std::int64_t count;
    T::OutputClock clock;
    std::vector<int> slots;
  };
  const T::OutputClock at2{2, 2, 1}, at4{4, 4, 1}, at25{25, 25, 1}, at3{3, 3, 1};
  const T::OutputClock ntsc{30000.0 / 1001, 30000, 1001};
  // The last two cases mark the limit. At 2000 fps slot 1 lies at 0.5 ticks, so a frame at 1 is
  // exactly half a tick late and is taken; at 3 fps slot 1 lies at 333.33, so a frame at 334 is
  // 0.67 late and frame 0 is repeated. In the burst, slots lie at 0 and 500, so the frames at 100,
  // 200 and 300 are not shown.
  for (const Case& c : std::vector<Case>{
           {"one frame per slot", {0, 500, 1000}, 3, at2, {0, 1, 2}},
           {"a frame on an instant fills it", {10000, 10250, 10500}, 3, at4, {0, 1, 2}},
           {"a gap repeats the held frame", {0, 1000}, 5, at4, {0, 0, 0, 0, 1}},
           {"a burst gives only its last frame", {0, 100, 200, 300, 500}, 2, at2, {0, 4}},
           {"late frames after the last instant are dropped", {0, 500, 900, 1400}, 2, at2, {0, 1}},
           {"the remaining slots repeat the last frame", {0, 500}, 4, at2, {0, 1, 1, 1}},
           {"25 fps from a first timecode that is not 0", msTimecodes(50, 7, 1, 25), 50, at25, identity(50)},
           {"29.97 fps at millisecond timecodes", msTimecodes(60, 0, 1001, 30000), 60, ntsc, identity(60)},
           {"29.97 fps from 13 ms", msTimecodes(60, 13, 1001, 30000), 60, ntsc, identity(60)},
           {"half a tick after an instant still fills it", {0, 1}, 2, {2000, 2000, 1}, {0, 1}},
           {"more than half a tick after it does not", {0, 334}, 2, at3, {0, 0}},
       }) {
    const Resampled r = resample(c.ticks, c.count, c.clock);
    EXPECT_TRUE(r.finished) << c.name;
    EXPECT_EQ(r.slots, c.slots) << c.name;
  }
}

TEST(TranscodeResampling, NoFrameOrARefusedSlotFailsTheDriver) {
  const T::OutputClock at2{2, 2, 1};
  EXPECT_FALSE(resample({}, 1, {30, 30, 1}).finished);
  const Resampled refused = resample({0, 500, 1000}, 3, at2, 1);
  EXPECT_FALSE(refused.finished);
  EXPECT_EQ(refused.slots, std::vector<int>{0}) << "nothing is encoded after a refusal";
  T::ResampleDriver driver(2, at2, 0, 1000, [](T::Image, std::int64_t) { return true; });
  // An invalid time cannot be placed on the grid. The failure is visible at once through failed(),
  // without a call to finishSlots.
  driver.accept(platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, 2, 2), platform::kCMTimeInvalid);
  EXPECT_TRUE(driver.failed()) << "a frame without a time";
}

// --- the audio plan -----------------------------------------------------------------------------

MatroskaTrack aacTrack(std::optional<Bytes> codecPrivate, double rate = 44100, std::optional<double> outputRate = {}) {
  MatroskaTrack t;
  // Track 2 is the number aacPackets stamps on its packets, and fileWith gives the video track 1,
  // so the three helpers must change together.
  t.number = 2;
  t.type = MatroskaTrackType::audio;
  t.codecID = "A_AAC";
  t.codecPrivate = std::move(codecPrivate);
  t.audio = MatroskaAudioMeta{rate, 2, std::nullopt, outputRate};
  return t;
}

// `count` AAC access units of track 2, 1 ms ticks, starting at `start`.
std::vector<MatroskaPacket> aacPackets(int count, std::int64_t start, double rate = 44100) {
  std::vector<MatroskaPacket> packets;
  // A packet holds 1024 frames, so packet 1 at 44.1 kHz starts round(23.22) = 23 ticks after the
  // first. The index goes into the last data byte, which lets a test tell which packet a sample
  // was copied from.
  for (int i = 0; i < count; ++i)
    packets.push_back({2, start + static_cast<std::int64_t>(std::llround(i * 1024 * 1000 / rate)), true, {}, {}, false,
                       Bytes{0x21, 0x10, 0x04, static_cast<std::uint8_t>(i)}});
  return packets;
}

MatroskaFile fileWith(std::optional<MatroskaTrack> audio) {
  MatroskaFile file;
  MatroskaTrack video;
  video.number = 1;
  video.type = MatroskaTrackType::video;
  video.codecID = "V_MPEG4/ISO/AVC";
  file.tracks.push_back(video);
  if (audio) file.tracks.push_back(*audio);
  return file;
}

TEST(TranscodeAudioPlan, ChoosesCopyReencodeOrDecodeByTheFirstAudioTrack) {
  const Bytes lc = {0x12, 0x10};                    // AAC-LC 44.1 kHz stereo
  const Bytes sbr = {0x13, 0x10, 0x56, 0xE5, 0x98};  // 24 kHz core, SBR to 48 kHz
  const auto plan = [](const MatroskaFile& file, const std::vector<MatroskaPacket>& packets) {
    // The video starts at tick 0 and a tick lasts 1,000,000 ns, which makes the 1000 ticks per
    // second expected as sourceTimescale.
    return T::prepareAudio(file, packets, 0, 1'000'000);
  };

  EXPECT_EQ(plan(fileWith(std::nullopt), {}), T::PreparedAudio(T::NoAudio{})) << "video only";

  // Plain AAC-LC starting 0.5 s after the video is copied with its offset in source ticks.
  const auto copy = plan(fileWith(aacTrack(lc)), aacPackets(100, 500));
  ASSERT_TRUE(copy && std::holds_alternative<T::AACPassthroughPlan>(*copy));
  const auto& passthrough = std::get<T::AACPassthroughPlan>(*copy);
  EXPECT_EQ(passthrough.avOffsetTicks, 500);
  EXPECT_EQ(passthrough.sourceTimescale, 1000);
  EXPECT_EQ(passthrough.timescale, 44100);
  // The 2112 priming frames are encoder delay, decoded but not to be heard, so 100 packets present
  // 102,400 − 2112 = 100,288 frames.
  EXPECT_EQ(passthrough.primingFrames, 2112);
  EXPECT_EQ(passthrough.presentationFrames, 100 * 1024 - 2112);
  const MP4AudioTrack copied = T::buildAudioTrack(passthrough);
  EXPECT_EQ(copied.presentationContract, MP4AudioTrack::PresentationContract::passthrough);
  ASSERT_EQ(copied.samples.size(), 100u);
  EXPECT_EQ(copied.samples[7], (MP4Sample{Bytes{0x21, 0x10, 0x04, 7}, 1024, 0, true}));

  // SBR cannot be copied: it is decoded and encoded again, its offset in nanoseconds.
  auto withVideo = aacPackets(100, 500, 24000);
  // A video packet among the audio ones checks that the plan filters by track: 101 packets go in
  // and 100 must come out. The start of 500 ticks is expected here as 500 × 1,000,000 ns.
  withVideo.insert(withVideo.begin() + 3, MatroskaPacket{1, 0, true, {}, {}, false, {0x65}});
  const auto reencode = plan(fileWith(aacTrack(sbr, 24000, 48000)), withVideo);
  ASSERT_TRUE(reencode && std::holds_alternative<T::AACReencodePlan>(*reencode));
  const auto& decodePlan = std::get<T::AACReencodePlan>(*reencode);
  EXPECT_EQ(decodePlan.avOffsetNanoseconds, 500'000'000);
  EXPECT_EQ(decodePlan.packets.size(), 100u) << "the track's own packets";
  EXPECT_EQ(decodePlan.routePlan.output.sampleRateCandidate, 48000u);

  // Opus goes through the compressed route: five 960-frame packets less a pre-skip of 312.
  MatroskaFile opusFile = fileWith(test::opusTrack());
  const auto compressed = plan(opusFile, test::opusPackets(5));
  ASSERT_TRUE(compressed && std::holds_alternative<T::CompressedAudioPlan>(*compressed));
  EXPECT_EQ(std::get<T::CompressedAudioPlan>(*compressed).routePlan.contract.expectedPresentationFrames, 4488);

  // Audio that cannot be carried refuses the transcode.
  MatroskaTrack mp3 = aacTrack(lc);
  mp3.codecID = "A_MPEG/L3";
  auto allEmpty = aacPackets(3, 0);
  for (auto& packet : allEmpty) packet.data.clear();
  struct Refused {
    const char* name;
    MatroskaFile file;
    std::vector<MatroskaPacket> packets;
  };
  // Each entry breaks one thing in an otherwise usable source. An absent CodecPrivate and an empty
  // one are separate cases because the optional tells them apart, and so are packets without data
  // and no packets at all.
  for (const Refused& r : std::vector<Refused>{
           {"no CodecPrivate", fileWith(aacTrack(std::nullopt)), aacPackets(10, 0)},
           {"empty CodecPrivate", fileWith(aacTrack(Bytes{})), aacPackets(10, 0)},
           {"only empty packets", fileWith(aacTrack(lc)), allEmpty},
           {"no packets", fileWith(aacTrack(lc)), {}},
           {"an undecodable configuration", fileWith(aacTrack(Bytes{0xF8, 0x00})), aacPackets(10, 0)},
           {"another codec", fileWith(mp3), aacPackets(10, 0)},
           {"a broken Opus head", fileWith([] {
              auto t = test::opusTrack();
              // An Opus head takes at least 19 bytes, so 10 cut it off in the middle of its
              // fields.
              t.codecPrivate->resize(10);
              return t;
            }()),
            test::opusPackets(5)},
       }) {
    EXPECT_EQ(plan(r.file, r.packets), std::nullopt) << r.name;
  }
  // 1,000,000,000 / 3 is not a whole number, so such ticks have no integer count per second to
  // serve as the source timescale.
  EXPECT_EQ(T::prepareAudio(fileWith(aacTrack(lc)), aacPackets(10, 0), 0, 3), std::nullopt) << "a tick of 3 ns";
}

// --- real files ---------------------------------------------------------------------------------

struct Transcoded {
  fs::path movie;
  nlohmann::json probe;
  // Both point into probe, so they are good only while this object lives, and a copy's pointers
  // would still lead to the first object's probe. They stay null when the transcode is refused or
  // the movie has no such stream, which is why the tests check them first.
  const nlohmann::json* video = nullptr;
  const nlohmann::json* audio = nullptr;
};

std::uint32_t be32(const Bytes& b, std::size_t at) {
  // The bytes are widened before the shift because a byte promotes to int, where 0x80 or more
  // shifted by 24 would reach the sign bit.
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Where the last box of that type starts (its type field), or npos.
std::size_t lastBox(const Bytes& movie, const char* type) {
  std::size_t found = std::string::npos;
  // The search runs over raw bytes instead of walking the boxes, and later matches replace earlier
  // ones. It starts at 4 because a box's type follows its four-byte size.
  for (std::size_t i = 4; i + 4 < movie.size(); ++i)
    if (std::equal(type, type + 4, movie.begin() + static_cast<std::ptrdiff_t>(i))) found = i;
  return found;
}

// The entries (segment duration in the movie's timescale, media time) of the audio track's edit
// list: the last "elst" of the file, as audio follows video.
std::vector<std::pair<std::int64_t, std::int64_t>> audioEditList(const Bytes& movie) {
  std::vector<std::pair<std::int64_t, std::int64_t>> entries;
  const std::size_t found = lastBox(movie, "elst");
  if (found == std::string::npos) return entries;
  // Counted from the type field, the version is at 4, followed by three bytes of flags, the entry
  // count is at 8 and the first entry at 12.
  const bool v1 = movie[found + 4] == 1;
  const std::uint32_t count = be32(movie, found + 8);
  std::size_t at = found + 12;
  for (std::uint32_t e = 0; e < count; ++e) {
    // Version 1 entries use 8 bytes each for duration and media time, version 0 entries 4 each;
    // the 4 bytes of media rate that follow are skipped, hence steps of 20 and 12.
    if (v1) {
      entries.emplace_back((std::int64_t{be32(movie, at)} << 32) | be32(movie, at + 4),
                           static_cast<std::int64_t>((std::uint64_t{be32(movie, at + 8)} << 32) | be32(movie, at + 12)));
      at += 20;
    } else {
      // The media time is signed: an empty edit stores −1, which would read as 4,294,967,295
      // without the cast.
      entries.emplace_back(be32(movie, at), static_cast<std::int32_t>(be32(movie, at + 4)));
      at += 12;
    }
  }
  return entries;
}

std::int64_t movieTimescale(const Bytes& movie) {
  const std::size_t mvhd = lastBox(movie, "mvhd");
  // Creation and modification time lie before the timescale. They take 4 bytes each in version 0
  // and 8 in version 1, so after the type, version and flags it starts at 8 + 8 = 16 or 8 + 16 =
  // 24.
  return be32(movie, mvhd + (movie[mvhd + 4] == 1 ? 24 : 16));
}

// The PCM frames the movie presents: ffmpeg's decode of its audio (which honours the edit list's
// start but plays a last packet whole), ended where the edit list ends.
std::int64_t presentedPCMFrames(const fs::path& movie, std::int64_t sampleRate) {
  // Mixing down to one channel of 16-bit samples makes each PCM frame two bytes, so half the byte
  // count from wc is the frame count for any source layout. The path is in single quotes because a
  // shell runs the command.
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i '" + movie.string() +
                              "' -map 0:a -c:a pcm_s16le -ac 1 -f s16le - | wc -c";
  FILE* pipe = ::popen(command.c_str(), "r");
  long long bytes = -1;
  if (pipe) {
    if (std::fscanf(pipe, "%lld", &bytes) != 1) bytes = -1;
    ::pclose(pipe);
  }
  if (bytes < 0) return -1;
  const Bytes file = readAll(movie);
  const auto edits = audioEditList(file);
  if (edits.empty()) return bytes / 2;
  // The edit's duration is in the movie's timescale, not the audio's. It is multiplied first so
  // that the integer division loses less than one frame: 1900 units of 1/1000 s at 48,000 Hz are
  // 91,200 frames.
  const std::int64_t editFrames = edits.back().first * sampleRate / movieTimescale(file);
  return std::min<std::int64_t>(bytes / 2, editFrames);
}

// What the source's first audio track presents from the video's start on: the frames its route
// promises, less those that lie before the first video frame.
struct SourceAudio {
  std::int64_t rate = 0;
  std::int64_t leadTrimFrames = 0;  // audio before the video's first frame
  std::int64_t audioStartTicks = 0;
};
SourceAudio audioTiming(const fs::path& source, std::int64_t audioStartTicks, std::int64_t rate) {
  const Bytes bytes = readAll(source);
  const auto demuxed = MatroskaDemuxer::demuxAll(bytes);
  const auto* video = demuxed.file.firstVideoTrack();
  // Packets are stored in decode order, so with B-frames the first one need not be the earliest
  // shown; the minimum is taken over all of the track.
  std::int64_t videoStart = INT64_MAX;
  for (const auto& p : demuxed.packets)
    if (p.trackNumber == video->number) videoStart = std::min(videoStart, p.timecode);
  const std::int64_t ticksPerSec = 1'000'000'000 / static_cast<std::int64_t>(demuxed.file.timecodeScaleNs);
  // Video that starts 7 ms after the audio at 48 kHz cuts 7 × 48,000 / 1000 = 336 frames. Audio
  // that starts later than the video has nothing to cut, so the negative result is raised to 0.
  return {rate, std::max<std::int64_t>(0, (videoStart - audioStartTicks) * rate / ticksPerSec), audioStartTicks};
}

// The folder is shared by all tests of the suite, and the sources made here and their movies live
// in it under fixed names. A new test needs a file name of its own, with a stem of its own too,
// since transcode builds the movie's name from the stem.
struct RealTranscodes : ::testing::Test {
  static inline test::TempDir* folder = nullptr;
  static void SetUpTestSuite() { folder = new test::TempDir("tamrin-transcode"); }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }

  static fs::path make(const std::string& name, const std::string& command) {
    const fs::path file = *folder / name;
    // A file that exists is returned without running the command, so the name alone decides the
    // content: another recipe under a used name would get the earlier file.
    if (!fs::exists(file)) {
      std::string recipe = command;
      for (std::size_t at = recipe.find("{out}"); at != std::string::npos; at = recipe.find("{out}"))
        recipe.replace(at, 5, "'" + file.string() + "'");
      runCommand(recipe);
    }
    return file;
  }

  Transcoded transcode(const fs::path& source, T::Quality quality = T::Quality::balanced) {
    Transcoded t;
    const auto movie = T::remux(readAll(source), quality);
    // A refused transcode comes back as an empty result, not as a test failure, so each caller
    // must assert on the streams it needs.
    if (!movie) return t;
    t.movie = *folder / (source.stem().string() + "-out.mov");
    writeAll(t.movie, *movie);
    t.probe = test::ffprobe(t.movie, "-show_streams -show_format");
    for (const auto& stream : t.probe["streams"]) {
      if (stream["codec_type"] == "video") t.video = &stream;
      if (stream["codec_type"] == "audio") t.audio = &stream;
    }
    return t;
  }
};

// Two of every four frames of a 60 fps picture, at their own times: gaps of 1/60 and 3/60 s in
// turn, 30 fps on average, 1.9 s.
const std::string kVfrVideo =
    "-f lavfi -i testsrc2=size=160x120:rate=60 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1.9 "
    "-vf \"select='lt(mod(n\\,4)\\,2)'\" -vsync vfr -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p ";

TEST_F(RealTranscodes, VariableRateH264WithAACBecomesConstantRateHEVCWithTheAudioCopied) {
  const fs::path source = make("vfr-aac.mkv", kFfmpeg + kVfrVideo + "-map 0:v -map 1:a -c:a aac -b:a 96k -ac 2 {out}");
  const Transcoded t = transcode(source);
  ASSERT_TRUE(t.video && t.audio) << "the transcode gave a movie with video and audio";
  EXPECT_EQ((*t.video)["codec_name"], "hevc");
  EXPECT_EQ((*t.video)["width"], 160);
  EXPECT_EQ((*t.video)["time_base"], "1/30");
  EXPECT_EQ((*t.video)["r_frame_rate"], "30/1");
  // Output tags: BT.709 primaries, transfer and matrix, limited range.
  EXPECT_EQ((*t.video)["color_primaries"], "bt709");
  EXPECT_EQ((*t.video)["color_transfer"], "bt709");
  EXPECT_EQ((*t.video)["color_space"], "bt709");
  EXPECT_EQ((*t.video)["color_range"], "tv");
  // The grid runs from the first to the last source frame in 1/30 s steps.
  const auto sourcePackets = test::ffprobe(source, "-show_packets -select_streams v")["packets"];
  double first = 1e9, last = -1e9;
  for (const auto& packet : sourcePackets) {
    first = std::min(first, std::stod(packet["pts_time"].get<std::string>()));
    last = std::max(last, std::stod(packet["pts_time"].get<std::string>()));
  }
  // 1.9 s at 60 fps are 114 pictures, of which the filter keeps the first two in every four: 56
  // from the first 112, then the last two. The output count below comes from the time span and not
  // from these 58.
  EXPECT_EQ(sourcePackets.size(), 58u);
  const auto frames = test::ffprobe(t.movie, "-count_frames -show_streams -select_streams v");
  // Both ends of the span have a slot, hence the + 1. ffprobe writes this count as a string, so
  // the number must be converted for the comparison to hold.
  EXPECT_EQ(frames["streams"][0]["nb_read_frames"], std::to_string(std::llround((last - first) * 30) + 1));

  // AAC-LC is copied: every packet, the stream copy's priming, the whole presented length.
  const auto sourceAudio = test::ffprobe(source, "-count_packets -show_streams -select_streams a");
  const int packets = std::stoi(sourceAudio["streams"][0]["nb_read_packets"].get<std::string>());
  EXPECT_EQ((*t.audio)["codec_name"], "aac");
  EXPECT_EQ((*t.audio)["nb_frames"], std::to_string(packets));
  EXPECT_EQ((*t.audio)["time_base"], "1/48000");
  std::int64_t audioStart = INT64_MAX;
  const Bytes bytes = readAll(source);
  const auto demuxed = MatroskaDemuxer::demuxAll(bytes);
  for (const auto& p : demuxed.packets)
    if (p.trackNumber == demuxed.file.firstAudioTrack()->number) audioStart = std::min(audioStart, p.timecode);
  const SourceAudio timing = audioTiming(source, audioStart, 48000);
  const auto edits = audioEditList(readAll(t.movie));
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].second, 2112 + timing.leadTrimFrames)
      << "the edit skips the priming and what lies before the first video frame";
  // All copied packets are still in the movie; what is not presented is hidden by the edit list,
  // so the presented length falls by the priming and the lead while nb_frames does not.
  EXPECT_EQ(presentedPCMFrames(t.movie, 48000), packets * 1024 - 2112 - timing.leadTrimFrames);
}

TEST_F(RealTranscodes, NTSCAndPALSourcesGetTheirOwnMediaClock) {
  struct Case {
    const char* name;
    const char* rate;
    const char* timeBase;
    std::int64_t duration;
  };
  for (const Case c : {Case{"ntsc.mkv", "30000/1001", "1/30000", 1001}, Case{"pal.mkv", "25", "1/25", 1}}) {
    const fs::path source = make(c.name, kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=" + c.rate +
                                             " -t 1 -c:v libx264 -preset veryfast -pix_fmt yuv420p {out}");
    const Transcoded t = transcode(source, T::Quality::compact);
    ASSERT_TRUE(t.video) << c.name;
    EXPECT_EQ((*t.video)["time_base"], c.timeBase) << c.name;
    EXPECT_EQ(t.audio, nullptr) << "a source without audio is transcoded video-only";
    const auto packets = test::ffprobe(t.movie, "-show_packets -select_streams v");
    ASSERT_FALSE(packets["packets"].empty()) << c.name;
    // Equal durations on all packets are what makes the output constant: 1001 units of 1/30000 s
    // for NTSC, 1 unit of 1/25 s for PAL.
    for (const auto& packet : packets["packets"]) EXPECT_EQ(packet["duration"], c.duration) << c.name;
    // The std::string forces a comparison of text, as two const char pointers would compare
    // addresses. ffprobe writes a whole rate as a fraction, so 25 is expected as 25/1.
    EXPECT_EQ((*t.video)["r_frame_rate"], c.rate == std::string("25") ? "25/1" : c.rate) << c.name;
  }
}

// The route's plan of an Opus or Vorbis track.
CoreAudioCompressedAudioRoutePlan routePlan(const fs::path& source) {
  const Bytes bytes = readAll(source);
  const auto demuxed = MatroskaDemuxer::demuxAll(bytes);
  return CoreAudioCompressedAudioRoute::plan(demuxed.file, *demuxed.file.firstAudioTrack(), demuxed.packets);
}

TEST_F(RealTranscodes, OpusAndVorbisAreDecodedAndEncodedAsAACOfTheExactLength) {
  const fs::path webm = test::mediaFixture(test::MediaFixture::vp9OpusWebm);
  const fs::path vorbisFfmpeg =
      make("vorbis-ffmpeg.mkv", kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=44100 -t 1 -c:v libx264 -preset veryfast "
                                          "-pix_fmt yuv420p -c:a libvorbis -ac 2 {out}");
  const fs::path video = make("video-only.mkv", kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libx264 "
                                                          "-preset veryfast -pix_fmt yuv420p {out}");
  const fs::path ogg = make("tone.ogg", kFfmpeg + "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 "
                                                  "-c:a libvorbis {out}");
  // make runs its command at once, so the video and the Ogg file must exist before this line.
  // Joining them here gives a Vorbis track written by another muxer than ffmpeg's above.
  const fs::path vorbisMkvmerge = make("vorbis-mkvmerge.mkv", "mkvmerge -q -o {out} '" + video.string() + "' '" +
                                                                  ogg.string() + "'");
  for (const fs::path& source : {webm, vorbisFfmpeg, vorbisMkvmerge}) {
    const Transcoded t = transcode(source);
    ASSERT_TRUE(t.video && t.audio) << source;
    EXPECT_EQ((*t.video)["codec_name"], "hevc") << source;
    EXPECT_EQ((*t.audio)["codec_name"], "aac") << source;
    EXPECT_EQ((*t.audio)["profile"], "LC") << source;
    const auto plan = routePlan(source);
    const SourceAudio timing = audioTiming(source, plan.firstPresentationTimecode, plan.sampleRate);
    EXPECT_GT(plan.contract.expectedPresentationFrames, 0) << source;
    EXPECT_EQ((*t.audio)["sample_rate"], std::to_string(plan.sampleRate)) << source;
    EXPECT_EQ(presentedPCMFrames(t.movie, plan.sampleRate), plan.contract.expectedPresentationFrames - timing.leadTrimFrames)
        << source;
  }
}

// mkvmerge's --aac-is-sbr declares an output rate twice the AAC core's (unlaced, as each frame
// needs its own time): such a track cannot be copied and is decoded and encoded again as AAC-LC
// of exactly the planned length.
TEST_F(RealTranscodes, AACThatCannotBeCopiedIsReencodedToTheExactPlannedLength) {
  const fs::path lc = make("core-24k.mkv", kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                                                     "sine=sample_rate=24000 -t 1 -c:v libx264 -preset veryfast "
                                                     "-pix_fmt yuv420p -c:a aac -ac 2 {out}");
  // Two steps are needed: ffmpeg makes a plain 24 kHz AAC track, then mkvmerge changes what the
  // file declares about it. In 1:1 the first number is the track, counted from 0 and so the audio
  // after the video, and the second turns the flag on.
  const fs::path sbr = make("sbr.mkv", "mkvmerge -q -o {out} --disable-lacing --aac-is-sbr 1:1 '" + lc.string() + "'");
  const Bytes bytes = readAll(sbr);
  const auto demuxed = MatroskaDemuxer::demuxAll(bytes);
  // The plan is made here separately from the transcode, to learn the expected rate and length.
  // The ASSERT below must come before std::get, which throws on another kind of plan, and
  // routePlan is held by reference, so prepared must outlive it.
  const auto prepared = T::prepareAudio(demuxed.file, demuxed.packets, 0, demuxed.file.timecodeScaleNs);
  ASSERT_TRUE(prepared && std::holds_alternative<T::AACReencodePlan>(*prepared));
  const auto& plan = std::get<T::AACReencodePlan>(*prepared).routePlan;

  const Transcoded t = transcode(sbr);
  ASSERT_TRUE(t.video && t.audio);
  EXPECT_EQ((*t.audio)["profile"], "LC");
  const std::int64_t rate = plan.output.sampleRateCandidate;
  EXPECT_EQ((*t.audio)["sample_rate"], std::to_string(rate));
  std::int64_t audioStart = INT64_MAX;
  for (const auto& p : demuxed.packets)
    if (p.trackNumber == demuxed.file.firstAudioTrack()->number) audioStart = std::min(audioStart, p.timecode);
  const SourceAudio timing = audioTiming(sbr, audioStart, rate);
  EXPECT_GT(plan.sourcePresentationFramesCandidate, timing.leadTrimFrames);
  EXPECT_EQ(presentedPCMFrames(t.movie, rate), plan.sourcePresentationFramesCandidate - timing.leadTrimFrames);
}

// 10-bit PQ HEVC is tone-mapped to SDR: the HEVC decoder renders each frame itself, and the
// output is 8-bit HEVC Main tagged BT.709 limited range.
TEST_F(RealTranscodes, HDRHEVCComesOutToneMappedToSDR) {
  const fs::path source = make("pq-hevc.mkv", kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 0.4 "
                                                       "-pix_fmt yuv420p10le -c:v libx265 -x265-params log-level=error "
                                                       "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc {out}");
  // 0.4 s at 25 fps are 10 frames, and each must pass the native observer once and the preEncoder
  // stage once. A stage that was not reported reads as 0 from the map and fails the comparison.
  int native = 0;
  std::map<std::string, int> stages;
  T::Hooks hooks;
  hooks.nativeImageObserver = [&](const T::Image&, const std::string& stage) {
    EXPECT_EQ(stage, "nativeDecoded");
    ++native;
  };
  hooks.imageObserver = [&](const T::Image&, const std::string& stage) { ++stages[stage]; };
  const auto movie = T::remuxImpl(readAll(source), T::Quality::balanced, hooks);
  ASSERT_TRUE(movie);
  EXPECT_EQ(native, 10);
  EXPECT_EQ(stages["preEncoder"], 10);
  const fs::path out = *folder / "pq-hevc-out.mov";
  writeAll(out, *movie);
  const auto video = test::ffprobe(out, "-show_streams -select_streams v")["streams"][0];
  EXPECT_EQ(video["codec_name"], "hevc");
  EXPECT_EQ(video["pix_fmt"], "yuv420p");
  EXPECT_EQ(video["color_transfer"], "bt709");
  EXPECT_EQ(video["color_primaries"], "bt709");
  EXPECT_EQ(video["color_range"], "tv");
}

TEST_F(RealTranscodes, SourcesThatCannotBeCarriedWhollyAreRefusedBeforeAnyVideoWork) {
  struct Case {
    const char* name;
    std::string recipe;
  };
  const std::vector<Case> cases = {
      {"pq-avc.mkv", kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libx264 -preset veryfast "
                               "-pix_fmt yuv420p -color_trc smpte2084 -color_primaries bt2020 {out}"},
      {"mp3-audio.mkv", kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100 -t 1 "
                                  "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a libmp3lame {out}"},
      {"mpeg4-video.mkv", kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v mpeg4 {out}"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = readAll(make(c.name, c.recipe));
    bool decoderWork = false;
    T::Hooks hooks;
    hooks.beforeDecoderWork = [&] { decoderWork = true; };
    EXPECT_EQ(T::remuxImpl(bytes, T::Quality::balanced, hooks), std::nullopt) << c.name;
    // The flag stays false only if the refusal came before the decoder, so an empty result alone
    // is not enough to pass.
    EXPECT_FALSE(decoderWork) << c.name;
  }
  EXPECT_EQ(T::remux(Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x80}, T::Quality::balanced), std::nullopt);
}

// Frames that show the key frame again cost a byte each when laced, and a decode, a render and a
// conform each when transcoded: packed faster than any output clock runs, they are refused before
// the decoder starts; at a rate an output can show, they are converted.
TEST_F(RealTranscodes, LacedFramesFasterThanAnyOutputRateAreRefusedBeforeAnyVideoWork) {
  const fs::path key = make("vp9-key.webm", kFfmpeg + "-f lavfi -i color=gray:s=64x64:r=30 -frames:v 1 "
                                                      "-c:v libvpx-vp9 -deadline realtime {out}");
  const Bytes keyFrame = test::demuxVideo(key).packets.at(0).data;
  struct Case {
    // A laced block holds up to 256 frames, so 64 blocks make the 16,384 frames of one cluster,
    // and a single block gives 256.
    int clusters;
    int blocksPerCluster;
    bool converts;
  };
  // 256 frames in the second after the key frame; 16,384 frames in each of three seconds.
  for (const Case& c : {Case{1, 1, true}, Case{3, 64, false}}) {
    bool decoderWork = false;
    T::Hooks hooks;
    hooks.beforeDecoderWork = [&] { decoderWork = true; };
    const auto movie = T::remuxImpl(test::lacedRepeats(keyFrame, c.clusters, c.blocksPerCluster),
                                    T::Quality::compact, hooks);
    EXPECT_EQ(movie.has_value(), c.converts) << c.clusters << " × " << c.blocksPerCluster;
    EXPECT_EQ(decoderWork, c.converts) << c.clusters << " × " << c.blocksPerCluster;
    if (!movie) continue;
    const fs::path out = *folder / "laced-out.mov";
    writeAll(out, *movie);
    const auto probe = test::ffprobe(out, "-count_frames -show_streams -select_streams v")["streams"][0];
    EXPECT_EQ(probe["nb_read_frames"], "257") << "one slot for each frame at 256 fps over 1 s";
  }
}

// Opus is placed against the video's own timecodes, so a video track that rescales or shifts
// them refuses the transcode. The file: real H.264 frames and 20 ms Opus packets, built by hand
// to carry a TrackTimestampScale.
TEST_F(RealTranscodes, OpusBesideAVideoTrackWithItsOwnTimestampScaleIsRefused) {
  const fs::path real = make("pal-opus-video.mkv", kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 0.4 "
                                                             "-c:v libx264 -preset veryfast -bf 0 -pix_fmt yuv420p {out}");
  const test::DemuxedTrack video = test::demuxVideo(real);
  using namespace test;
  const auto build = [&](double videoScale) {
    // A block's timecode is a signed 16-bit offset from its cluster. With the cluster at 0 it
    // equals the packet's own timecode, and 0.4 s in milliseconds fits well below 32,767; a much
    // longer fixture would need more clusters.
    Bytes blocks = uintElement(MKV::clusterTimecode, 0);
    for (const auto& p : video.packets)
      blocks = cat({blocks, simpleBlock(1, static_cast<std::int16_t>(p.timecode), p.isKeyframe ? 0x80 : 0x00, p.data)});
    for (const auto& p : opusPackets(20, 2)) blocks = cat({blocks, simpleBlock(2, static_cast<std::int16_t>(p.timecode), 0x80, p.data)});
    const Bytes videoTrack = cat({element(MKV::codecPrivate, *video.track.codecPrivate),
                                  floatElement(MKV::trackTimestampScale, videoScale),
                                  element(MKV::video, cat({uintElement(MKV::pixelWidth, 160), uintElement(MKV::pixelHeight, 120)}))});
    // The delay is given twice and must agree: a pre-skip of 312 frames at Opus's 48 kHz is 6.5
    // ms, the 6,500,000 ns of codecDelay.
    const Bytes audioTrack = cat({element(MKV::codecPrivate, opusHeadBytes(2, 312)), uintElement(MKV::codecDelay, 6'500'000),
                                  uintElement(MKV::seekPreRoll, 80'000'000),
                                  element(MKV::audio, cat({floatElement(MKV::samplingFrequency, 48000), uintElement(MKV::channels, 2)}))});
    return matroskaFile(cat({element(MKV::info, uintElement(MKV::timecodeScale, 1'000'000)),
                             tracksElement({{1, 1, "V_MPEG4/ISO/AVC", videoTrack}, {2, 2, "A_OPUS", audioTrack}}),
                             element(MKV::cluster, blocks)}),
                        "webm");
  };
  // A scale of 1.0 is the control: the same file but for this value converts, so the refusal at
  // 0.5 comes from the scale and not from a mistake in the hand-built bytes.
  for (const double scale : {1.0, 0.5}) {
    bool decoderWork = false;
    T::Hooks hooks;
    hooks.beforeDecoderWork = [&] { decoderWork = true; };
    const auto movie = T::remuxImpl(build(scale), T::Quality::balanced, hooks);
    EXPECT_EQ(movie.has_value(), scale == 1.0) << scale;
    EXPECT_EQ(decoderWork, scale == 1.0) << scale;
    if (!movie) continue;
    const fs::path out = *folder / "opus-scale-out.mov";
    writeAll(out, *movie);
    const auto probe = test::ffprobe(out, "-show_streams");
    ASSERT_EQ(probe["streams"].size(), 2u);
    EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
  }
}

// Sources at 25, 29.97 and 30 fps whose first frame is at 0 and whose first frame is not (the
// audio's priming moves the video's start): every source frame fills its own slot, none is
// dropped and none repeated.
TEST_F(RealTranscodes, EveryFrameOfAConstantRateSourceFillsItsOwnSlot) {
  struct Case {
    const char* file;
    std::string recipe;  // ffmpeg's arguments after the picture's rate
    std::int32_t timescale;
    bool firstAtZero;
  };
  const std::string vp9 = " -t 2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 ";
  const std::string h264 = " -t 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p ";
  const std::string tone = " -f lavfi -i sine=frequency=440:sample_rate=48000";
  const std::vector<Case> cases = {
      {"slots-25-bframes.mkv", "25" + h264 + "-bf 2", 25, true},
      {"slots-25-opus.webm", "25" + tone + vp9 + "-c:a libopus", 25, false},
      {"slots-2997.webm", "30000/1001" + vp9, 30000, true},
      {"slots-2997-vorbis.mkv", "30000/1001" + tone + h264 + "-bf 2 -c:a libvorbis", 30000, false},
      {"slots-30.mkv", "30" + h264 + "-bf 0", 30, true},
      {"slots-30-vorbis.webm", "30" + tone + vp9 + "-c:a libvorbis", 30, false},
      {"slots-60.webm", "60" + vp9, 60, true},
  };
  for (const Case& c : cases) {
    const fs::path source = make(c.file, kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=" + c.recipe + " {out}");
    const Bytes bytes = readAll(source);
    const auto demuxed = MatroskaDemuxer::demuxAll(bytes);
    std::int64_t first = INT64_MAX;
    for (const auto& p : demuxed.packets)
      if (p.trackNumber == demuxed.file.firstVideoTrack()->number) first = std::min(first, p.timecode);
    // Checks the fixture and not the transcode: if ffmpeg placed the first frame elsewhere, the
    // case would no longer cover the start it is meant for.
    EXPECT_EQ(first == 0, c.firstAtZero) << c.file << ": the fixture starts at " << first;
    const std::vector<std::string> sourceFrames = test::trimmedFrameMD5s(source, "0:v");

    std::vector<std::string> decodedMD5s;  // in presentation order
    // The images themselves are kept, so no buffer is released and reused while a later one is
    // compared with it, and std::find can tell frames apart by identity.
    std::vector<T::Image> decoded;         // the same frames conformed, as the encoder gets them
    std::vector<std::ptrdiff_t> shown;     // the decoded frame each slot shows
    T::Hooks hooks;
    hooks.imageObserver = [&](const T::Image& image, const std::string& stage) {
      if (stage == "decoder") decodedMD5s.push_back(test::planarMD5(*image));
      if (stage == "preEncoder") decoded.push_back(image);
    };
    hooks.encoderInputMutator = [&](T::Image image, std::int64_t) {
      // A repeated frame would give the same index twice and a dropped one would leave a gap;
      // either breaks the run 0, 1, 2 that is expected below. The image goes back unchanged, so
      // the hook only records.
      shown.push_back(std::find(decoded.begin(), decoded.end(), image) - decoded.begin());
      return image;
    };
    hooks.formatObserver = [](auto, const std::string&) {};
    const auto movie = T::remuxImpl(bytes, T::Quality::compact, hooks);
    ASSERT_TRUE(movie) << c.file;
    EXPECT_EQ(decodedMD5s, sourceFrames) << c.file << ": frame k decodes as ffmpeg decodes source frame k";
    // The run is as long as the list of conformed frames, so equality also proves that there are
    // as many slots as frames.
    std::vector<std::ptrdiff_t> oneToOne(decoded.size());
    std::iota(oneToOne.begin(), oneToOne.end(), 0);
    EXPECT_EQ(shown, oneToOne) << c.file << ": slot k shows source frame k";
    const fs::path out = *folder / (source.stem().string() + "-out.mov");
    writeAll(out, *movie);
    const auto probe = test::ffprobe(out, "-count_frames -show_streams -select_streams v")["streams"][0];
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(sourceFrames.size())) << c.file;
    EXPECT_EQ(test::ffprobeTimescale(probe), c.timescale) << c.file;
  }
}

TEST_F(RealTranscodes, HooksSeeEveryFrameBeforeAndAfterTheRangeConformAndTheEncodedFormatOnce) {
  const fs::path source = make("pal-hooks.mkv", kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 0.4 "
                                                          "-c:v libx264 -preset veryfast -pix_fmt yuv420p {out}");
  std::map<std::string, int> stages;
  int formats = 0;
  std::vector<std::int64_t> mutated;
  T::Hooks hooks;
  hooks.imageObserver = [&](const T::Image& image, const std::string& stage) {
    ++stages[stage];
    if (stage == "preEncoder") {
      EXPECT_EQ(image->pixelFormatType(), platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    }
  };
  // The format is reported once for the stream and not once a frame, so ten frames must leave the
  // count at 1.
  hooks.formatObserver = [&](auto, const std::string& stage) {
    EXPECT_EQ(stage, "encoded");
    ++formats;
  };
  hooks.encoderInputMutator = [&](T::Image image, std::int64_t slot) {
    mutated.push_back(slot);
    return image;
  };
  ASSERT_TRUE(T::remuxImpl(readAll(source), T::Quality::balanced, hooks));
  EXPECT_EQ(stages["decoder"], 10);
  EXPECT_EQ(stages["preEncoder"], 10);
  EXPECT_EQ(formats, 1);
  // 0.4 s at 25 fps give 10 frames for 10 slots. The list also pins the order: slots reach the
  // mutator one by one from 0, none twice.
  EXPECT_EQ(mutated, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace tamrin
