// The stream copy judged by ffmpeg: every MP4 we write from ffmpeg- and mkvmerge-made Matroska
// files is read by ffprobe with the right codecs, clocks, sample counts and edit lists, and its
// decoded pictures equal the source's frame by frame.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Engine/Remux/ElementaryStreams.h"
#include "Engine/Remux/MatroskaBytes.h"
#include "Engine/Remux/MatroskaMP4Remux.h"
#include "Engine/Remux/MatroskaError.h"
#include "Engine/Remux/MatroskaDemuxer.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using C = RemuxError::Case;

// Each ffmpeg recipe starts with this. -nostdin keeps ffmpeg from reading the test runner's
// terminal, -y lets it overwrite without asking, and the trailing space matters because the
// arguments are appended directly.
const std::string kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

// Sources made once per process.
class Sources {
 public:
  static Sources& shared() {
    static Sources instance;
    return instance;
  }
  fs::path get(const std::string& name) {
    const auto it = made_.find(name);
    if (it != made_.end()) return it->second;
    const fs::path path = folder_ / name;
    // The path is recorded only after the command has returned, so an exception from the recipe or
    // the command leaves the name unknown and the next caller tries again.
    test::runCommand(recipe(name, path));
    made_[name] = path;
    return path;
  }

 private:
  // Turns a name into the shell command that writes it to `out`. Recipes built on another source
  // call get() for it, which nests one recipe in another; such a base must never lead back to the
  // name being made.
  std::string recipe(const std::string& name, const fs::path& out) {
    const std::string o = "\"" + out.string() + "\"";
    const std::string video25 = "-f lavfi -i testsrc2=size=320x240:rate=25 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000 ";
    // The BT.709 and limited-range tags are set explicitly because StreamCopy expects ffprobe to
    // find the same tags in the finished MP4.
    const std::string x264 = "-c:v libx264 -preset veryfast -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 "
                             "-colorspace bt709 -color_range tv ";
    // Without B-frames, decoding order equals display order. The next recipe asks for up to two
    // B-frames in a row, so the copy there also has to carry composition offsets.
    if (name == "h264-aac.mkv") return kFfmpeg + video25 + tone + "-t 2 " + x264 + "-bf 0 -c:a aac -ac 2 " + o;
    if (name == "h264-bframes.mkv") return kFfmpeg + video25 + tone + "-t 2 " + x264 + "-bf 2 -g 12 -c:a aac -ac 2 " + o;
    // 30000/1001 frames a second gives 33.3667 ms a frame, which whole milliseconds cannot
    // express. The copy is expected to use 1001 ticks at a timescale of 30000 instead.
    if (name == "h264-2997.mkv") {
      return kFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=30000/1001 -t 2 " + x264 + "-bf 0 " + o;
    }
    // The same streams as h264-bframes.mkv, packed again by mkvmerge, so that the demuxer meets
    // the file layout of a second muxer.
    if (name == "mkvmerge.mkv") return "mkvmerge -q -o " + o + " \"" + get("h264-bframes.mkv").string() + "\"";
    if (name == "hevc-aac.mkv") {
      return kFfmpeg + video25 + tone + "-t 1 -c:v libx265 -x265-params log-level=error -pix_fmt yuv420p "
             "-color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv -c:a aac -ac 1 " + o;
    }
    // smpte2084 is the PQ transfer of HDR video; RefusalsSayWhy expects this source to end in
    // hdrNotSupported.
    if (name == "hevc-pq.mkv") {
      return kFfmpeg + video25 + "-t 0.5 -c:v libx265 -x265-params log-level=error -pix_fmt yuv420p10le "
             "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc " + o;
    }
    // Full-range samples (yuvj420p, range pc) for the refusal with rangeRequiresTranscode and for
    // classifyRange.
    if (name == "h264-full.mkv") {
      return kFfmpeg + video25 + "-t 0.5 -c:v libx264 -preset veryfast -pix_fmt yuvj420p -color_range pc " + o;
    }
    if (name == "vp9.webm") return kFfmpeg + video25 + "-t 0.5 -c:v libvpx-vp9 -deadline realtime -b:v 100k " + o;
    if (name == "h264-opus.mkv") return kFfmpeg + video25 + tone + "-t 0.5 " + x264 + "-c:a libopus " + o;
    // The four crop values are left, top, right and bottom for track 0, so 8 rows go from the
    // bottom and 320x240 would be shown as 320x232.
    if (name == "cropped.mkv") {
      return "mkvmerge -q -o " + o + " --cropping 0:0,0,0,8 \"" + get("h264-aac.mkv").string() + "\"";
    }
    // Showing 320x240 pixels at 400x240 makes each pixel 1.25 times as wide as it is high.
    if (name == "anamorphic.mkv") {
      return "mkvmerge -q -o " + o + " --display-dimensions 0:400x240 \"" + get("h264-aac.mkv").string() + "\"";
    }
    throw std::runtime_error("no recipe for " + name);
  }

