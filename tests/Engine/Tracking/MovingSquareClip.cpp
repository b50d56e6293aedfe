/*
 * Renders the clip with ffmpeg and computes the same motion in box(), so tests can compare a
 * tracker with a known truth. The path formula stands twice, in box() and in the overlay filter of
 * file(), and both must change together. Finished files are kept in a process-wide store under
 * name().
 */
#include "MovingSquareClip.h"

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#include <fmt/format.h>

#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {

namespace {

constexpr const char* kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

struct Store {
  TempDir folder{"tamrin-tracking-clips"};
  std::mutex mutex;
  std::map<std::string, std::filesystem::path> made;
};

Store& store() {
  static Store instance;
  return instance;
}

}  // namespace

// Serves as cache key and file name, so every field that alters the video must appear in it;
// otherwise two different clips would share one file.
std::string MovingSquareClip::name() const {
  return fmt::format("square-{}x{}-{}-{}fps-{}s-{}-{}-{}-{}{}{}", width, height, side, fps, seconds, x0, vx, y0, ay,
                     rotated ? "-rotated" : "", coverFrom ? fmt::format("-cover{}", *coverFrom) : "");
}

NormalizedSourceRect MovingSquareClip::box(double t) const {
  const double x = x0 + vx * t;
  const double y = y0 + ay * std::sin(std::numbers::pi * t);
  // Flips y from the top edge, downwards, to the bottom edge, upwards. With the defaults at 0.5 s,
  // y = 720 and the result is 1 - 840/1080 ≈ 0.222.
  return {x / width, 1 - (y + side) / height, double(side) / width, double(side) / height};
}

const std::filesystem::path& MovingSquareClip::file() const {
  auto& s = store();
  // Held during encoding too, so a second caller waits for the file instead of writing it again.
  std::lock_guard lock(s.mutex);
  const std::string key = name();
  if (const auto it = s.made.find(key); it != s.made.end()) return it->second;
  const auto texture = s.folder / fmt::format("texture-{}.png", side);
  runCommand(fmt::format("{}-f lavfi -i testsrc2=s={}x{} -frames:v 1 '{}'", kFfmpeg, side, side, texture.string()));
  std::string graph = fmt::format("[0:v][1:v]overlay=x='{}+{}*t':y='{}+{}*sin(PI*t)':shortest=1", x0, vx, y0, ay);
  if (coverFrom) {
    // Wide enough to hide the square from the cover on to the end of the clip.
    const double left = x0 + vx * *coverFrom - side;
    const double right = x0 + vx * seconds + 2 * side;
    graph += fmt::format(",drawbox=x={}:y=0:w={}:h=ih:color=gray:t=fill:enable='gte(t,{})'", left, right - left,
                         *coverFrom);
  }
  const auto encoded = s.folder / (key + ".mp4");
  runCommand(fmt::format("{}-f lavfi -i smptehdbars=s={}x{}:r={} -loop 1 -framerate {} -i '{}' -filter_complex \"{}\" "
                         "-t {} -c:v libx264 -preset ultrafast -bf 2 -g {} -pix_fmt yuv420p '{}'",
                         kFfmpeg, width, height, fps, fps, texture.string(), graph, seconds, fps, encoded.string()));
  auto path = encoded;
  if (rotated) {
    path = s.folder / (key + ".mov");
    runCommand(fmt::format("{}-i '{}' -c copy -metadata:s:v:0 rotate=90 '{}'", kFfmpeg, encoded.string(), path.string()));
  }
  // References into a std::map survive later insertions, so the returned path stays valid.
  return s.made.emplace(key, path).first->second;
}

}  // namespace tamrin::test
