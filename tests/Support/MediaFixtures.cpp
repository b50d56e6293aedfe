/*
 * Makes the media the tests use by running ffmpeg, sox and espeak-ng, and reads media back as
 * numbers that tests can compare. The fixture and clip functions build a command line and hand it
 * to runCommand, which copies a kept file when the command uses generated sources alone and
 * otherwise runs it in the shell. Some files then get a new display matrix patched into their
 * track header. The resulting paths are remembered per process under a mutex, in one shared
 * temporary folder, so a caller must treat these files as read-only. The reading side pipes the
 * output of ffprobe or ffmpeg, or parses the bytes directly.
 */
#include "Support/MediaFixtures.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

// `name` is the file's name in the shared folder, so it must differ between fixtures, and its
// extension tells ffmpeg which container to write. `arguments` stands between kFfmpeg and the
// output path.
struct Recipe {
  const char* name;
  const char* arguments;
};

const char* const kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

Recipe recipeFor(MediaFixture fixture) {
  switch (fixture) {
    case MediaFixture::h264BFrames:
      return {"h264-bframes.mp4",
              "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
              "-c:v libx264 -preset veryfast -bf 2 -g 12 -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 "
              "-colorspace bt709 -color_range tv -c:a aac -ac 2 -b:a 96k"};
    // The first ten frames are all kept, then every third one. Output frame 9 is shown at 9/30 s,
    // frame 10 (source frame 12) at 10/30 and frame 11 (source frame 15) at 11/30 + 2/30 = 13/30,
    // so the spacing changes from 1/30 s to 3/30 s.
    case MediaFixture::h264Vfr:
      return {"h264-vfr.mp4",
              "-f lavfi -i testsrc2=size=160x120:rate=30 -t 2 "
              "-vf \"select='lt(n\\,10)+not(mod(n\\,3))',setpts=N/30/TB+if(gte(N\\,10)\\,(N-10)*2/30/TB\\,0)\" "
              "-vsync vfr -c:v libx264 -preset veryfast -bf 0 -video_track_timescale 90000"};
    case MediaFixture::hevc10Hlg:
      return {"hevc10-hlg.mov",
              "-f lavfi -i testsrc2=size=320x240:rate=30 -t 1 -pix_fmt yuv420p10le -c:v libx265 -tag:v hvc1 "
              "-x265-params log-level=error -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc"};
    case MediaFixture::hevc10Pq:
      return {"hevc10-pq.mov",
              "-f lavfi -i testsrc2=size=320x240:rate=30 -t 1 -pix_fmt yuv420p10le -c:v libx265 -tag:v hvc1 "
              "-x265-params \"log-level=error:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
              "WP(15635,16450)L(10000000,1):max-cll=1000,400\" "
              "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc"};
    case MediaFixture::vp9OpusWebm:
      return {"vp9-opus.webm",
              "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
              "-c:v libvpx-vp9 -deadline realtime -b:v 200k -c:a libopus"};
    case MediaFixture::prores422:
      return {"prores422.mov",
              "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
              "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le -c:a pcm_s16le"};
    case MediaFixture::aacM4a:
      return {"aac.m4a", "-f lavfi -i sine=frequency=1000:sample_rate=44100 -t 1 -c:a aac -b:a 64k"};
    case MediaFixture::wavStereo:
      return {"stereo.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 -ac 2 -c:a pcm_s16le"};
    case MediaFixture::rotatedPhone:
      return {"phone.mov",
              "-f lavfi -i testsrc2=size=1280x720:rate=30 -t 0.5 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"};
    case MediaFixture::h264Hd:
      return {"h264-1080p.mp4",
              "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 2 -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p"};
    // The output offset shifts the timestamps, so the video does not begin at zero but half a
    // second later.
    case MediaFixture::h264Delayed:
      return {"h264-delayed.mp4",
              "-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libx264 -preset veryfast -bf 0 -output_ts_offset 0.5"};
    case MediaFixture::vp9Mp4:
      return {"vp9.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libvpx-vp9 -deadline realtime -b:v 200k"};
    // Both share one recipe and differ here only in name and container; mediaFixture gives the
    // turned one its matrix afterwards.
    case MediaFixture::h264HdLong:
    case MediaFixture::h264HdLongTurned:
      return {fixture == MediaFixture::h264HdLong ? "h264-1080p-10s.mp4" : "h264-1080p-10s-turned.mov",
              "-f lavfi -i color=c=gray:size=1920x1080:rate=5 -f lavfi -i sine=frequency=440:sample_rate=48000 "
              "-t 10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 64k"};
    case MediaFixture::mp3:
      return {"tone.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -c:a libmp3lame -b:a 64k"};
    case MediaFixture::opusMp4:
      return {"opus.mp4", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.12 -ac 2 -c:a libopus -frame_duration 20"};
  }
  // The switch has no default, so this is reached only by a value that none of the cases names.
  throw std::logic_error("unknown fixture");
}

// Most significant byte first, as MP4 stores its numbers: 0x00010000 becomes 00 01 00 00. Four
// bytes from `at` must exist, since the index is not checked.
void putBe32(std::vector<char>& data, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// Goes through a signed integer so that negative values become two's complement: -1 with 16
// fraction bits is -65536, stored as 0xFFFF0000. With 16 bits the value must stay within about
// ±32768.
std::uint32_t fixed(double value, int fractionBits) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * (1 << fractionBits))));
}

