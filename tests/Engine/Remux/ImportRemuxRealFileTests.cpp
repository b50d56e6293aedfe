// The import remux on real Matroska and WebM files made by ffmpeg and mkvmerge: artefact names
// against sha256sum, artefacts judged by ffprobe.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <fstream>

#include "Engine/Remux/EBMLReader.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Engine/Remux/MatroskaBytes.h"
#include "Engine/Remux/MatroskaMP4Remux.h"
#include "Support/MediaFixtures.h"
#include "Support/ResidentMemory.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using test::MediaFixture;
using test::mediaFixture;
using test::resetPeakResident;
using test::runCommand;
using test::statusBytes;

// Returns the 64 hex digits that sha256sum prints before the file name, or an empty string if the
// command cannot be started or gives fewer. The path stands in single quotes, so it must not
// contain one itself.
std::string sha256sum(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::array<char, 65> digest{};
  const bool read = pipe && std::fread(digest.data(), 1, 64, pipe) == 64;
  if (pipe) ::pclose(pipe);
  return read ? std::string(digest.data(), 64) : std::string();
}

// The order of the members matters: store is built from temp, and service from store. On
// destruction the service goes first, while its folder still exists.
struct RealFiles : ::testing::Test {
  test::TempDir temp{"tamrin-remux-real"};
  fs::path store = temp / "store";
  ImportRemuxService service{store, ImportRemuxService::defaultMaxSourceBytes, TranscodeToCFRRemux::Quality::balanced, 2};

  // Blocks the test until the job is done and gives back the resulting path, which is the source
  // itself when nothing was converted.
  fs::path canonicalize(const fs::path& source) { return platform::syncWait(service.canonicalized(source)); }
};

TEST_F(RealFiles, H264AndAACFromFfmpegAndMkvmergeBecomePlayableMovies) {
  // The upper-case extension is deliberate input: it must be accepted just like the lower-case one
  // below.
  const fs::path fromFfmpeg = temp / "ffmpeg.MKV";
  runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
             "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -c:v libx264 -preset veryfast -bf 2 -g 12 "
             "-pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv "
             "-c:a aac -ac 2 -b:a 96k '" + fromFfmpeg.string() + "'");
  const fs::path fromMkvmerge = temp / "mkvmerge.mkv";
  runCommand("mkvmerge -q -o '" + fromMkvmerge.string() + "' '" + mediaFixture(MediaFixture::h264BFrames).string() + "'");

  for (const fs::path& source : {fromFfmpeg, fromMkvmerge}) {
    const fs::path artefact = canonicalize(source);
    // The name is the hash of the source's content with a suffix, so the same bytes lead to the
    // same artefact wherever the source lies. A source kept as it is would fail this check too,
    // since its path is outside the store.
    EXPECT_EQ(artefact, store / (sha256sum(source) + "-v9.mov")) << source;
    const auto probe = test::ffprobe(artefact, "-show_streams -show_format");
    ASSERT_EQ(probe["streams"].size(), 2u) << source;
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(probe["streams"][0]["width"], 320);
    EXPECT_EQ(probe["streams"][0]["height"], 240);
    EXPECT_EQ(probe["streams"][0]["r_frame_rate"], "25/1");
    EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
    // The audio is cut into whole AAC frames and need not end exactly with the video, hence the
    // tolerance.
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 2.0, 0.1);
    // Every frame decodes.
    EXPECT_NO_THROW(runCommand("ffmpeg -nostdin -hide_banner -loglevel error -xerror -i '" + artefact.string() +
                               "' -f null -"));
  }
}

using Phase = ImportCanonicalizationPhase;

// A service over the real stream copy and transcode that counts the transcodes it runs.
struct CountingService {
  // Atomic because the transcode callback may run on a worker's thread while the test reads the
  // count. It is declared before the service, so it exists before the callback can run and
  // outlives the service.
  std::atomic<int> transcodes{0};
  ImportRemuxService service;
  explicit CountingService(const fs::path& store)
      : service(store, ImportRemuxService::defaultMaxSourceBytes, TranscodeToCFRRemux::Quality::balanced, 2,
                ImportRemuxService::defaultStreamCopy(),
                [this](std::span<const std::uint8_t> source, TranscodeToCFRRemux::Quality quality) {
                  // Counted before the work starts, so a transcode that fails is counted as well.
                  // The callback captures this, so the object must not be moved.
                  ++transcodes;
                  return ImportRemuxService::defaultTranscode()(source, quality);
                }) {}

