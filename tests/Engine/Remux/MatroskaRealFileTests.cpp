// Real Matroska and WebM files made with ffmpeg and mkvmerge, read by our demuxer and judged by
// what mkvinfo (every frame: track, timestamp, size, Adler-32, key flag) and ffprobe (streams,
// codec private data, packets with their CRC-32) report for the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "Engine/Remux/CFRConform.h"
#include "Engine/Remux/CodecConfig.h"
#include "Engine/Remux/MatroskaDemuxer.h"
#include "Engine/Remux/TimestampReconstruction.h"
#include "Engine/Remux/VP9Config.h"
#include "Support/ChildProcess.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The trailing space matters in all three strings, because the recipes join them without adding
// separators. With -nostdin ffmpeg leaves the test's input alone, and -y lets it overwrite a file
// without asking.
const char* const kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
const char* const kVideo = "-f lavfi -i testsrc2=size=160x120:rate=25 ";
const char* const kTone = "-f lavfi -i sine=frequency=440:sample_rate=48000 ";

// A command is a template: fixture() fills in the placeholders just before it runs. Writing {dir}/
// in front of another recipe's name also declares a dependency, because fixture() searches for
// exactly that text and makes the named file first.
struct Recipe {
  const char* name;
  std::string command;  // {out} is the file made, {dir} the fixture folder
  bool laced;           // ffprobe spreads laced frames over the block's duration
};

// Made once per test process; short and small.
const std::vector<Recipe>& recipes() {
  // One static vector serves all callers. fixture() takes begin() and end() from separate calls
  // and compares the iterators, which is valid only while each call returns the same object.
  static const std::vector<Recipe> all = {
      {"h264-aac.mkv",
       std::string(kFfmpeg) + kVideo + kTone +
           "-t 1 -c:v libx264 -preset ultrafast -bf 2 -g 12 -pix_fmt yuv420p -color_range tv -colorspace bt709 "
           "-color_primaries bt709 -color_trc bt709 -c:a aac -ac 2 -b:a 64k {out}",
       false},
      {"hevc-full-range.mkv",
       std::string(kFfmpeg) + kVideo + "-t 0.4 -c:v libx265 -x265-params log-level=error -pix_fmt yuvj420p -color_range pc {out}",
       false},
      {"vp9-opus.webm",
       std::string(kFfmpeg) + kVideo + kTone +
           "-t 1 -c:v libvpx-vp9 -deadline realtime -b:v 100k -c:a libopus {out}",
       false},
      {"vp9-vorbis.webm",
       std::string(kFfmpeg) + kVideo + kTone + "-t 1 -c:v libvpx-vp9 -deadline realtime -b:v 100k -c:a libvorbis {out}",
       false},
      {"h264-vfr.mkv",
       std::string(kFfmpeg) + "-f lavfi -i testsrc2=size=160x120:rate=30 -t 2 "
           "-vf \"select='lt(n\\,10)+not(mod(n\\,3))',setpts=N/30/TB+if(gte(N\\,10)\\,(N-10)*2/30/TB\\,0)\" "
           "-vsync vfr -c:v libx264 -preset ultrafast -bf 0 {out}",
       false},
      {"xiph-laced.mkv", "mkvmerge -q --engage lacing_xiph -o {out} {dir}/vp9-vorbis.webm", true},
      {"ebml-laced.mkv", "mkvmerge -q --engage lacing_ebml -o {out} {dir}/h264-aac.mkv", true},
      {"fixed-laced.mkv",
       std::string(kFfmpeg) + "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -c:a pcm_s16le {dir}/pcm.wav && "
           "mkvmerge -q -o {out} {dir}/h264-vfr.mkv {dir}/pcm.wav",
       true},
      {"blockgroups.mkv", "mkvmerge -q --engage no_simpleblocks -o {out} {dir}/h264-aac.mkv", true},
  };
  return all;
}