// The mutex guards `made` alone. The clip functions put their files in `folder` too, but keep
// their own maps and locks.
struct Store {
  TempDir folder{"tamrin-media-fixtures"};
  std::mutex mutex;
  std::map<MediaFixture, std::filesystem::path> made;
};

// Made at first use, so a process that needs no media makes no folder, and threads that arrive
// together still get a single instance.
Store& store() {
  static Store instance;
  return instance;
}

}  // namespace

// A base of "1/90000" gives 90000. One with another numerator, such as 1001/30000, has no whole
// number of ticks per second and throws.
std::int32_t ffprobeTimescale(const nlohmann::json& stream) {
  const std::string base = stream["time_base"];
  if (base.rfind("1/", 0) != 0) throw std::runtime_error("unexpected time base " + base);
  return std::stoi(base.substr(2));
}

std::vector<std::vector<std::uint8_t>> parameterSetsOfAvcC(const std::vector<std::uint8_t>& avcC) {
  std::vector<std::vector<std::uint8_t>> sets;
  std::size_t at = 5;
  for (int list = 0; list < 2; ++list) {
    // The count of sequence parameter sets shares its byte with three reserved bits, so 0xE1 means
    // one set. The picture parameter sets follow with a count that fills its whole byte.
    const int count = list == 0 ? avcC.at(at++) & 0x1F : avcC.at(at++);
    for (int i = 0; i < count; ++i) {
      // Each set is preceded by its length in two bytes, high byte first: 00 1A is 26 bytes, and
      // the next set starts 28 bytes further on.
      const std::size_t length = (avcC.at(at) << 8) | avcC.at(at + 1);
      sets.emplace_back(avcC.begin() + at + 2, avcC.begin() + at + 2 + length);
      at += 2 + length;
    }
  }
  return sets;
}

std::vector<std::vector<std::uint8_t>> parameterSetsOfHvcC(const std::vector<std::uint8_t>& hvcC) {
  std::vector<std::vector<std::uint8_t>> sets;
  // The fixed part of the record ends with the number of arrays in byte 22. Each array then opens
  // with three bytes: the NAL unit type in the low six bits of the first, and a 16-bit count of
  // units.
  std::size_t at = 23;
  const int arrays = hvcC.at(22);
  for (int a = 0; a < arrays; ++a) {
    const int type = hvcC.at(at) & 0x3F;
    const int count = (hvcC.at(at + 1) << 8) | hvcC.at(at + 2);
    at += 3;
    for (int i = 0; i < count; ++i) {
      const std::size_t length = (hvcC.at(at) << 8) | hvcC.at(at + 1);
      // Types 32, 33 and 34 are the video, sequence and picture parameter sets. Units of other
      // types, such as SEI messages, are left out, but `at` must still step over them.
      if (type >= 32 && type <= 34) sets.emplace_back(hvcC.begin() + at + 2, hvcC.begin() + at + 2 + length);
      at += 2 + length;
    }
  }
  return sets;
}

