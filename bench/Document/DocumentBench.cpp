/*
 * Times three pieces of document work on values built in memory: keyframe sampling, layer
 * placement and speed map construction. Inputs are prepared before the timed loops, and
 * DoNotOptimize keeps the compiler from dropping unused results.
 */
#include <benchmark/benchmark.h>

#include "Engine/Document/ClipTransform.h"
#include "Engine/Document/SpeedMap.h"

namespace {

using namespace tamrin;

// Per rendered frame: sampling a keyframed value and placing a cropped, rotated layer.
void BM_SampleKeyframes(benchmark::State& state) {
  std::vector<Keyframe<double>> keys;
  for (int i = 0; i < state.range(0); ++i) {
    keys.emplace_back(platform::CMTimeMake(i * 1001, 30000), i % 7 * 0.1, KeyframeEasing::easeInOut);
  }
  const KeyframeTrack<double> track(std::move(keys));
  std::int64_t frame = 0;
  for (auto _ : state) {
    // The 500-tick offset lands between keys: with 4 keys at 0, 1001, 2002 and 3003, samples fall
    // at 500, 1501, 2502 and, past the last key, 3503.
    benchmark::DoNotOptimize(track.sample(platform::CMTimeMake(frame * 1001 + 500, 30000)));
    frame = (frame + 1) % state.range(0);
  }
}
// Arguments are key counts and must be above zero, since the frame wraps modulo the count.
BENCHMARK(BM_SampleKeyframes)->Arg(4)->Arg(256);

void BM_PlaceLayer(benchmark::State& state) {
  ClipTransform t;
  t.fitMode = ClipTransform::FitMode::fill;
  t.rotationDegrees = 12;
  t.cropLeft = 0.1;
  t.cropTop = 0.05;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.cropNormalization({3840, 2160}));
    benchmark::DoNotOptimize(t.affine({3840, 2160}, {1080, 1920}));
  }
}
BENCHMARK(BM_PlaceLayer);

// Every consumer of a retimed clip rebuilds its map; a steep eased ramp is the costly case.
void BM_BuildRampMap(benchmark::State& state) {
  SpeedSpec speed;
  speed.keyframes = KeyframeTrack<double>({{platform::CMTimeMake(0, 1), 0.25, KeyframeEasing::easeInOut},
                                           {platform::CMTimeMake(5, 1), 4, KeyframeEasing::easeIn},
                                           {platform::CMTimeMake(10, 1), 1, KeyframeEasing::linear}});
  for (auto _ : state) {
    // Constructed inside the loop so that each iteration pays for a full build and its
    // destruction.
    SpeedMap map(platform::CMTimeMake(10, 1), speed, std::nullopt);
    benchmark::DoNotOptimize(map.segments().size());
  }
}
BENCHMARK(BM_BuildRampMap);

}  // namespace
BENCHMARK_MAIN();