  // holder_ must stay declared before folder_: members are initialised in declaration order, and
  // folder_ takes its value from holder_.path().
  test::TempDir holder_{"tamrin-remux-sources"};
  fs::path folder_ = holder_.path();
  std::map<std::string, fs::path> made_;
};

// Runs the in-memory copy and hands back its refusal so a test can compare it. An exception of
// another type passes straight through, and a copy that succeeds becomes a runtime_error, so
// either one fails the calling test.
RemuxError remuxError(const fs::path& source) {
  try {
    MatroskaMP4Remux::remux(test::readAll(source));
  } catch (const RemuxError& e) {
    return e;
  }
  throw std::runtime_error("remux of " + source.string() + " did not fail with a RemuxError");
}

// One source and what its copy must look like. The frame duration counts ticks of videoTimescale:
// 40 at 1000 is 40 ms, or 25 frames a second, and 1001 at 30000 is 29.97 frames a second.
struct Copied {
  std::string source;
  std::int32_t videoTimescale;
  std::string frameDuration;  // of the first packet, as ffprobe prints it
  bool hasAudio;
};

class StreamCopy : public ::testing::TestWithParam<Copied> {};

TEST_P(StreamCopy, FFmpegReadsTheCopyFrameForFrame) {
  const Copied& c = GetParam();
  const fs::path source = Sources::shared().get(c.source);
  test::TempDir out("tamrin-remux-out");
  const fs::path movie = out / "copy.mp4";
  MatroskaMP4Remux::remuxFile(source, movie);

  const auto probe = test::ffprobe(movie, "-show_streams -show_format");
  const auto& streams = probe["streams"];
  // This has to be an ASSERT, because streams[1] is read further down when audio is expected.
  ASSERT_EQ(streams.size(), c.hasAudio ? 2u : 1u);
  EXPECT_EQ(test::ffprobeTimescale(streams[0]), c.videoTimescale);
  EXPECT_EQ(streams[0]["color_primaries"], "bt709");
  EXPECT_EQ(streams[0]["color_transfer"], "bt709");
  EXPECT_EQ(streams[0]["color_space"], "bt709");
  EXPECT_EQ(streams[0]["color_range"], "tv");
  EXPECT_EQ(probe["format"]["tags"]["major_brand"], "isom");
  EXPECT_EQ(probe["format"]["tags"]["minor_version"], "512");
  EXPECT_EQ(streams[0]["tags"]["handler_name"], "Tamrin Video");
  const auto packets = test::ffprobe(movie, "-select_streams v:0 -show_packets")["packets"];
  ASSERT_FALSE(packets.empty());
  // ffprobe gives a packet's duration as a JSON number in stream ticks, hence the conversion of
  // the expected text.
  EXPECT_EQ(packets[0]["duration"], std::stoi(c.frameDuration));
  if (c.hasAudio) {
    EXPECT_EQ(streams[1]["codec_name"], "aac");
    EXPECT_EQ(streams[1]["tags"]["handler_name"], "Tamrin Audio");
  }
  // One hash for each decoded picture, in order, so a lost, repeated, reordered or altered picture
  // shows up. The list's length also serves as the expected nb_frames, which ffprobe prints as a
  // string.
  const auto expected = test::frameMD5s(source, "0:v");
  EXPECT_EQ(test::frameMD5s(movie, "0:v"), expected);
  EXPECT_EQ(streams[0]["nb_frames"], std::to_string(expected.size()));
}