namespace {

void runShell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// An ffmpeg command that makes one file from ffmpeg's own generated sources alone: every input a
// lavfi graph, no path but the output's (its last word), nothing for the shell but to run it.
struct GeneratedMedia {
  std::string recipe;  // the command without its output
  std::filesystem::path output;
};

// Splits a command into recipe and output, or returns nullopt when its result may depend on more
// than the text of the recipe. A refusal costs only time, as runCommand then runs the command as
// it stands; a wrong acceptance would hand out a stale file.
std::optional<GeneratedMedia> generatedMedia(const std::string& command) {
  if (command.rfind("ffmpeg ", 0) != 0 || command.find_first_of("|<>;&`$\n") != std::string::npos) return std::nullopt;
  std::size_t start = 0;
  std::string output;
  if (const char last = command.back(); last == '\'' || last == '"') {
    // Searches back from the closing quote for the opening one. A space must stand before it: a
    // name with an escaped apostrophe, as shellQuoted writes it, has a quote inside the word that
    // would otherwise be taken for its start, and such a command is refused.
    start = command.size() > 2 ? command.rfind(last, command.size() - 2) : std::string::npos;
    if (start == std::string::npos || start == 0 || command[start - 1] != ' ') return std::nullopt;
    output = command.substr(start + 1, command.size() - start - 2);
  } else {
    start = command.rfind(' ') + 1;
    output = command.substr(start);
  }
  // Spaces before the output are dropped, so the same options give the same recipe however the
  // output was set apart.
  const std::string recipe = command.substr(0, command.find_last_not_of(' ', start - 1) + 1);
  const auto count = [&](const std::string& part) {
    std::size_t n = 0;
    for (auto at = recipe.find(part); at != std::string::npos; at = recipe.find(part, at + 1)) ++n;
    return n;
  };
  const std::filesystem::path path(output);
  // Equal counts mean that each input is a lavfi graph: "-f lavfi -i a -i b.mp4" has two inputs
  // but only one graph, so it is refused.
  if (!path.is_absolute() || !path.has_extension() || count(" -i ") != count(" -f lavfi -i ")) return std::nullopt;
  // An absolute path inside the options could name a file whose content changes while the recipe's
  // text stays the same.
  for (const char* pathStart : {" /", "'/", "\"/", "=/"})
    if (recipe.find(pathStart) != std::string::npos) return std::nullopt;
  return GeneratedMedia{recipe, path};
}

// The ffmpeg the commands run, by its size and time: another build of it makes other files.
std::string ffmpegIdentity() {
  // Worked out once per process, from the first folder in PATH that holds an ffmpeg, the order in
  // which the shell looks for it.
  static const std::string identity = [] {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
      std::error_code error;
      const auto file = std::filesystem::path(folder) / "ffmpeg";
      // The overload with an error code lets a folder without ffmpeg be passed over instead of
      // throwing.
      const auto size = std::filesystem::file_size(file, error);
      if (error) continue;
      const auto time = std::filesystem::last_write_time(file, error);
      return file.string() + " " + std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
    }
    return std::string();
  }();
  return identity;
}

// The 64-bit FNV-1a hash as 16 hex digits. It names files that other processes look up later, so
// it must come out the same in every run, which std::hash does not promise. The characters are
// read as unsigned so that bytes above 127 are not sign-extended.
std::string fnv1a(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

}  // namespace

std::string shellQuoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  // Inside single quotes the shell has no escape, so an apostrophe closes the quotes, is written
  // with a backslash and opens them again: it's becomes 'it'\''s'.
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// CTest runs each test in a process of its own, so media made once per process would be made
// again for nearly every test. What ffmpeg makes from its generated sources alone is the same
// file every time: it is made once, kept in the folder TAMRIN_TEST_MEDIA names ("test-media" in
// the build tree without it; `make test` gives both of its trees one), staged and renamed so a
// test making the same file beside it reads a whole one, and copied from there.
void runCommand(const std::string& command) {
  const auto made = generatedMedia(command);
  if (!made) return runShell(command);
  const char* named = std::getenv("TAMRIN_TEST_MEDIA");
  // A variable that is set but empty counts as not set.
  const auto folder = named && *named ? std::filesystem::path(named) : buildDir() / "test-media";
  const std::string extension = made->output.extension().string();
  // The output's name is no part of the key, only its extension, so tests that write the same
  // recipe to different paths share one kept file.
  const auto kept = folder / (fnv1a(made->recipe + "\n" + ffmpegIdentity()) + extension);
  if (!std::filesystem::exists(kept)) {
    std::filesystem::create_directories(folder);
    // The pid tells processes apart and the counter tells threads of one process apart. The
    // extension stays last because ffmpeg picks the container by it: abc.mp4 is staged as
    // abc.123-0.mp4.
    static std::atomic<int> staged{0};
    const auto staging = std::filesystem::path(kept).replace_extension(
        "." + std::to_string(::getpid()) + "-" + std::to_string(staged++) + extension);
    try {
      runShell(made->recipe + " '" + staging.string() + "'");
      std::filesystem::rename(staging, kept);
    } catch (...) {
      // An error in removing the staged file is dropped so that the caller sees the one that
      // stopped the command.
      std::error_code ignored;
      std::filesystem::remove(staging, ignored);
      throw;
    }
  }
  // The caller gets a copy because it may change its file, as writeTrackMatrix does; the kept one
  // must stay as ffmpeg made it.
  std::filesystem::copy_file(kept, made->output, std::filesystem::copy_options::overwrite_existing);
}

