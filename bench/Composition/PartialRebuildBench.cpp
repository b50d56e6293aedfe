// A grade-only video patch of a reel with 50 titles against the full build of the same project,
// interleaved in the same run. The "vs_full_build" counter is the patch's time over the build's
// (target: at most 0.1); the run stops with an error if the patch draws any title again.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchClips.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Compositor/ViziVideoCompositor.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::CMTimeMake;

constexpr int kClips = 10;
constexpr int kTitles = 50;

// Ten 2 s 1080 × 1920 H.264 clips with AAC stereo.
const tamrin::bench::BenchClips& media() {
  static const tamrin::bench::BenchClips instance(kClips, "1080x1920", "-preset ultrafast");
  return instance;
}

// Ten clips back to back under fifty titles of 0.4 s, a portrait reel.
tamrin::VideoProject project() {
  tamrin::VideoTrack track;
  track.id = platform::UUID::random();
  track.kind = tamrin::VideoTrack::Kind::video;
  for (int k = 0; k < kClips; ++k) {
    track.clips.emplace_back(platform::UUID::random(), tamrin::MediaReference::make(media().files[k]),
                             platform::kCMTimeZero, CMTimeMake(2, 1), CMTimeMake(2 * k, 1));
  }
  tamrin::VideoProject p;
  p.tracks = {std::move(track)};
  p.setRenderWidth(1080);
  p.setRenderHeight(1920);
  for (int k = 0; k < kTitles; ++k) {
    p.titles.emplace_back(platform::UUID::random(), "Title number " + std::to_string(k) + " of the reel",
                          CMTimeMake(400 * k, 1000), CMTimeMake(400, 1000));
  }
  return p;
}

const tamrin::ViziCompositionInstruction& vizi(const std::shared_ptr<const platform::VideoCompositionInstruction>& i) {
  return *std::dynamic_pointer_cast<const tamrin::ViziPlatformInstruction>(i)->vizi;
}

// Every title of the patch is the installed one's image, not a new drawing.
bool reusesEveryTitle(const platform::VideoComposition& installed, const platform::VideoComposition& patched) {
  if (installed.instructions.size() != patched.instructions.size()) return false;
  int titles = 0;
  for (std::size_t i = 0; i < installed.instructions.size(); ++i) {
    const auto& was = vizi(installed.instructions[i]).title();
    const auto& now = vizi(patched.instructions[i]).title();
    if ((was == nullptr) != (now == nullptr)) return false;
    if (!was) continue;
    if (!now->image.isSameRecipe(was->image)) return false;
    ++titles;
  }
  return titles >= kTitles;
}

void BM_GradePatchVersusFullBuild(benchmark::State& state) {
  const auto before = project();
  auto graded = before;
  for (auto& clip : graded.tracks[0].clips) clip.compositor.color.grade.exposureEV = 0.5;
  double fullSeconds = 0, patchSeconds = 0;
  for (auto _ : state) {
    const auto buildStart = Clock::now();
    const auto installed = platform::syncWait(tamrin::CompositionBuilder::build(before));
    const auto buildEnd = Clock::now();
    const auto patched = tamrin::CompositionBuilder::rebuildVideoComposition(graded, *installed.videoComposition(),
                                                                             nullptr);
    const auto patchEnd = Clock::now();
    benchmark::DoNotOptimize(patched);
    fullSeconds += std::chrono::duration<double>(buildEnd - buildStart).count();
    const double patch = std::chrono::duration<double>(patchEnd - buildEnd).count();
    patchSeconds += patch;
    state.SetIterationTime(patch);
    if (!reusesEveryTitle(*installed.videoComposition(), *patched)) {
      state.SkipWithError("the patch drew a title again");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["full_build_ms"] = 1e3 * fullSeconds / n;
  state.counters["patch_ms"] = 1e3 * patchSeconds / n;
  state.counters["vs_full_build"] = patchSeconds / fullSeconds;
}
BENCHMARK(BM_GradePatchVersusFullBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// Titles are laid out with Qt's text machinery, which needs one application object.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  char name[] = "bench_composition_patch";
  char* qtArgv[] = {name, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