// The in-memory copy lays packets out before copying them; it must give byte for byte the movie
// the writer makes of the same plan with every sample in hand.
TEST_P(StreamCopy, InMemoryCopyIsTheWritersOwnMovie) {
  const std::vector<std::uint8_t> bytes = platform::readFile(Sources::shared().get(GetParam().source), 1u << 30);
  std::vector<MatroskaPacket> packets;
  const MatroskaFile file = MatroskaDemuxer::demux(bytes, [&](MatroskaPacket&& p) {
    // Empty packets are dropped before the layouts are made. The plan refers to packets by
    // position, so `packets` and `layouts` must keep the same entries in the same order.
    if (!p.data.empty()) packets.push_back(std::move(p));
  });
  std::vector<MatroskaMP4Remux::PacketLayout> layouts;
  for (const MatroskaPacket& p : packets) layouts.push_back({p.trackNumber, p.timecode, p.isKeyframe, p.data.size()});
  // The plan knows sizes and timing but holds no sample bytes; the loops below fill them in so
  // that the writer can be given whole tracks.
  MatroskaMP4Remux::RemuxPlan copy = MatroskaMP4Remux::plan(file, layouts);
  // videoPackets[k] is the position of the source packet and videoSamples[k] the timing of the
  // same sample, so the two lists are walked together.
  for (std::size_t k = 0; k < copy.videoPackets.size(); ++k) {
    const MP4SampleLayout& l = copy.videoSamples[k];
    copy.video.samples.push_back({packets[copy.videoPackets[k]].data, l.duration, l.compositionOffset, l.isSync});
  }
  if (copy.audio) {
    for (std::size_t i : copy.audioPackets) {
      // Each AAC packet lasts the same fixed number of samples, is shown in decoding order (offset
      // 0) and can be decoded from (sync).
      copy.audio->samples.push_back({packets[i].data, MatroskaMP4Remux::aacFrameSamples, 0, true});
    }
  }
  EXPECT_EQ(MatroskaMP4Remux::remux(bytes), MP4Muxer::write(copy.video, copy.audio));
}

// Read from disk in two passes and copied file to file, the movie is byte for byte the one made of
// the whole source in memory.
TEST_P(StreamCopy, FileCopyIsTheInMemoryCopy) {
  const fs::path source = Sources::shared().get(GetParam().source);
  test::TempDir out("tamrin-remux-file");
  MatroskaMP4Remux::remuxFile(source, out / "copy.mp4");
  EXPECT_EQ(test::readAll(out / "copy.mp4"), MatroskaMP4Remux::remux(test::readAll(source)));
}