// Lays out the lead, then each sentence followed by a gap, and notes where each sentence begins.
// With a lead of 0.5 s, a gap of 1 s and a first sentence of 2 s, the onsets are 0.5 and 3.5. The
// sentences stand in single quotes on the command line, so they must contain no apostrophe.
SpokenSentences spokenSentences(const std::filesystem::path& folder, const std::vector<std::string>& sentences,
                                double lead, double gap) {
  const auto quoted = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
  const auto silence = [&](const std::string& name, double seconds) {
    const auto path = folder / name;
    // The -R option keeps sox's random numbers, and with them its dither, the same in each run.
    // All parts share one format, 16 kHz mono with 16 bits, so that they can be joined and
    // wavSeconds can measure them.
    runCommand("sox -R -n -r 16000 -c 1 -b 16 " + quoted(path) + " trim 0 " + std::to_string(seconds));
    return path;
  };
  SpokenSentences spoken;
  const auto pause = silence("gap.wav", gap);
  std::string parts = quoted(silence("lead.wav", lead));
  double at = lead;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const auto raw = folder / ("s" + std::to_string(i) + ".wav");
    const auto trimmed = folder / ("t" + std::to_string(i) + ".wav");
    runCommand("espeak-ng -v en-us -w " + quoted(raw) + " '" + sentences[i] + "'");
    // Cuts the quiet at the start, so that the onset noted next is where the voice begins. Quiet
    // at the end stays and is counted in the measured length.
    runCommand("sox -R " + quoted(raw) + " -r 16000 -c 1 -b 16 " + quoted(trimmed) + " silence 1 0.01 1%");
    spoken.onsets.push_back(at);
    at += wavSeconds(trimmed) + gap;
    parts += " " + quoted(trimmed) + " " + quoted(pause);
  }
  spoken.wav = folder / "speech.wav";
  runCommand("sox -R " + parts + " " + quoted(spoken.wav));
  spoken.duration = wavSeconds(spoken.wav);
  return spoken;
}

// Walks the RIFF chunks after the 12-byte header until it finds "data". The divisors hold only for
// 16-bit mono at 16 kHz, where 64000 bytes are 2 seconds. Without a data chunk the result is 0.
double wavSeconds(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  for (std::size_t i = 12; i + 8 <= bytes.size();) {
    const std::string id(bytes.data() + i, 4);
    std::uint32_t size = 0;
    // The size is stored low byte first, hence the loop from the last byte down.
    for (int b = 3; b >= 0; --b) size = size << 8 | static_cast<unsigned char>(bytes[i + 4 + static_cast<std::size_t>(b)]);
    if (id == "data") return size / 2.0 / 16000.0;
    // A chunk of odd size is followed by one padding byte that its size does not count.
    i += 8 + size + (size & 1);
  }
  return 0;
}

// Splits at white space alone and lowers the case, so punctuation stays on its word: "Mr" becomes
// "mister", but "Mr." becomes "mr.".
std::vector<std::string> spokenWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) {
    for (auto& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    words.push_back(w == "mr" ? "mister" : w);
  }
  return words;
}

// The least number of words to insert, delete or replace to turn one list into the other. `row[j]`
// is the distance between the reference words taken so far and the first j words of the
// hypothesis. For "a b c" against "a c" the rows are 0 1 2, then 1 0 1, 2 1 1 and 3 2 1, so the
// result is 1.
std::size_t wordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
  std::vector<std::size_t> row(hypothesis.size() + 1);
  for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= reference.size(); ++i) {
    std::vector<std::size_t> next(row.size());
    next[0] = i;
    for (std::size_t j = 1; j < row.size(); ++j) {
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
    }
    row = std::move(next);
  }
  return row.back();
}