  std::pair<fs::path, std::vector<Phase>> canonicalize(const fs::path& source) {
    // The callback shares ownership of the list and its mutex, so a copy of it that outlives this
    // call still refers to live objects.
    auto phases = std::make_shared<std::vector<Phase>>();
    auto lock = std::make_shared<std::mutex>();
    const fs::path result = platform::syncWait(service.canonicalized(source, [phases, lock](Phase p) {
      std::lock_guard guard(*lock);
      phases->push_back(p);
    }));
    return {result, *phases};
  }
};

const std::string kQuietFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

TEST_F(RealFiles, VariableFrameRateSourceIsTranscodedOnceAndFoundByNameAfterwards) {
  // The filter keeps frames 0, 1, 4, 5, 8, 9 and so on of a 60 fps source, so the gaps alternate
  // between 1/60 s and 3/60 s. They average 2/60 s, which is why the result is expected at 30 fps.
  // The backslashes keep ffmpeg from reading the commas as separators between filters.
  const fs::path source = temp / "vfr.mkv";
  runCommand(kQuietFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=60 -f lavfi -i sine=sample_rate=48000 -t 1.9 "
             "-vf \"select='lt(mod(n\\,4)\\,2)'\" -vsync vfr -map 0:v -map 1:a -c:v libx264 -preset veryfast "
             "-pix_fmt yuv420p -c:a aac -ac 2 '" + source.string() + "'");
  CountingService counting(store);
  const auto [artefact, phases] = counting.canonicalize(source);
  // A transcode has another suffix than a stream copy's "-v9.mov", so the two cannot be taken for
  // each other in the store.
  EXPECT_EQ(artefact, store / (sha256sum(source) + "-v9-bal.mov"));
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::waitingForWorker, Phase::remuxing, Phase::convertingVariableFrameRate}));
  EXPECT_EQ(counting.transcodes, 1);
  const auto probe = test::ffprobe(artefact, "-show_streams");
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(probe["streams"][0]["codec_name"], "hevc");
  EXPECT_EQ(probe["streams"][0]["r_frame_rate"], "30/1");
  EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");

  // The source is hashed and looked up again, and the artefact from the first run is found. Only
  // the transcode is skipped: the first two phases are still reported.
  const auto [again, againPhases] = counting.canonicalize(source);
  EXPECT_EQ(again, artefact);
  EXPECT_EQ(againPhases, (std::vector<Phase>{Phase::waitingForWorker, Phase::remuxing})) << "no conversion phase";
  EXPECT_EQ(counting.transcodes, 1) << "nothing transcoded the second time";
}

TEST_F(RealFiles, GeometryTranscodeReportsOnlyWaitingAndRemuxing) {
  const fs::path source = temp / "anamorphic.mkv";
  // An aspect of 2:1 on a 160 × 120 picture leaves the height alone and gives a display width of
  // 120 × 2 = 240.
  runCommand(kQuietFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libx264 -preset veryfast "
             "-pix_fmt yuv420p -aspect 2:1 '" + source.string() + "'");
  CountingService counting(store);
  const auto [artefact, phases] = counting.canonicalize(source);
  EXPECT_EQ(artefact, store / (sha256sum(source) + "-v9-geometrybal.mov"));
  // The picture is encoded anew, as the suffix of the name shows, yet neither of the two
  // converting phases is reported for it.
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::waitingForWorker, Phase::remuxing}));
  const auto probe = test::ffprobe(artefact, "-show_streams");
  ASSERT_EQ(probe["streams"].size(), 1u);
  EXPECT_EQ(probe["streams"][0]["width"], 240) << "rendered at the display size";
  EXPECT_EQ(probe["streams"][0]["height"], 120);
}