// Each source runs through all the TEST_P bodies above. h264-2997.mkv is the only one without
// audio and the only one that needs a timescale other than 1000.
INSTANTIATE_TEST_SUITE_P(Sources, StreamCopy,
                         ::testing::Values(Copied{"h264-aac.mkv", 1000, "40", true},
                                           Copied{"h264-bframes.mkv", 1000, "40", true},
                                           Copied{"mkvmerge.mkv", 1000, "40", true},
                                           Copied{"h264-2997.mkv", 30000, "1001", false},
                                           Copied{"hevc-aac.mkv", 1000, "40", true}),
                         [](const auto& info) {
                           std::string name = info.param.source;
                           for (char& ch : name) {
                             // GoogleTest rejects parameter names with dashes or dots, so
                             // "h264-aac.mkv" becomes "h264_aac_mkv". The cast is needed because
                             // isalnum is undefined for negative char values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(StreamCopy, AudioKeepsItsPrimingAndOffsetInTheEditList) {
  test::TempDir out("tamrin-remux-audio");
  const fs::path source = Sources::shared().get("h264-aac.mkv");
  const fs::path movie = out / "copy.mp4";
  MatroskaMP4Remux::remuxFile(source, movie);

  // The source has no CodecDelay, so the usual 2112 frames of priming are hidden; audio that
  // starts before the first picture is cut at the head.
  const auto firstPTS = [&](const std::string& stream) {
    const auto packets = test::ffprobe(source, "-select_streams " + stream + " -show_packets")["packets"];
    return std::make_pair(static_cast<std::int64_t>(packets[0]["pts"]), static_cast<std::int64_t>(packets.size()));
  };
  const auto [videoStart, videoCount] = firstPTS("v:0");
  const auto [audioStart, audioCount] = firstPTS("a:0");
  ASSERT_GT(videoCount, 0);
  // If the picture started at 21 ms and the audio at 0, the cut would be 21 * 48 = 1008 frames.
  const std::int64_t cut = (videoStart - audioStart) * 48;  // milliseconds to frames at 48 kHz
  // The sum below holds only for audio that starts with the picture or before it; a negative cut
  // would mean a delay, which this test does not model.
  ASSERT_GE(cut, 0);
  // Each packet decodes to 1024 frames. With 95 packets and a cut of 1008 that leaves 97280 - 2112
  // - 1008 = 94160 frames to be heard.
  const std::int64_t presented = audioCount * 1024 - 2112 - cut;

  const auto streams = test::ffprobe(movie, "-show_streams")["streams"];
  EXPECT_EQ(streams[1]["sample_rate"], "48000");
  EXPECT_EQ(test::ffprobeTimescale(streams[1]), 48000);
  EXPECT_EQ(streams[1]["duration_ts"], presented);
  const fs::path pcm = out / "audio.raw";
  test::runCommand(kFfmpeg + "-i \"" + movie.string() + "\" -map 0:a -f s16le -ac 2 \"" + pcm.string() + "\"");
  // Stereo s16le takes 2 * 2 = 4 bytes a frame, so the file size gives the number of frames ffmpeg
  // really played. This shows that the decoder obeys the edit list, beyond the duration written in
  // the header.
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(pcm) / 4), presented);
}

TEST(StreamCopy, RefusalsSayWhy) {
  auto& s = Sources::shared();
  // These two compare whole errors, codec ID included; the checks after them look at the kind
  // only.
  EXPECT_EQ(remuxError(s.get("vp9.webm")), RemuxError::unsupportedVideoCodec("V_VP9"));
  EXPECT_EQ(remuxError(s.get("h264-opus.mkv")), RemuxError::unsupportedAudioCodec("A_OPUS"));
  EXPECT_EQ(remuxError(s.get("hevc-pq.mkv")).kind(), C::hdrNotSupported);
  EXPECT_EQ(remuxError(s.get("h264-full.mkv")).kind(), C::rangeRequiresTranscode);
  EXPECT_EQ(remuxError(s.get("cropped.mkv")).kind(), C::displayGeometryRequiresTranscode);
  EXPECT_EQ(remuxError(s.get("anamorphic.mkv")).kind(), C::displayGeometryRequiresTranscode);
  EXPECT_TRUE(RemuxError(C::hdrNotSupported).isTranscodeRoute());

  // classifyRange only reports: it answers for the full-range source that remux refuses, and still
  // names the codec of the VP9 one.
  EXPECT_EQ(MatroskaMP4Remux::classifyRange(test::readAll(s.get("h264-full.mkv"))).range, VideoRangeClassification::full);
  EXPECT_EQ(MatroskaMP4Remux::classifyRange(test::readAll(s.get("h264-aac.mkv"))).range,
            VideoRangeClassification::limited);
  EXPECT_EQ(MatroskaMP4Remux::classifyRange(test::readAll(s.get("vp9.webm"))).codecID, "V_VP9");
}

// 400 KB of laced one-byte frames, whose tables would take some fifty times the source: the copy
// is refused before it plans anything.
TEST(StreamCopy, TinyLacedFramesBeyondTheSourcesSizeAreRefused) {
  test::TempDir out("tamrin-remux-laced");
  const test::Bytes crafted = test::lacedRepeats({0x82, 0x49, 0x83, 0x42, 0x00}, 6, 256);
  const fs::path source = out / "laced.webm";
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(crafted.data()), static_cast<std::streamsize>(crafted.size()));
  // Both routes, memory and file, must give this same refusal, detail text included.
  const RemuxError refusal = RemuxError::finishFailed("frames beyond the source's size");
  EXPECT_EQ(remuxError(source), refusal);
  // The movie gets a folder of its own, apart from the source, so that is_empty also catches a
  // partial or temporary file under another name.
  const fs::path movie = out / "out" / "copy.mp4";
  fs::create_directories(movie.parent_path());
  try {
    MatroskaMP4Remux::remuxFile(source, movie);
    // Reached only when nothing was thrown; ADD_FAILURE records the failure and lets the folder
    // check below still run.
    ADD_FAILURE() << "the file copy was made";
  } catch (const RemuxError& e) {
    EXPECT_EQ(e, refusal);
  }
  EXPECT_TRUE(fs::is_empty(movie.parent_path()));
}