const std::filesystem::path& mediaFixture(MediaFixture fixture) {
  auto& s = store();
  // Held while ffmpeg runs, so a second thread asking for the same fixture waits for it instead of
  // making it again. The reference returned stays valid because std::map does not move its
  // entries.
  std::lock_guard lock(s.mutex);
  if (const auto it = s.made.find(fixture); it != s.made.end()) return it->second;
  const auto recipe = recipeFor(fixture);
  const auto path = s.folder / recipe.name;
  runCommand(std::string(kFfmpeg) + recipe.arguments + " '" + path.string() + "'");
  // This matrix takes (x, y) to (720 - y, x), a quarter turn clockwise. The coded height as
  // translation brings the picture back to the origin: (0, 0) goes to (720, 0) and (1280, 720) to
  // (0, 1280).
  if (fixture == MediaFixture::rotatedPhone) writeTrackMatrix(path, {0, 1, -1, 0, 720, 0});
  if (fixture == MediaFixture::h264HdLongTurned) writeTrackMatrix(path, {0, 1, -1, 0, 1080, 0});
  return s.made.emplace(fixture, path).first->second;
}

namespace {
// A clip made once per process for each key: `command` is the ffmpeg input and output options
// before the file's path.
const std::filesystem::path& clipMadeOnce(const std::string& key, const std::string& command) {
  static std::mutex mutex;
  static std::map<std::string, std::filesystem::path> made;
  std::lock_guard lock(mutex);
  // Only the key is compared, so it must name everything that changes the command.
  if (const auto found = made.find(key); found != made.end()) return found->second;
  // Entries are never removed and the lock is held, so the size of the map gives each clip an
  // unused number.
  const auto path = store().folder / ("clip-" + std::to_string(made.size()) + ".mp4");
  runCommand(std::string(kFfmpeg) + command + " '" + path.string() + "'");
  return made.emplace(key, path).first->second;
}
}  // namespace

// Each frame carries its own number as two grey levels, the top half for N mod 64 and the bottom
// half for N / 64, rounded down. Frame 70 has 16 + 3·6 = 34 above and 16 + 3·1 = 19 below. The top
// level reaches at most 16 + 3·63 = 205. Scaling without smoothing keeps the two halves flat.
const std::filesystem::path& countingClip(const std::string& size, int frames, const std::string& encoding) {
  return clipMadeOnce("counting " + size + " " + std::to_string(frames) + " " + encoding,
                      "-f lavfi -i \"nullsrc=s=2x2:r=30,format=gray,geq=lum='16+3*if(lt(Y\\,1)\\,mod(N\\,64)\\,floor(N/64))',"
                      "scale=" + size + ":flags=neighbor\" -frames:v " + std::to_string(frames) + " " + encoding +
                          " -pix_fmt yuv420p");
}

const std::filesystem::path& testPatternClip(int width, int height, int seconds, const std::string& encoding) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return clipMadeOnce("pattern " + size + " " + std::to_string(seconds) + " " + encoding,
                      "-f lavfi -i testsrc2=s=" + size + ":r=30:d=" + std::to_string(seconds) + " " + encoding +
                          " -pix_fmt yuv420p");
}

// Reverses the levels of countingClip, reading the middle of each half: 34 and 19 give 6 + 64·1 =
// 70. Levels are three apart, so rounding absorbs an error of one. `level` must return video-range
// luma, where black is 16.
int countedFrame(int width, int height, const std::function<int(int, int)>& level) {
  const auto count = [&](int y) { return static_cast<int>(std::lround((level(width / 2, y) - 16) / 3.0)); };
  return count(height / 4) + 64 * count(height * 3 / 4);
}

const std::vector<OpenGopSource>& openGopSources() {
  // The interval is written twice, as a number and within the encoder's options, and the two must
  // agree, since openGopClip takes its length from the number.
  static const std::vector<OpenGopSource> sources = {
      {"x265", 50, "-c:v libx265 -crf 4 -x265-params keyint=50:log-level=error"},
      {"x265KeyFrames100Apart", 100, "-c:v libx265 -crf 4 -x265-params keyint=100:log-level=error"},
      {"x264OpenGop", 50, "-c:v libx264 -crf 4 -g 50 -x264-params open-gop=1:bframes=3:b-adapt=0:scenecut=0"},
      {"x264OpenGopKeyFrames100Apart", 100,
       "-c:v libx264 -crf 4 -g 100 -x264-params open-gop=1:bframes=3:b-adapt=0:scenecut=0"},
  };
  return sources;
}

