// Tracking an object through a 10 s 1080p30 H.264 clip with the product's own analyzer (the
// decode, the scale to 480 × 270 and the tracker), against `ffmpeg -vf scale=480:-2 -f null` of
// the same clip in the same run. Targets: "vs_command" at most 2, "vs_clip" (our time over the
// clip's length) under 0.5.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "../Support/VersusCommand.h"
#include "Engine/Tracking/TrackingAnalyzer.h"
#include "Platform/Concurrency/Task.h"

namespace {

constexpr double kClipSeconds = 10;
const std::string kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

// A 120-pixel textured square crossing colour bars, as the accuracy tests make it.
struct Clip {
  tamrin::bench::BenchFolder folder;
  std::filesystem::path file = folder / "square-1080p30.mp4";
  Clip() {
    const auto texture = folder / "square.png";
    tamrin::bench::run(kFfmpeg + "-f lavfi -i testsrc2=s=120x120 -frames:v 1 '" + texture.string() + "'");
    tamrin::bench::run(kFfmpeg + "-f lavfi -i smptehdbars=s=1920x1080:r=30 -loop 1 -framerate 30 -i '" +
                       texture.string() +
                       "' -filter_complex \"[0:v][1:v]overlay=x='200+150*t':y='470+250*sin(PI*t/2)':shortest=1\" "
                       "-t 10 -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p '" + file.string() + "'");
  }
};

void track(const Clip& clip) {
  const tamrin::NormalizedSourceRect roi{200.0 / 1920, 1 - (470.0 + 120) / 1080, 120.0 / 1920, 120.0 / 1080};
  const auto analysis = platform::syncWait(tamrin::TrackingAnalyzer::analyze(
      clip.file, platform::CMTimeRangeMake(platform::kCMTimeZero, platform::CMTimeMake(10, 1)),
      platform::kCMTimeZero, roi));
  if (analysis.path.isLost() || analysis.analyzedFrameCount != 300)
    throw std::runtime_error("the square was not followed through the clip");
}

void BM_TrackObject1080p30(benchmark::State& state) {
  static const Clip clip;
  const double seconds = tamrin::bench::versusCommand(
      state, [&] { track(clip); },
      "ffmpeg -nostdin -hide_banner -loglevel error -i '" + clip.file.string() + "' -vf scale=480:-2 -f null -");
  state.counters["vs_clip"] = seconds / kClipSeconds;
}

BENCHMARK(BM_TrackObject1080p30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