TEST(StreamCopy, DamagedOrRefusedSourceLeavesNothingBehind) {
  test::TempDir out("tamrin-remux-damaged");
  const auto bytes = test::readAll(Sources::shared().get("h264-aac.mkv"));
  const fs::path damaged = out / "damaged.mkv";
  {
    // The inner block closes the stream, which flushes the damaged file to disk before remuxFile
    // opens it.
    std::ofstream o(damaged, std::ios::binary);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 3));
    o.put(static_cast<char>(0xFF));  // a broken element size where the next element should be
  }
  const fs::path movie = out / "out" / "copy.mp4";
  fs::create_directories(movie.parent_path());
  EXPECT_ANY_THROW(MatroskaMP4Remux::remuxFile(damaged, movie));
  // A whole file that is refused for its codec must leave the folder as empty as a broken one
  // does.
  EXPECT_ANY_THROW(MatroskaMP4Remux::remuxFile(Sources::shared().get("vp9.webm"), movie));
  EXPECT_TRUE(fs::is_empty(movie.parent_path()));

  // A FIFO where the source should be is refused at once, not waited on.
  const fs::path fifo = out / "fifo.mkv";
  // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
  // copy that waited would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_ANY_THROW(MatroskaMP4Remux::remuxFile(fifo, movie));
  EXPECT_TRUE(fs::is_empty(movie.parent_path()));

  // The token is cancelled before the call, and the copy must end in CancellationError and not in
  // a RemuxError, so callers can tell a stop from a refusal.
  platform::CancellationToken cancelled;
  cancelled.cancel();
  EXPECT_THROW(MatroskaMP4Remux::remuxFile(Sources::shared().get("h264-aac.mkv"), movie, &cancelled),
               platform::CancellationError);
  EXPECT_TRUE(fs::is_empty(movie.parent_path()));
}

// The layout is made from one version of the source and the bytes are copied from it later: a
// source cut short, rewritten or grown in between fails the copy and leaves nothing behind.
TEST(StreamCopy, ASourceChangedBeforeItsBytesAreCopiedIsRefused) {
  using Hook = MatroskaMP4Remux::BeforeCopyHook;
  // Each change runs from the before-copy hook, between planning and copying. The path it receives
  // is the source's, which is why every case works on a private copy.
  const struct {
    const char* name;
    Hook change;
  } cases[] = {
      {"cut to half", [](const fs::path& p) { ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(fs::file_size(p) / 2)), 0); }},
      {"one byte rewritten",
       [](const fs::path& p) {
         // Opening with both in and out keeps the contents, so one byte in the middle is replaced
         // and the length stays the same. The file size alone cannot reveal this change.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(static_cast<std::streamoff>(fs::file_size(p) / 2));
         f.put('\x5A');
       }},
      {"grown", [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "more"; }},
  };
  // Clears the hook even if the test is left early by an exception; otherwise it would still be
  // set when later tests copy their own sources.
  struct Restore {
    ~Restore() { MatroskaMP4Remux::setBeforeCopyHookForTesting(nullptr); }
  } restore;
  for (const auto& c : cases) {
    test::TempDir folder("tamrin-remux-changed");
    const fs::path source = folder / "source.mkv";
    // The hook damages this file, so it must not be the shared one that other tests read.
    fs::copy_file(Sources::shared().get("h264-aac.mkv"), source);
    // Older than anything written from now on, however coarse the clock of the file system.
    fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(1));
    MatroskaMP4Remux::setBeforeCopyHookForTesting(c.change);
    try {
      MatroskaMP4Remux::remuxFile(source, folder / "copy.mp4");
      ADD_FAILURE() << c.name << ": the copy succeeded";
    } catch (const platform::FileError& e) {
      EXPECT_EQ(e.kind(), platform::FileError::Kind::changed) << c.name << ": " << e.what();
    }
    MatroskaMP4Remux::setBeforeCopyHookForTesting(nullptr);
    // Exactly one entry may remain, the source itself; a second would be a finished or partial
    // movie.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << c.name;
  }
}