const std::filesystem::path& openGopClip(const OpenGopSource& source) {
  // Two whole intervals and 20 frames more: an interval of 50 gives 120 frames, enough to reach
  // past frame 100.
  return countingClip("64:64", 2 * source.keyInterval + 20, source.encoding);
}

// Packets come in decoding order, so a packet that follows a key frame but is shown before it is a
// leading picture: after key frame 50, packets for 47 and 48 are listed. Times are turned into
// frame numbers at 30 frames a second, the rate of countingClip.
std::vector<int> leadingPictures(const std::filesystem::path& file) {
  std::vector<int> leading;
  int key = -1;
  const auto probed = ffprobe(file, "-select_streams v -show_entries packet=pts_time,flags");
  for (const auto& packet : probed["packets"]) {
    const int frame = static_cast<int>(std::lround(std::stod(packet["pts_time"].get<std::string>()) * 30));
    if (packet["flags"].get<std::string>().starts_with("K"))
      key = frame;
    else if (frame < key)
      leading.push_back(frame);
  }
  return leading;
}

void writeTrackMatrix(const std::filesystem::path& file, const TrackMatrix& m) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string needle = "tkhd";
  // Finds the first track header, so in a file with several tracks only that one is changed.
  const auto it = std::search(data.begin(), data.end(), needle.begin(), needle.end());
  if (it == data.end()) throw std::runtime_error("no track header in " + file.string());
  const std::size_t payload = static_cast<std::size_t>(it - data.begin()) + 4;
  // Version 1 stores longer times and a longer duration, which would move the matrix from the
  // offset used below.
  if (data[payload] != 0) throw std::runtime_error("unexpected track header version");
  // In version 0 the matrix follows 24 bytes of version, flags, times, track id and duration and
  // 16 bytes of layer, volume and reserved fields.
  const std::size_t matrix = payload + 40;
  // The nine numbers go row by row. The last column has 30 fraction bits instead of 16, which
  // makes 0x40000000 the value 1.
  const std::uint32_t values[9] = {fixed(m.a, 16), fixed(m.b, 16), 0, fixed(m.c, 16), fixed(m.d, 16), 0,
                                   fixed(m.tx, 16), fixed(m.ty, 16), 0x40000000};
  for (int i = 0; i < 9; ++i) putBe32(data, matrix + 4 * i, values[i]);
  // The file keeps its length, so the offsets stored elsewhere in it stay right.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

const std::vector<OrientedQuadrants>& orientationCases() {
  using Q = Quadrant;
  // The bare matrices are what ffmpeg's rotate option writes (rotate=270 and rotate=90 turn the
  // picture a quarter clockwise and anticlockwise); phones add the translation of the last case.
  static const std::vector<OrientedQuadrants> cases{
      {"QuarterClockwise", {0, 1, -1, 0, 0, 0}, {Q::blue, Q::red, Q::yellow, Q::green}},
      {"HalfTurn", {-1, 0, 0, -1, 0, 0}, {Q::yellow, Q::blue, Q::green, Q::red}},
      {"QuarterAnticlockwise", {0, -1, 1, 0, 0, 0}, {Q::green, Q::yellow, Q::red, Q::blue}},
      {"Mirrored", {-1, 0, 0, 1, 0, 0}, {Q::green, Q::red, Q::yellow, Q::blue}},
      {"MirroredAcrossTheDiagonal", {0, 1, 1, 0, 0, 0}, {Q::red, Q::blue, Q::green, Q::yellow}},
      {"MirroredAcrossTheOtherDiagonal", {0, -1, -1, 0, 0, 0}, {Q::yellow, Q::green, Q::blue, Q::red}},
      {"QuarterClockwiseAsPhonesWriteIt", {0, 1, -1, 0, 90, 0}, {Q::blue, Q::red, Q::yellow, Q::green}},
  };
  // The expected colours go top left, top right, bottom left, bottom right, the order in which
  // shownQuadrants samples them. The coded picture is red, green, blue, yellow in that order.
  return cases;
}