// VP9 is refused by the stream copy and transcoded, its Opus audio with it; a file without video
// stays the source and leaves nothing in the store.
TEST_F(RealFiles, WebMIsTranscodedAndAFileWithoutVideoKeepsTheSource) {
  const fs::path webm = temp / "clip.webm";
  fs::copy_file(mediaFixture(MediaFixture::vp9OpusWebm), webm);
  CountingService counting(store);
  const auto [artefact, phases] = counting.canonicalize(webm);
  EXPECT_EQ(artefact, store / (sha256sum(webm) + "-v9-vp9bal.mov"));
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::waitingForWorker, Phase::remuxing, Phase::convertingUnsupportedCodec}));
  const auto probe = test::ffprobe(artefact, "-show_streams");
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(probe["streams"][0]["codec_name"], "hevc");
  EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");

  const fs::path audioOnly = temp / "audio.mkv";
  runCommand(kQuietFfmpeg + "-f lavfi -i sine=sample_rate=48000 -t 1 -c:a aac '" + audioOnly.string() + "'");
  // Removing the first artefact leaves the store empty, so the check below speaks for the
  // audio-only job alone.
  fs::remove(artefact);
  EXPECT_EQ(counting.canonicalize(audioOnly).first, audioOnly);
  EXPECT_TRUE(fs::is_empty(store));
  // Still the one transcode of the WebM file: the file without video never got as far as
  // transcoding.
  EXPECT_EQ(counting.transcodes, 1);
}

// A display width of 427 (a DVD rip's 853 × 480 likewise) is encoded at the even width 428.
TEST_F(RealFiles, AnOddDisplaySizeIsEncodedAtTheNextEvenSize) {
  const fs::path coded = temp / "coded428.mkv";
  runCommand(kQuietFfmpeg + "-f lavfi -i testsrc2=size=428x240:rate=25 -t 1 -c:v libx264 -preset veryfast "
             "-pix_fmt yuv420p '" + coded.string() + "'");
  const fs::path source = temp / "display427.mkv";
  // Only the display size in the container changes to 427; the coded frames stay 428 wide. In
  // 4:2:0 the chroma planes have half the width and height, so an odd size does not divide evenly.
  runCommand("mkvmerge -q -o '" + source.string() + "' --display-dimensions 0:427x240 '" + coded.string() + "'");
  CountingService counting(store);
  const fs::path artefact = counting.canonicalize(source).first;
  EXPECT_EQ(artefact, store / (sha256sum(source) + "-v9-geometrybal.mov"));
  // If the conversion failed, the source's own path would come back and the name check above would
  // already report it; stopping here spares ffprobe a file that does not exist.
  ASSERT_TRUE(fs::exists(artefact)) << "the import keeps the MKV";
  const auto probe = test::ffprobe(artefact, "-count_frames -show_streams");
  ASSERT_EQ(probe["streams"].size(), 1u);
  EXPECT_EQ(probe["streams"][0]["codec_name"], "hevc");
  EXPECT_EQ(probe["streams"][0]["width"], 428);
  EXPECT_EQ(probe["streams"][0]["height"], 240);
  // One second at 25 fps: no frame is lost or doubled by the new encode.
  EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "25");
}

std::vector<std::uint8_t> readBytes(const fs::path& file) {
  // Stream buffer iterators take every byte as it is, whereas istream_iterator would skip
  // whitespace. A file that cannot be opened gives an empty vector.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file with its Tracks element moved to the end of the Segment, behind every Cluster.
std::vector<std::uint8_t> withTracksLast(std::vector<std::uint8_t> bytes) {
  // The elements of the Segment are walked one by one, each ID and size read and the content
  // skipped, until the Tracks element turns up. That is the only way out of the loop with a
  // result, so the input must contain one.
  EBMLReader r(bytes);
  r.readElementID();  // the EBML header
  r.skip(static_cast<std::int64_t>(r.readVINT().value));
  r.readElementID();  // the Segment, to the end of the file
  // The Segment's size is read past and can stay as it is, because moving an element within it
  // does not change its length. Positions stored inside the file are not rewritten.
  r.readVINT();
  for (;;) {
    // Taken before the ID is read, so that the range to move includes the element's own header.
    const auto start = static_cast<std::size_t>(r.cursor());
    const std::uint32_t id = r.readElementID();
    const auto size = static_cast<std::int64_t>(r.readVINT().value);
    r.skip(size);
    if (id != MKV::tracks) continue;
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(start);
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(r.cursor());
    // The element is copied first, since erase invalidates both iterators. An order of Info,
    // Tracks, Cluster becomes Info, Cluster, Tracks.
    const std::vector<std::uint8_t> tracks(begin, end);
    bytes.erase(begin, end);
    bytes.insert(bytes.end(), tracks.begin(), tracks.end());
    return bytes;
  }
}

// Nothing says the Tracks come before the first Cluster: the whole file is read for them.
TEST_F(RealFiles, TracksBehindTheClustersAreFound) {
  // Full range is chosen because the classification can then be told from a mere default.
  const fs::path made = temp / "made.webm";
  runCommand(kQuietFfmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libvpx-vp9 -deadline realtime "
             "-cpu-used 8 -color_range pc '" + made.string() + "'");
  const auto original = readBytes(made);
  const auto moved = withTracksLast(original);
  EXPECT_EQ(MatroskaMP4Remux::classifyRange(moved), MatroskaMP4Remux::classifyRange(original));
  // The comparison above would also hold if both files were misread in the same way, so the
  // expected value is checked by itself.
  EXPECT_EQ(MatroskaMP4Remux::classifyRange(moved).range, VideoRangeClassification::full);

  const fs::path source = temp / "tracks-last.webm";
  // The temporary stream is closed at the end of this statement, so all bytes are written before
  // the file is hashed and imported.
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(moved.data()),
                                                static_cast<std::streamsize>(moved.size()));
  CountingService counting(store);
  const fs::path artefact = counting.canonicalize(source).first;
  EXPECT_EQ(artefact, store / (sha256sum(source) + "-v9-vp9bal.mov"));
  ASSERT_TRUE(fs::exists(artefact));
  // All 25 frames of the one-second clip must be there, although the Clusters come before the
  // Tracks that describe them.
  EXPECT_EQ(test::ffprobe(artefact, "-count_frames -show_streams")["streams"][0]["nb_read_frames"], "25");
}