TEST(StreamCopy, DriverReportsTheError) {
  test::TempDir out("tamrin-remux-driver");
  // The driver is a separate program from the build folder, so this test checks what a caller sees
  // from outside: exit status, stderr and files.
  const fs::path driver = test::buildDir() / "tests" / "tamrin-remux-driver";
  const fs::path movie = out / "copy.mp4";
  EXPECT_EQ(std::system(("\"" + driver.string() + "\" \"" + Sources::shared().get("h264-aac.mkv").string() + "\" \"" +
                         movie.string() + "\"").c_str()),
            0);
  EXPECT_GT(fs::file_size(movie), 1000u);
  const fs::path log = out / "stderr.txt";
  // The shell sends stderr to a file so that the message can be searched afterwards.
  const int status = std::system(("\"" + driver.string() + "\" \"" + Sources::shared().get("vp9.webm").string() +
                                  "\" \"" + (out / "vp9.mp4").string() + "\" 2> \"" + log.string() + "\"")
                                     .c_str());
  // std::system returns a wait status, not the exit code itself; WEXITSTATUS takes the code out of
  // it.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("V_VP9"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(out / "vp9.mp4"));
}

// MARK: - The rules on their own

TEST(StreamCopyRules, DisplayDimensionsAndTickRates) {
  using Meta = MatroskaVideoMeta;
  const auto dims = [](Meta m) { return MatroskaMP4Remux::displayDimensions(m); };
  Meta hd;
  hd.pixelWidth = 1920;
  hd.pixelHeight = 1080;
  EXPECT_EQ(dims(hd), (std::pair<std::int64_t, std::int64_t>{1920, 1080}));
  // Unit 3 makes 16 and 9 a ratio, not a size, so the result stays at the pixel dimensions and
  // does not become 16x9.
  Meta aspect = hd;
  aspect.displayUnit = 3;
  aspect.displayWidth = 16;
  aspect.displayHeight = 9;
  EXPECT_EQ(dims(aspect), (std::pair<std::int64_t, std::int64_t>{1920, 1080}));
  // 1920 - 8 = 1912: with no display size given, the cropped picture is the displayed one.
  Meta cropped = hd;
  cropped.pixelCropLeft = 8;
  EXPECT_EQ(dims(cropped), (std::pair<std::int64_t, std::int64_t>{1912, 1080}));
  // One invalid crop value voids both dimensions, not only the one it belongs to.
  Meta negative = hd;
  negative.pixelCropTop = -1;
  EXPECT_EQ(dims(negative), (std::pair<std::int64_t, std::int64_t>{0, 0}));
  // Only the width is given, so the height falls back to the pixel height of 1080.
  Meta wide = hd;
  wide.displayWidth = 2560;
  EXPECT_EQ(dims(wide), (std::pair<std::int64_t, std::int64_t>{2560, 1080}));
  EXPECT_EQ(MatroskaMP4Remux::displayDimensions(std::nullopt), (std::pair<std::int64_t, std::int64_t>{0, 0}));

  // The argument is the length of a tick in nanoseconds: 1,000,000,000 / 1,000,000 = 1000 ticks a
  // second.
  EXPECT_EQ(MatroskaMP4Remux::requiredTickTimescale(1'000'000), 1000);
  EXPECT_EQ(MatroskaMP4Remux::requiredTickTimescale(1'000'000'000), 1);
  // A billion is not divisible by 3, so no whole timescale is exact. The required form throws,
  // while tickTimescale falls back to 1000.
  EXPECT_THROW(MatroskaMP4Remux::requiredTickTimescale(3), RemuxError);
  EXPECT_EQ(MatroskaMP4Remux::tickTimescale(3), 1000);
  // A tick of zero length has no rate; the exact form answers with nullopt and does not divide by
  // it.
  EXPECT_EQ(MatroskaMP4Remux::exactTickTimescale(0), std::nullopt);
}

TEST(StreamCopyRules, ColourEvidence) {
  using E = MatroskaMP4Remux::ColorEvidence;
  // Builds a stream that signals its colour, with code 1 (BT.709) in the two fixed places. Only
  // the matrix and the range vary between checks.
  const auto signalled = [](std::optional<std::uint8_t> matrix, std::optional<bool> full = false) {
    return CodecVUIParseResult::signalled(CodecVUI{full, 1, 1, matrix});
  };
  MatroskaColour bt2020;
  bt2020.primaries = 9;
  // The container says BT.2020 (9) while the stream says BT.709, so the two contradict each other.
  EXPECT_EQ(MatroskaMP4Remux::tier1ColorEvidence(bt2020, {signalled(1)}), E::conflicting);
  // One result with colour signalled and one without counts as a conflict, although an unsignalled
  // result alone is consistent, as the last check of this group shows.
  EXPECT_EQ(MatroskaMP4Remux::tier1ColorEvidence(std::nullopt, {signalled(1), CodecVUIParseResult::unsignalled()}),
            E::conflicting);
  EXPECT_EQ(MatroskaMP4Remux::tier1ColorEvidence(std::nullopt, {CodecVUIParseResult::malformed()}), E::unverifiable);
  EXPECT_EQ(MatroskaMP4Remux::tier1ColorEvidence(std::nullopt, {}), E::unverifiable);
  EXPECT_EQ(MatroskaMP4Remux::tier1ColorEvidence(std::nullopt, {signalled(1), signalled(1)}), E::consistent);
  EXPECT_EQ(MatroskaMP4Remux::tier1ColorEvidence(std::nullopt, {signalled(1), signalled(2)}), E::conflicting);
  EXPECT_EQ(MatroskaMP4Remux::tier1ColorEvidence(std::nullopt, {signalled(9)}), E::conflicting);
  EXPECT_EQ(MatroskaMP4Remux::tier1ColorEvidence(std::nullopt, {CodecVUIParseResult::unsignalled()}), E::consistent);

  // The copy decision: HDR transfer first, then the evidence, then the range.
  const auto decide = [](std::optional<MatroskaColour> colour, std::vector<CodecVUIParseResult> results) {
    MatroskaTrack t;
    t.video = MatroskaVideoMeta{};
    t.video->colour = colour;
    try {
      MatroskaMP4Remux::checkColorForCopy(t, results);
      return std::optional<C>();
    } catch (const RemuxError& e) {
      return std::optional<C>(e.kind());
    }
  };
  MatroskaColour pqFull;
  pqFull.transferCharacteristics = 16;
  pqFull.range = 2;
  MatroskaColour pqLimited = pqFull;
  pqLimited.range = 1;
  pqLimited.primaries = 9;
  // A PQ track in full range is reported as a range problem. The limited one below is reported as
  // HDR, even though its container primaries (9) also disagree with the stream's (1).
  EXPECT_EQ(decide(pqFull, {signalled(1, true)}), C::rangeRequiresTranscode);
  EXPECT_EQ(decide(pqLimited, {signalled(1, false)}), C::hdrNotSupported);
  EXPECT_EQ(decide(std::nullopt, {signalled(1, false)}), std::nullopt);
  EXPECT_EQ(decide(std::nullopt, {signalled(1, true)}), C::rangeRequiresTranscode);
  // With nothing known from container or stream the copy is refused; missing evidence is not taken
  // for BT.709.
  EXPECT_EQ(decide(std::nullopt, {}), C::invalidColorMetadata);
  MatroskaColour full;
  full.range = 2;
  // A full range declared by the container settles the matter before the malformed stream data can
  // turn the answer into invalidColorMetadata.
  EXPECT_EQ(decide(full, {CodecVUIParseResult::malformed()}), C::rangeRequiresTranscode);
}

TEST(StreamCopyRules, AACPassthrough) {
  MatroskaAudioMeta stereo44;
  stereo44.samplingFrequency = 44100;
  stereo44.channels = 2;
  const std::vector<std::uint8_t> lc = {0x12, 0x10};
  const auto clock = MatroskaMP4Remux::validatedAACPassthroughClock(stereo44, lc);
  EXPECT_EQ(clock.timescale, 44100);
  // An output rate that differs from the coded 44100 is refused, since a passed-through track has
  // a single clock.
  MatroskaAudioMeta doubled = stereo44;
  doubled.outputSamplingFrequency = 88200;
  EXPECT_THROW(MatroskaMP4Remux::validatedAACPassthroughClock(doubled, lc), RemuxError);
  // An MP4 timescale is a whole number, so 44100.5 Hz cannot be expressed and is refused.
  MatroskaAudioMeta fractional = stereo44;
  fractional.samplingFrequency = 44100.5;
  EXPECT_THROW(MatroskaMP4Remux::validatedAACPassthroughClock(fractional, lc), RemuxError);
  EXPECT_EQ(MatroskaMP4Remux::AACLCConfiguration::parse(std::vector<std::uint8_t>(65, 0x12)), std::nullopt);
  // An explicit "no SBR" after plain AAC-LC is still plain.
  EXPECT_TRUE(MatroskaMP4Remux::AACLCConfiguration::parse(std::vector<std::uint8_t>{0x12, 0x10, 0x56, 0xE5, 0x00}));

  using Contract = MatroskaMP4Remux::AACPassthroughContract;
  MatroskaAudioMeta m48;
  m48.samplingFrequency = 48000;
  // Without a codec delay the priming is 2112 frames: 3 packets * 1024 = 3072, less 2112, leaves
  // 960 to present. Two packets give only 2048, fewer than the priming, so the next check throws.
  EXPECT_EQ(MatroskaMP4Remux::aacPassthroughContract(m48, std::nullopt, 3), (Contract{2112, 960}));
  EXPECT_THROW(MatroskaMP4Remux::aacPassthroughContract(m48, std::nullopt, 2), RemuxError);
  EXPECT_THROW(MatroskaMP4Remux::aacPassthroughContract(m48, std::nullopt, 0), RemuxError);
  // 6,500,000 ns is 6.5 ms, and 0.0065 * 48000 = 312 frames.
  EXPECT_EQ(MatroskaMP4Remux::aacPassthroughContract(m48, 6'500'000, 3).primingFrames, 312);
  MatroskaAudioMeta m8;
  m8.samplingFrequency = 8000;
  // 62,500 ns at 8000 Hz is exactly half a frame and rounds up to 1; one nanosecond less rounds
  // down to 0.
  EXPECT_EQ(MatroskaMP4Remux::aacPassthroughContract(m8, 62'500, 3).primingFrames, 1);
  EXPECT_EQ(MatroskaMP4Remux::aacPassthroughContract(m8, 62'499, 3).primingFrames, 0);
}

TEST(StreamCopyRules, AACRejectionReasons) {
  using R = AACTranscodeReason;
  // Gives the error for a configuration that cannot be passed through. Where re-encoding would
  // help, the error carries the reason and its numbers; otherwise it is invalidAACConfiguration.
  const auto reason = [](std::vector<std::uint8_t> asc) { return MatroskaMP4Remux::classifyAACPassthroughRejection(asc); };
  EXPECT_EQ(reason({0x2B, 0x92, 0x08}), RemuxError::aacRequiresDecodeReencode(R::distinctOutputClock(22050, 44100)));
  EXPECT_EQ(reason({0x13, 0x10, 0x56, 0xE5, 0x98}), RemuxError::aacRequiresDecodeReencode(R::activeSBR()));
  EXPECT_EQ(reason({0x13, 0x10, 0x56, 0xE5, 0x9D, 0x48, 0x80}), RemuxError::aacRequiresDecodeReencode(R::parametricStereo()));
  EXPECT_EQ(reason({0x12, 0x14}), RemuxError::aacRequiresDecodeReencode(R::nonStandardFrameLength(960)));
  // These are the bytes AACPassthrough accepts as plain AAC-LC. The classifier finds no reason to
  // transcode them, so it falls back to the general error.
  EXPECT_EQ(reason({0x12, 0x10}), RemuxError(C::invalidAACConfiguration));
  EXPECT_EQ(reason({0x08, 0x10}), RemuxError(C::invalidAACConfiguration));
}

}  // namespace
}  // namespace tamrin