const std::filesystem::path& quadrantClip(const OrientedQuadrants& orientation) {
  static std::mutex mutex;
  static std::map<std::string, std::filesystem::path> made;
  std::lock_guard lock(mutex);
  if (const auto found = made.find(orientation.name); found != made.end()) return found->second;
  const auto path = store().folder / (std::string("quadrants-") + orientation.name + ".mp4");
  // The coded picture is the same for each orientation, so the kept file serves them all and only
  // this copy gets the matrix.
  runCommand(std::string(kFfmpeg) +
             "-f lavfi -i \"color=0xFF0000:s=160x90:r=10:d=1,drawbox=x=80:y=0:w=80:h=45:color=0x00FF00:t=fill,"
             "drawbox=x=0:y=45:w=80:h=45:color=0x0000FF:t=fill,drawbox=x=80:y=45:w=80:h=45:color=0xFFFF00:t=fill\" "
             "-c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p '" + path.string() + "'");
  writeTrackMatrix(path, orientation.matrix);
  return made.emplace(orientation.name, path).first->second;
}

std::ostream& operator<<(std::ostream& out, Quadrant quadrant) {
  // The names are indexed by the enumerator's value and must follow the order of Quadrant.
  static const char* const names[] = {"red", "green", "blue", "yellow", "none"};
  return out << names[static_cast<int>(quadrant)];
}

// Samples the middle of each quarter, away from the edges where colours blend, and picks the
// colour with the smallest squared distance. A decoded (254, 10, 5) is 1 + 100 + 25 = 126 from
// red. The index of the colour is cast to Quadrant, so both must keep the same order.
std::vector<Quadrant> shownQuadrants(int width, int height, const std::function<std::array<int, 3>(int, int)>& rgb) {
  static const std::array<int, 3> colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  std::vector<Quadrant> shown;
  for (const auto& [x, y] : {std::pair{width / 4, height / 4}, {3 * width / 4, height / 4}, {width / 4, 3 * height / 4},
                             {3 * width / 4, 3 * height / 4}}) {
    const auto pixel = rgb(x, y);
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < 4; ++i) {
      int distance = 0;
      for (int k = 0; k < 3; ++k) distance += (pixel[k] - colours[i][k]) * (pixel[k] - colours[i][k]);
      if (distance < bestDistance) best = i, bestDistance = distance;
    }
    // Black, grey or a colour between two is no quadrant at all.
    shown.push_back(bestDistance > 3 * 80 * 80 ? Quadrant::none : static_cast<Quadrant>(best));
  }
  return shown;
}

nlohmann::json ffprobe(const std::filesystem::path& file, const std::string& arguments) {
  // `arguments` goes to the shell as written, so a caller quotes what needs it.
  const std::string command = "ffprobe -v error -print_format json " + arguments + " '" + file.string() + "'";
  // pclose as the deleter closes the pipe and waits for the program on every way out, also when
  // parsing throws.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[65536];
  while (const auto count = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, count);
  return nlohmann::json::parse(output);
}

std::vector<std::string> frameMD5s(const std::filesystem::path& file, const std::string& map) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i '" + file.string() + "' -map " + map +
                              " -f framemd5 -";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[65536];
  while (const auto count = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, count);
  std::vector<std::string> hashes;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    // Lines with # are framemd5's header. On the others the hash is the last field; the space
    // after its comma stays in the string, which does not matter when two such lists are compared.
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    start = end + 1;
  }
  return hashes;
}

std::vector<float> monoSound(const std::filesystem::path& file, int rate, double from, double seconds) {
  std::string command = "ffmpeg -nostdin -v error";
  // The options stand before the input, so they choose the part of the file that is read. Zero for
  // either leaves its option out: from the start, or to the end.
  if (from > 0) command += " -ss " + std::to_string(from);
  if (seconds > 0) command += " -t " + std::to_string(seconds);
  command += " -i '" + file.string() + "' -map 0:a:0 -ac 1 -ar " + std::to_string(rate) + " -f f32le -";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::vector<float> samples;
  float buffer[4096];
  // fread counts whole floats, so a sample split between two reads of the pipe still arrives in
  // one piece.
  while (const std::size_t count = std::fread(buffer, sizeof(float), 4096, pipe.get()))
    samples.insert(samples.end(), buffer, buffer + count);
  return samples;
}

double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (const float v : samples) sum += static_cast<double>(v) * v;
  // No samples give 0 instead of a division by zero; 1 and -1 give 1.
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace tamrin::test
