#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamrin::test {

// Media files made with the ffmpeg command, once per test process, in a private folder.
enum class MediaFixture {
  h264BFrames,    // 320×240 25 fps 2 s, B-frames, BT.709 tags, AAC stereo 48 kHz: .mp4
  h264Vfr,        // variable frame rate H.264: .mp4
  hevc10Hlg,      // 10-bit HEVC tagged BT.2020/HLG: .mov
  hevc10Pq,       // 10-bit HEVC tagged PQ with mastering and light-level SEI: .mov
  vp9OpusWebm,    // VP9 + Opus in WebM
  prores422,      // ProRes 422 (apcn) with PCM audio: .mov
  aacM4a,         // AAC-LC mono 44.1 kHz, 1 s: .m4a
  wavStereo,      // 16-bit PCM 48 kHz stereo, 0.5 s: .wav
  rotatedPhone,   // 1280×720 H.264 whose track matrix turns it 90° (a phone held upright): .mov
  h264Hd,         // 1920×1080 30 fps 2 s H.264 for benchmarks: .mp4
  opusMp4,        // Opus stereo 48 kHz in MP4, six 20 ms packets
  mp3,            // MP3 mono 44.1 kHz, 1 s, no index
  h264Delayed,    // H.264 starting 0.5 s in (an empty first edit), 160×120 25 fps 1 s: .mp4
  vp9Mp4,         // VP9 in MP4 (vp09 with vpcC), 160×120 25 fps 1 s
  h264HdLong,     // 1920×1080 5 fps 10 s H.264 + AAC 48 kHz: .mp4
  h264HdLongTurned,  // the same with a 90° display matrix: .mov
};

const std::filesystem::path& mediaFixture(MediaFixture fixture);

// Frames at 30 fps of `size` ("64:64") encoded by the ffmpeg output options `encoding`, made once
// per process for each set of arguments: frame n's top half is the grey of n mod 64, its bottom
// half that of n / 64 (each k as luma 16 + 3·k), so a picture names its frame.
const std::filesystem::path& countingClip(const std::string& size, int frames, const std::string& encoding);
// ffmpeg's moving test pattern (testsrc2) at 30 fps, `seconds` long, encoded by the ffmpeg output
// options `encoding`, made once per process for each set of arguments.
const std::filesystem::path& testPatternClip(int width, int height, int seconds, const std::string& encoding);
// The frame a counting clip's picture of `width` × `height` names, from its 8-bit luma (or green)
// `level(x, y)`, y down.
int countedFrame(int width, int height, const std::function<int(int, int)>& level);
// The same from a picture read as `BGRAPixels` (y up).
template <class Pixels>
int countedFrameOf(const Pixels& pixels) {
  return countedFrame(pixels.width(), pixels.height(), [&](int x, int y) { return pixels.at(x, pixels.height() - 1 - y).g; });
}

// Sources with open GOPs: x265 with its defaults, x264 with open-gop and B-frames, each with key
// frames 50 and 100 frames apart.
struct OpenGopSource {
  const char* name;
  int keyInterval;
  const char* encoding;  // ffmpeg's output options
  friend void PrintTo(const OpenGopSource& source, std::ostream* out) { *out << source.name; }
};
const std::vector<OpenGopSource>& openGopSources();
// A counting clip of the source, 64 × 64, two key intervals and 20 frames long.
const std::filesystem::path& openGopClip(const OpenGopSource& source);
// The frames (at 30 fps) of a clip that come after a key frame in decoding order and before it
// in display order: its leading pictures.
std::vector<int> leadingPictures(const std::filesystem::path& file);

// A track header's display matrix: x' = a·x + c·y + tx, y' = b·x + d·y + ty, y down.
struct TrackMatrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
// Writes `matrix` into the first track header of a QuickTime or MP4 file; the rest stays as it was.
void writeTrackMatrix(const std::filesystem::path& file, const TrackMatrix& matrix);

// The stored picture of a quadrant clip, from the top left: red, green over blue, yellow; none
// where a picture shows none of them.
enum class Quadrant { red, green, blue, yellow, none };
// A turn or mirror of a quadrant clip, given by its track matrix alone, and the quadrants its
// upright picture shows at the top left, top right, bottom left and bottom right.
struct OrientedQuadrants {
  const char* name;
  TrackMatrix matrix;
  Quadrant shown[4];
};
const std::vector<OrientedQuadrants>& orientationCases();
// The case's clip: 160 × 90 stored, H.264, 10 fps, 1 s, made once per process.
const std::filesystem::path& quadrantClip(const OrientedQuadrants& orientation);
std::ostream& operator<<(std::ostream& out, Quadrant quadrant);
// What a picture shows at the middle of its top left, top right, bottom left and bottom right
// quarters: the quadrant of the nearest colour, if any is near. `rgb(x, y)` reads an 8-bit pixel, y down.
std::vector<Quadrant> shownQuadrants(int width, int height, const std::function<std::array<int, 3>(int, int)>& rgb);
inline std::vector<Quadrant> expectedQuadrants(const OrientedQuadrants& orientation) {
  return {std::begin(orientation.shown), std::end(orientation.shown)};
}

// ffprobe's JSON for a file; `arguments` chooses what it shows ("-show_streams", "-show_frames"…).
nlohmann::json ffprobe(const std::filesystem::path& file, const std::string& arguments);

// ffmpeg's MD5 of every decoded frame of the streams `map` picks ("0:v"), in output order.
std::vector<std::string> frameMD5s(const std::filesystem::path& file, const std::string& map);

// A file's first sound track as ffmpeg decodes it: mono float samples at `rate` Hz, from `from`
// seconds on, for `seconds` seconds (to the end when `seconds` is 0).
std::vector<float> monoSound(const std::filesystem::path& file, int rate, double from = 0, double seconds = 0);
// The root mean square of samples; 0 for none.
double rms(const std::vector<float>& samples);

// The timescale of an ffprobe stream entry's "time_base" ("1/12800" → 12800).
std::int32_t ffprobeTimescale(const nlohmann::json& stream);

// The parameter sets inside a configuration record, each a NAL unit with its header (for
// hvcC only the VPS, SPS and PPS arrays).
std::vector<std::vector<std::uint8_t>> parameterSetsOfAvcC(const std::vector<std::uint8_t>& avcC);
std::vector<std::vector<std::uint8_t>> parameterSetsOfHvcC(const std::vector<std::uint8_t>& hvcC);

// Runs a shell command; throws with the command on failure.
void runCommand(const std::string& command);
// The path as one word of a shell command, whatever it holds (spaces, quotes).
std::string shellQuoted(const std::filesystem::path& path);

// Sentences spoken by espeak-ng, each trimmed of its leading silence and followed by `gap`
// seconds of silence, after `lead` seconds of silence: 16 kHz mono 16-bit WAV in `folder`.
struct SpokenSentences {
  std::filesystem::path wav;
  std::vector<double> onsets;  // where each sentence starts, in seconds
  double duration = 0;
};
SpokenSentences spokenSentences(const std::filesystem::path& folder, const std::vector<std::string>& sentences,
                                double lead, double gap);
// The length of a 16 kHz mono 16-bit WAV file's data, in seconds.
double wavSeconds(const std::filesystem::path& file);

// Lower-case words of a text, split at spaces ("mr" read as "mister", as recognisers spell it).
std::vector<std::string> spokenWords(const std::string& text);
// The word edit distance between a reference and what was heard.
std::size_t wordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis);

}  // namespace tamrin::test
