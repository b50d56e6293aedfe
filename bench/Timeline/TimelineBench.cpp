#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Engine/Document/Marker.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Timeline/AudioTrackOps.h"
#include "Engine/Timeline/TimelineOps.h"

namespace {

using namespace tamrin;
using platform::CMTime;
using platform::CMTimeMake;

// Beats at 120 bpm from zero on the grid's timescale of 600.
std::vector<CMTime> beats(std::int64_t count) {
  std::vector<CMTime> times;
  times.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) times.push_back(CMTimeMake(i * 300, 600));
  return times;
}

// A cut of `clips` clips of `seconds` each, back to back, with its sound detached when asked.
VideoProject project(int clips, bool detachedSound, std::int64_t seconds = 2) {
  VideoProject p;
  VideoTrack track{platform::UUID::random(), VideoTrack::Kind::video, {}, false, false, false, false};
  for (int i = 0; i < clips; ++i) {
    track.clips.emplace_back(platform::UUID::random(), MediaReference(), CMTimeMake(0, 1), CMTimeMake(seconds, 1),
                             CMTimeMake(seconds * i, 1));
  }
  p.tracks.push_back(std::move(track));
  if (detachedSound) {
    for (int i = 0; i < clips; ++i) p = AudioTrackOps::detachAudio(p.tracks[0].clips[i].id, p).project;
  }
  return p;
}

// Beat markers laid over a project that already holds a beat every other beat.
void BM_MergeBeatMarkers(benchmark::State& state) {
  const auto times = beats(state.range(0));
  std::vector<Marker> existing;
  for (std::size_t i = 0; i < times.size(); i += 2) {
    existing.emplace_back(platform::UUID::random(), times[i], "", MarkerKind::beat);
  }
  for (auto _ : state) benchmark::DoNotOptimize(MarkerOps::merging(times, existing));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MergeBeatMarkers)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

// One blade cut in the middle of a long project (a plain clip, and one linked to its sound).
void BM_SplitClip(benchmark::State& state) {
  const VideoProject p = project(static_cast<int>(state.range(0)), state.range(1) != 0);
  const auto id = p.tracks[0].clips[p.tracks[0].clips.size() / 2].id;
  const CMTime at = CMTimeMake(p.tracks[0].clips.size() + 1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(TimelineOps::splitClip(id, at, p, 0, std::nullopt));
}
BENCHMARK(BM_SplitClip)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMicrosecond);

void BM_SplitAll(benchmark::State& state) {
  const VideoProject p = project(1000, true);
  for (auto _ : state) benchmark::DoNotOptimize(TimelineOps::splitAll(CMTimeMake(1001, 1), p));
}
BENCHMARK(BM_SplitAll)->Unit(benchmark::kMicrosecond);

// Every beat of a long song cut into a 1,000-clip track that spans it, with and without its
// sound detached onto linked clips.
void BM_CutOnBeats(benchmark::State& state) {
  const VideoProject p = project(1000, state.range(1) != 0, 50);
  const auto times = beats(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(TimelineOps::cutOnBeats(times, p, 0));
}
BENCHMARK(BM_CutOnBeats)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