// Empty laced frames: 256 of them in each 7-byte block of a VP9 track.
std::vector<std::uint8_t> emptyLacedFrames(std::size_t blocks) {
  using namespace test;
  // The track is declared as ordinary 16 × 16 VP9, so nothing in its description gives away that
  // the frames are empty.
  const Bytes video = element(MKV::video, cat({uintElement(MKV::pixelWidth, 16), uintElement(MKV::pixelHeight, 16)}));
  Bytes cluster = uintElement(MKV::clusterTimecode, 0);
  // Flags 0x84 are 0x80 for keyframe and 0x04 for fixed-size lacing. The lace byte holds the count
  // less one, so 0xFF means 256 frames. No data follows it, so each frame is 0 bytes long. The 7
  // bytes are one each for ID, size, track, flags and lace count, and two for the timecode.
  const Bytes block = simpleBlock(1, 0, 0x84, {0xFF});  // keyframe, fixed lacing, 256 frames
  for (std::size_t i = 0; i < blocks; ++i) cluster.insert(cluster.end(), block.begin(), block.end());
  return matroskaFile(cat({element(MKV::info, uintElement(MKV::timecodeScale, 1'000'000)),
                           tracksElement({{1, 1, "V_VP9", video}}), element(MKV::cluster, cluster)}),
                      "webm");
}

// A job holds three times its source at most, whatever the source claims; a file of millions of
// empty frames claims a lot in a few bytes each.
TEST_F(RealFiles, AFileOfEmptyLacedFramesStaysWithinTheJobsMemoryBudget) {
  // The stream is a temporary, closed before the path is returned, so the file is complete when a
  // job opens it.
  const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path file = temp / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file;
  };
  // A first job makes the worker's thread and heap, which are not the job's.
  const fs::path small = write("small.webm", emptyLacedFrames(16));
  EXPECT_EQ(canonicalize(small), small);
  // 128 × 1024 / 7 gives 18724 blocks, which take 131068 bytes and claim 18724 × 256 = 4793344
  // frames. Even a single byte kept for each frame would be far beyond three times the source.
  const std::vector<std::uint8_t> hostile = emptyLacedFrames(128 * 1024 / 7);
  const fs::path source = write("hostile.webm", hostile);
  ASSERT_LT(hostile.size(), 132'000u);
  // The test's own copy of the bytes already exists here and so belongs to the starting level, not
  // to the growth.
  const std::int64_t before = statusBytes("VmRSS");
  // The peak otherwise covers the whole life of the process, and earlier tests would count towards
  // this job. The reset has to come right before the job that is measured.
  resetPeakResident();
  EXPECT_EQ(canonicalize(source), source) << "a track of empty frames keeps the source";
  // The peak and not the present size is compared, because memory that the job has already given
  // back counts towards its budget too.
  const std::int64_t growth = statusBytes("VmHWM") - before;
  EXPECT_LE(growth, 3 * static_cast<std::int64_t>(hostile.size()))
      << "peak growth " << growth << " bytes for " << hostile.size() << " bytes of source";
}

}  // namespace
}  // namespace tamrin