// The search resumes behind the inserted value, so a value that contains the key is not replaced
// again and the loop ends. The key must not be empty, since an empty one matches at every
// position.
std::string replaced(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// A file that can't be opened gives an empty vector, not an exception, so a missing fixture shows
// up later, when the bytes are parsed.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every Cluster of a file rewritten to an unknown size (the all-ones size of the same length),
// as a live recorder writes them.
void rewriteClustersToUnknownSize(const fs::path& from, const fs::path& to) {
  // The edit happens in place and keeps the file's length, so positions stored elsewhere in the
  // file, such as those in an index, still point at the same elements.
  Bytes bytes = readFile(from);
  // An EBML number tells its own length by the zero bits in front of its first set bit. 0x1A is
  // 00011010: three zeros, so four bytes. at() throws if a broken walk runs past the end.
  const auto vintLength = [&](std::size_t at) { return static_cast<std::size_t>(std::countl_zero(bytes.at(at))) + 1; };
  // Drops the length marker and joins the remaining bits, high byte first. For 0x40 0x64 the
  // length is 2, the mask is 0x3F and the value is 100. Used for sizes only; IDs are compared with
  // their marker still in place.
  const auto vintValue = [&](std::size_t at, std::size_t length) {
    std::uint64_t v = bytes.at(at) & (0xFFu >> length);
    for (std::size_t i = 1; i < length; ++i) v = (v << 8) | bytes.at(at + i);
    return v;
  };
  std::size_t p = 0;
  // EBML header, then into the Segment's body.
  p += 4;
  const std::size_t headerSizeLength = vintLength(p);
  p += headerSizeLength + vintValue(p, headerSizeLength);
  // Of the Segment only the ID and the size field are skipped, not the content, so p lands on its
  // first child element.
  p += 4;
  p += vintLength(p);
  int clusters = 0;
  // Hops from one direct child of the Segment to the next by their sizes. This needs known sizes
  // in the source file: an unknown one would send p far past the end.
  while (p < bytes.size()) {
    const std::size_t idLength = vintLength(p);
    // These four bytes are the Matroska Cluster ID. Testing the length first means the later bytes
    // are looked at only for an ID of four bytes.
    const bool cluster = idLength == 4 && bytes[p] == 0x1F && bytes[p + 1] == 0x43 && bytes[p + 2] == 0xB6 && bytes[p + 3] == 0x75;
    p += idLength;
    const std::size_t sizeLength = vintLength(p);
    // Has to be read before the field is overwritten below, because the hop to the next element
    // still needs the real size.
    const std::uint64_t size = vintValue(p, sizeLength);
    if (cluster) {
      // Keeps the marker bit and sets all value bits. A four-byte field becomes 1F FF FF FF, a
      // one-byte field FF, and an eight-byte field 01 followed by seven FF.
      bytes[p] = static_cast<std::uint8_t>(0xFF >> (sizeLength - 1));
      for (std::size_t i = 1; i < sizeLength; ++i) bytes[p + i] = 0xFF;
      ++clusters;
    }
    p += sizeLength + size;
  }
  // With fewer than two, no Cluster of unknown size would be followed by another, and a reader
  // would never have to find the end of one from the start of the next.
  if (clusters < 2) throw std::runtime_error("expected several clusters");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a test opens it.
  std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A single folder for the whole process, so a recipe can reach files made earlier through {dir}.
const test::TempDir& fixtureFolder() {
  static test::TempDir dir("tamrin-remux");
  return dir;
}

// Each file is made on first use, with the files its command reads made first (each CTest process
// runs one test, so it makes only what that test reads).
fs::path fixture(const std::string& name) {
  // The recursive calls below share this map. A name is entered only once its file has been made,
  // so an exception on the way leaves no entry for a file that isn't there.
  static std::map<std::string, fs::path> made;
  if (const auto found = made.find(name); found != made.end()) return found->second;
  const test::TempDir& dir = fixtureFolder();
  const fs::path out = dir / name;
  // This file has no recipe: it is derived from h264-aac.mkv by editing bytes, so it is handled
  // before the lookup, which would throw for its name.
  if (name == "unknown-size-clusters.mkv") {
    rewriteClustersToUnknownSize(fixture("h264-aac.mkv"), out);
  } else {
    const auto recipe = std::find_if(recipes().begin(), recipes().end(), [&](const Recipe& r) { return name == r.name; });
    if (recipe == recipes().end()) throw std::logic_error("no recipe for " + name);
    // For blockgroups.mkv this finds {dir}/h264-aac.mkv and makes it first. The pcm.wav in the
    // fixed-laced command matches no recipe, as that command makes it itself. A recipe must not
    // name its own file this way, or the recursion would not end.
    for (const auto& input : recipes()) {
      if (recipe->command.find(std::string("{dir}/") + input.name) != std::string::npos) fixture(input.name);
    }
    // Only the folder is quoted, not the /name behind it; the shell joins both into one word, so a
    // folder path with spaces still works.
    test::runCommand(replaced(replaced(recipe->command, "{out}", test::shellQuoted(out)), "{dir}", test::shellQuoted(dir.path())));
  }
  return made.emplace(name, out).first->second;
}

// Two running sums, reduced at each byte so they can't overflow. The single byte 0x61 gives a = 98
// and b = 98, hence 0x00620062; empty data gives 1.
std::uint32_t adler32(const Bytes& data) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const auto byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// Bitwise CRC-32 with the low bit first, the variant ffprobe prints under the name CRC32. Empty
// data gives 0. It works without a table, which is fast enough for files this small.
std::uint32_t crc32(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const auto byte : data) {
    crc ^= byte;
    // The subtraction turns the low bit into a mask, all ones for 1 and zero for 0, so the
    // polynomial is mixed in only when the bit shifted out was set.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Pads to eight lower-case digits, 0x1F becoming 0000001f. The hashes are compared as text, so a
// lost leading zero would count as a mismatch.
std::string hex8(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

struct InfoFrame {
  bool key;
  std::uint64_t track;
  std::int64_t timestampNs;
  std::size_t size;
  std::uint32_t adler;
};

// Both lists keep the order in which mkvinfo prints them; the test pairs them with our tracks and
// packets by index.
struct InfoSummary {
  std::vector<std::pair<std::uint64_t, std::string>> tracks;  // number, codec ID
  std::vector<InfoFrame> frames;
};

// Turns mkvinfo's text into data by matching each line against two patterns; lines that fit
// neither are ignored. Should the wording of its output change, the lists would stay empty and the
// count checks in the test would fail, not pass unnoticed.
InfoSummary mkvinfoSummary(const fs::path& file) {
  const auto result = test::runProcess({"/usr/bin/env", "mkvinfo", "-s", file.string()});
  if (result.exitCode != 0) throw std::runtime_error("mkvinfo failed: " + result.err + result.out);
  static const std::regex trackLine(R"(^Track (\d+): \w+, codec ID: ([^ ,]+))");
  static const std::regex frameLine(
      R"(^(\w) frame, track (\d+), timestamp (\d+):(\d+):(\d+)\.(\d{9}), size (\d+), adler 0x([0-9a-f]+))");
  InfoSummary summary;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, trackLine)) {
      summary.tracks.emplace_back(std::stoull(m[1]), m[2]);
    } else if (std::regex_search(line, m, frameLine)) {
      // The pattern demands nine decimals, so the fraction is already in nanoseconds and is simply
      // added: 00:00:01.040000000 gives 1,040,000,000.
      const std::int64_t ns = ((std::stoll(m[3]) * 60 + std::stoll(m[4])) * 60 + std::stoll(m[5])) * 1000000000 + std::stoll(m[6]);
      summary.frames.push_back({m[1] == "I", std::stoull(m[2]), ns, std::stoull(m[7]),
                                static_cast<std::uint32_t>(std::stoul(m[8], nullptr, 16))});
    }
  }
  return summary;
}

// The file's bytes are gone when this returns, so the result has to own its packet data.
MatroskaDemuxer::DemuxResult demuxFile(const fs::path& file) {
  const Bytes bytes = readFile(file);
  return MatroskaDemuxer::demuxAll(bytes);
}

// Runs when the tests are registered, so it only collects names. The files themselves are made
// once a test asks for them.
std::vector<std::string> judgedFiles() {
  std::vector<std::string> names;
  for (const auto& recipe : recipes()) names.push_back(recipe.name);
  names.push_back("unknown-size-clusters.mkv");
  return names;
}

// The file with unknown Cluster sizes is in no recipe and falls through to false, which agrees
// with h264-aac.mkv, the file it is made from.
bool isLaced(const std::string& name) {
  for (const auto& recipe : recipes()) {
    if (name == recipe.name) return recipe.laced;
  }
  return false;
}

class RealMatroskaFile : public testing::TestWithParam<std::string> {};

// Frames are paired by position in the file. A wrong count, track or size stops the test, since
// later pairs would then compare unrelated frames; a wrong time, checksum or key flag is noted and
// the loop goes on.
TEST_P(RealMatroskaFile, EveryFrameMatchesMkvinfo) {
  const fs::path file = fixture(GetParam());
  const auto ours = demuxFile(file);
  const auto judge = mkvinfoSummary(file);
  ASSERT_EQ(ours.file.tracks.size(), judge.tracks.size());
  for (std::size_t i = 0; i < judge.tracks.size(); ++i) {
    EXPECT_EQ(ours.file.tracks[i].number, judge.tracks[i].first);
    EXPECT_EQ(ours.file.tracks[i].codecID, judge.tracks[i].second);
  }
  ASSERT_EQ(ours.packets.size(), judge.frames.size());
  const auto scale = static_cast<std::int64_t>(ours.file.timecodeScaleNs);
  for (std::size_t i = 0; i < judge.frames.size(); ++i) {
    const auto& p = ours.packets[i];
    const auto& f = judge.frames[i];
    ASSERT_EQ(p.trackNumber, f.track) << i;
    // Converts our ticks to mkvinfo's unit: at 1,000,000 ns per tick, timecode 40 is 40,000,000
    // ns. Both are integers, so the match must be exact.
    EXPECT_EQ(p.timecode * scale, f.timestampNs) << i;
    ASSERT_EQ(p.data.size(), f.size) << i;
    EXPECT_EQ(adler32(p.data), f.adler) << i;
    EXPECT_EQ(p.isKeyframe, f.key) << i;
  }
}

TEST_P(RealMatroskaFile, StreamsAndPacketsMatchFfprobe) {
  const fs::path file = fixture(GetParam());
  const auto ours = demuxFile(file);
  const auto judge = test::ffprobe(file, "-show_streams -show_packets -show_data_hash CRC32");
  const auto& streams = judge.at("streams");
  ASSERT_EQ(ours.file.tracks.size(), streams.size());
  std::map<std::uint64_t, std::size_t> streamOfTrack;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto& track = ours.file.tracks[i];
    const auto& stream = streams[i];
    // Links the track number that packets carry to ffprobe's stream index. The two differ: indexes
    // count from 0, while the numbers are whatever the file declares.
    streamOfTrack[track.number] = i;
    const Bytes codecPrivate = track.codecPrivate.value_or(Bytes{});
    // ffmpeg keeps VP9's CodecPrivate to itself (its feature list is checked by the VP9 test).
    if (track.codecID != "V_VP9") {
      // A track without CodecPrivate counts as 0 bytes on both sides: ours through value_or,
      // ffprobe's through the default for an absent field.
      EXPECT_EQ(codecPrivate.size(), stream.value("extradata_size", 0u)) << track.codecID;
      if (!codecPrivate.empty()) {
        EXPECT_EQ("CRC32:" + hex8(crc32(codecPrivate)), stream.value("extradata_hash", "")) << track.codecID;
      }
    }
    if (stream.at("codec_type") == "video") {
      ASSERT_TRUE(track.video);
      EXPECT_EQ(track.type, MatroskaTrackType::video);
      EXPECT_EQ(track.video->pixelWidth, stream.at("width").get<std::int64_t>());
      EXPECT_EQ(track.video->pixelHeight, stream.at("height").get<std::int64_t>());
    } else {
      ASSERT_TRUE(track.audio);
      EXPECT_EQ(track.type, MatroskaTrackType::audio);
      EXPECT_EQ(track.audio->effectiveSamplingFrequency(), std::stod(stream.at("sample_rate").get<std::string>()));
      EXPECT_EQ(track.audio->channels, stream.at("channels").get<std::int64_t>());
    }
  }
  // Grouping by stream means only the order within a stream has to agree. The pointers refer into
  // ours.packets, which must not change while they are in use.
  std::map<std::size_t, std::vector<const MatroskaPacket*>> oursByStream;
  // at() throws for a packet whose track number was not declared, so such a packet can't slip in
  // under stream 0.
  for (const auto& p : ours.packets) oursByStream[streamOfTrack.at(p.trackNumber)].push_back(&p);
  std::map<std::size_t, std::vector<nlohmann::json>> judgeByStream;
  for (const auto& p : judge.at("packets")) judgeByStream[p.at("stream_index").get<std::size_t>()].push_back(p);
  ASSERT_EQ(oursByStream.size(), judgeByStream.size());
  const auto scale = static_cast<double>(ours.file.timecodeScaleNs);
  for (const auto& [stream, packets] : judgeByStream) {
    const auto& mine = oursByStream[stream];
    const MatroskaTrack& track = ours.file.tracks[stream];
    ASSERT_EQ(mine.size(), packets.size()) << track.codecID;
    // ffprobe moves a track's times earlier by its codec delay.
    const double delayMs = static_cast<double>(track.codecDelayNs.value_or(0)) / 1e6;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const auto& p = *mine[i];
      EXPECT_EQ(std::to_string(p.data.size()), packets[i].at("size").get<std::string>()) << track.codecID << " " << i;
      EXPECT_EQ("CRC32:" + hex8(crc32(p.data)), packets[i].at("data_hash").get<std::string>()) << i;
      EXPECT_EQ(p.isKeyframe, packets[i].at("flags").get<std::string>()[0] == 'K') << track.codecID << " " << i;
      // Size, hash and key flag are still compared for laced files; only the times are left out.
      if (!isLaced(GetParam()) && packets[i].contains("pts")) {
        const double ms = static_cast<double>(p.timecode) * scale / 1e6 - delayMs;
        // The comparison takes ffprobe's pts as whole milliseconds. Timecode 20 with a delay of
        // 6.5 ms gives 13.5 here, which no whole number can equal, so a track with a delay gets a
        // bound of 1 ms instead of 0.5.
        EXPECT_NEAR(ms, packets[i].at("pts").get<double>(), 0.5 + (delayMs > 0 ? 0.5 : 0)) << track.codecID << " " << i;
      }
    }
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, so h264-aac.mkv becomes
// h264_aac_mkv. Two files must not become equal by this, because the names have to be unique.
INSTANTIATE_TEST_SUITE_P(Files, RealMatroskaFile, testing::ValuesIn(judgedFiles()), [](const auto& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

// ---- the codec readers on the same files ----

std::vector<const MatroskaPacket*> packetsOf(const MatroskaDemuxer::DemuxResult& r, std::uint64_t track) {
  // The pointers refer into r.packets and keep its order, so the caller must hold the result in a
  // variable for as long as it uses them.
  std::vector<const MatroskaPacket*> out;
  for (const auto& p : r.packets) {
    if (p.trackNumber == track) out.push_back(&p);
  }
  return out;
}

TEST(RealMatroskaCodecs, AVCRecordAndColourSignallingAgreeWithFfprobe) {
  const fs::path file = fixture("h264-aac.mkv");
  const auto ours = demuxFile(file);
  const MatroskaTrack* video = ours.file.firstVideoTrack();
  ASSERT_TRUE(video && video->codecPrivate);
  const AVCConfig config = AVCConfig::parse(*video->codecPrivate);
  const auto stream = test::ffprobe(file, "-show_streams -select_streams v").at("streams").at(0);
  EXPECT_EQ(config.level, stream.at("level").get<int>());
  ASSERT_EQ(config.sps.size(), 1u);
  ASSERT_EQ(config.pps.size(), 1u);
  // The values repeat what the recipe asks ffmpeg for: tv range, and BT.709 for primaries,
  // transfer and matrix, which H.264 codes as 1 in each field.
  CodecVUI expected;
  expected.fullRange = false;  // "tv"
  expected.colourPrimaries = 1;
  expected.transferCharacteristics = 1;
  expected.matrixCoefficients = 1;
  EXPECT_EQ(config.vuiParseResult(), CodecVUIParseResult::signalled(expected));
  // The container's range is passed as absent, so the answer has to come from the codec record
  // alone.
  EXPECT_EQ(CodecRangeClassifier::classify(std::nullopt, config.vuiParseResult()), VideoRangeClassification::limited);
  for (const auto* p : packetsOf(ours, video->number)) {
    EXPECT_EQ(NALFraming::classify(p->data, config.nalUnitLengthSize), NALFraming::Classification::lengthPrefixed);
  }
}

TEST(RealMatroskaCodecs, HEVCRecordSignalsFullRange) {
  const fs::path file = fixture("hevc-full-range.mkv");
  const auto ours = demuxFile(file);
  const MatroskaTrack* video = ours.file.firstVideoTrack();
  ASSERT_TRUE(video && video->codecPrivate);
  const HEVCConfig config = HEVCConfig::parse(*video->codecPrivate);
  EXPECT_EQ(config.vps.size(), 1u);
  EXPECT_EQ(config.sps.size(), 1u);
  EXPECT_EQ(config.pps.size(), 1u);
  EXPECT_EQ(config.bitDepthLuma, 8);
  EXPECT_EQ(config.chromaFormat, 1);
  EXPECT_FALSE(config.isWideOrDeep());
  const auto stream = test::ffprobe(file, "-show_streams").at("streams").at(0);
  // Makes sure that the fixture really is full range before our reading is judged by it.
  ASSERT_EQ(stream.at("color_range"), "pc");
  EXPECT_EQ(config.videoFullRangeFlag(), true);
  // Unlike the AVC test, this passes on the container's range when the track has one, so both
  // sources take part in the decision.
  const auto range = CodecRangeClassifier::classify(video->video->colour ? video->video->colour->range : std::nullopt,
                                                    config.vuiParseResult());
  EXPECT_TRUE(rangeRequiresTranscode(range));
  for (const auto* p : packetsOf(ours, video->number)) {
    EXPECT_EQ(NALFraming::classify(p->data, config.nalUnitLengthSize), NALFraming::Classification::lengthPrefixed);
  }
}

TEST(RealMatroskaCodecs, VP9FrameHeadersAccountForEveryShownFrame) {
  for (const char* name : {"vp9-opus.webm", "vp9-vorbis.webm", "xiph-laced.mkv"}) {
    const fs::path file = fixture(name);
    const auto ours = demuxFile(file);
    const MatroskaTrack* video = ours.file.firstVideoTrack();
    ASSERT_TRUE(video);
    // Files with and without a CodecPrivate are both accepted; without one the configuration
    // starts from the defaults and the track's colour data.
    const VP9Config config = video->codecPrivate ? VP9Config::parseCodecPrivate(*video->codecPrivate, video->video->colour)
                                                 : VP9Config::defaults(video->video->colour);
    const auto stream = test::ffprobe(file, "-count_frames -show_streams -select_streams v").at("streams").at(0);
    EXPECT_EQ("Profile " + std::to_string(config.profile), stream.at("profile").get<std::string>());
    EXPECT_EQ(config.bitDepth, 8);
    EXPECT_TRUE(config.isSupportedSDRProfile0());
    // One packet can hold several frames, some of them never shown. A packet with one hidden and
    // one shown frame adds 1, and the sum must equal the number of frames ffprobe decodes.
    std::size_t visible = 0;
    for (const auto* p : packetsOf(ours, video->number)) {
      const auto parsed = VP9FrameHeader::parsePacket(p->data);
      ASSERT_TRUE(parsed) << name;
      for (const auto& h : *parsed) {
        visible += h.isVisible() ? 1 : 0;
        EXPECT_EQ(h.profile, config.profile);
      }
      if (p->isKeyframe) {
        // Frame type 0 is VP9's key frame, so the container's key flag is checked against the
        // bitstream here.
        EXPECT_EQ(parsed->front().frameType, 0);
        EXPECT_EQ(parsed->front().bitDepth, 8);
        EXPECT_TRUE(parsed->front().isRec709CompatibleColorSpace() || parsed->front().colorSpace == 1);
      }
    }
    EXPECT_EQ(std::to_string(visible), stream.at("nb_read_frames").get<std::string>()) << name;
  }
}

TEST(RealMatroskaTiming, ConstantAndVariableRatesAreTold) {
  struct Case {
    const char* name;
    bool cfr;
    CFRConform::TargetRate rate;
  };
  // The second file shows ten frames 1/30 s apart and then one every 3/30 s, so no single gap fits
  // it. Its rate in this table is a filler, as the loop moves on before reading it.
  for (const Case c : {Case{"h264-aac.mkv", true, {25, false}}, Case{"h264-vfr.mkv", false, {0, false}}}) {
    const auto ours = demuxFile(fixture(c.name));
    const MatroskaTrack* video = ours.file.firstVideoTrack();
    std::vector<std::int64_t> pts;
    for (const auto* p : packetsOf(ours, video->number)) pts.push_back(p->timecode);
    // Holds the nanoseconds in one tick. With 1,000,000 a default duration of 40,000,000 ns
    // becomes 40 ticks, and 1000000000 divided by it gives 1000 ticks per second.
    const auto ticksPerNs = static_cast<std::int64_t>(ours.file.timecodeScaleNs);
    std::optional<std::int64_t> defaultTicks;
    if (video->defaultDurationNs) defaultTicks = static_cast<std::int64_t>(*video->defaultDurationNs) / ticksPerNs;
    const auto timing = TimestampReconstruction::analyzeRate(pts, defaultTicks);
    EXPECT_EQ(timing.isCFR, c.cfr) << c.name;
    if (!c.cfr) continue;
    EXPECT_EQ(timing.deltaTicks, 40);
    EXPECT_EQ(CFRConform::targetRate(pts, video->defaultDurationNs, 1000000000 / ticksPerNs), c.rate);
    // The B-frames reorder: presentation follows ffprobe's order of pts, decode slots are monotonic.
    const auto cfr = TimestampReconstruction::reconstructCFR(pts, timing.deltaTicks);
    EXPECT_GT(cfr.reorderShift, 0);
    for (std::size_t i = 0; i < pts.size(); ++i) {
      // A negative offset would mean a frame is shown before it is decoded.
      EXPECT_GE(cfr.compositionOffsets[i], 0);
      if (i > 0) {
        EXPECT_EQ(cfr.dts[i] - cfr.dts[i - 1], 40);
      }
      // Compares all pairs because pts is in decode order, where neighbours needn't be neighbours
      // on screen. Whatever shift was applied, an earlier frame must stay earlier.
      for (std::size_t j = 0; j < pts.size(); ++j) {
        if (pts[i] < pts[j]) {
          EXPECT_LT(cfr.pts[i], cfr.pts[j]);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tamrin
