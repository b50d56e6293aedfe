// Laying out a long project: make(from:) on 1,000 and on 10,000 clips, and the ratio of the two
// measured in the same run (target: at most 15; linear work gives 10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Document/VideoProject.h"

namespace {

using namespace tamrin;
using platform::CMTimeMake;

// A base track of abutting 2 s clips with a transition into every third, an overlay track with a
// clip every 10 s, an audio track under it all, a few titles and captions.
VideoProject longProject(std::int64_t clipCount) {
  VideoProject project;
  VideoTrack base;
  base.id = platform::UUID::random();
  for (std::int64_t i = 0; i < clipCount; ++i) {
    VideoClip clip(platform::UUID::random(), MediaReference(std::nullopt, "/media/clip.mov"), CMTimeMake(i % 7, 1),
                   CMTimeMake(2, 1), CMTimeMake(2 * i, 1));
    if (i % 3 == 0) clip.transitionToNext = CodableCMTime(CMTimeMake(1, 2));
    clip.compositor.color.grade.exposureEV = static_cast<double>(i % 5) / 10;
    base.clips.push_back(std::move(clip));
  }
  VideoTrack overlay;
  overlay.id = platform::UUID::random();
  overlay.isOverlay = true;
  VideoTrack audio;
  audio.id = platform::UUID::random();
  audio.kind = VideoTrack::Kind::audio;
  for (std::int64_t i = 0; i < clipCount / 5; ++i) {
    overlay.clips.emplace_back(platform::UUID::random(), MediaReference(std::nullopt, "/media/logo.mov"),
                               platform::kCMTimeZero, CMTimeMake(3, 1), CMTimeMake(10 * i, 1));
    audio.clips.emplace_back(platform::UUID::random(), MediaReference(std::nullopt, "/media/voice.wav"),
                             platform::kCMTimeZero, CMTimeMake(10, 1), CMTimeMake(10 * i, 1));
  }
  project.tracks = {base, overlay, audio};
  for (int t = 0; t < 8; ++t) {
    project.titles.emplace_back(platform::UUID::random(), "Title", CMTimeMake(100 * t, 1), CMTimeMake(4, 1));
  }
  return project;
}

// The time of make itself; the plan is released after the clock stops, as the editor releases
// its cached plan only once the next one is made.
double secondsToMake(const VideoProject& project) {
  const auto start = std::chrono::steady_clock::now();
  auto plan = CompositionPlan::make(project, false);
  benchmark::DoNotOptimize(plan);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_MakePlan(benchmark::State& state) {
  const auto project = longProject(state.range(0));
  for (auto _ : state) {
    auto plan = CompositionPlan::make(project, false);
    benchmark::DoNotOptimize(plan);
    state.PauseTiming();
    plan = CompositionPlan();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MakePlan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The two sizes alternate run by run, as edits of two projects would, so that the load of other
// work on the machine and the state of the caches fall on both alike; each is the median of its
// runs.
void BM_MakePlanScaling(benchmark::State& state) {
  const auto small = longProject(1000);
  const auto large = longProject(10000);
  double ratio = 0;
  for (auto _ : state) {
    std::vector<double> smallRuns, largeRuns;
    for (int run = 0; run < 15; ++run) {
      smallRuns.push_back(secondsToMake(small));
      largeRuns.push_back(secondsToMake(large));
    }
    ratio = median(largeRuns) / median(smallRuns);
    state.SetIterationTime(median(largeRuns));
  }
  state.counters["10k_over_1k"] = ratio;
}
BENCHMARK(BM_MakePlanScaling)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
