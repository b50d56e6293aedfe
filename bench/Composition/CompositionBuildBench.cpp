// A full composition build of 200 placements over 10 files, against opening each placement's
// asset and running its 4-frame transfer probe, interleaved in the same run. The
// "vs_open_probe" counter is the build's time over that floor (target: at most 1.5).
// A second row times that floor alone for a generated reel's cuts over a phone's 4K, which is
// what a project's first build waits for.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Color/HDRSourceBandwidthPolicy.h"
#include "BenchClips.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MutableComposition.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::CMTimeMake;

constexpr int kFiles = 10;
constexpr int kPlacements = 200;

// Ten 1080p H.264 clips with AAC stereo, 2 s each, a key frame a second as phones write them.
const tamrin::bench::BenchClips& media() {
  static const tamrin::bench::BenchClips instance(kFiles, "1920x1080", "-preset veryfast -bf 2 -g 30");
  return instance;
}

// Six 2160x3840 H.264 clips, as a phone records upright.
const tamrin::bench::BenchClips& phoneMedia() {
  static const tamrin::bench::BenchClips instance(6, "2160x3840", "-preset ultrafast -bf 2 -g 30");
  return instance;
}

// `count` clips of `lengthMs` back to back, clip k from file k mod the files, its source offset
// the next of `offsetsMs` in turn.
tamrin::VideoProject project(const tamrin::bench::BenchClips& clips, int count, int lengthMs,
                             const std::vector<int>& offsetsMs) {
  tamrin::VideoTrack track;
  track.id = platform::UUID::random();
  track.kind = tamrin::VideoTrack::Kind::video;
  for (int k = 0; k < count; ++k) {
    track.clips.emplace_back(platform::UUID::random(), tamrin::MediaReference::make(clips.files[k % clips.files.size()]),
                             CMTimeMake(offsetsMs[k % offsetsMs.size()], 1000), CMTimeMake(lengthMs, 1000),
                             CMTimeMake(std::int64_t{lengthMs} * k, 1000));
  }
  tamrin::VideoProject p;
  p.tracks = {std::move(track)};
  return p;
}

// 200 half-second clips, file k mod 10, from one of three source offsets.
tamrin::VideoProject project() { return project(media(), kPlacements, 500, {0, 500, 1000}); }

double buildSeconds(const tamrin::VideoProject& p) {
  const auto start = Clock::now();
  const auto built = platform::syncWait(tamrin::CompositionBuilder::build(p));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::size_t placed = 0;
  for (const auto& segment : built.composition()->tracks(platform::kCMMediaType_Video).at(0)->segments()) {
    placed += segment.isEmpty() ? 0 : 1;
  }
  if (placed != static_cast<std::size_t>(kPlacements)) {
    throw std::runtime_error("the build placed " + std::to_string(placed) + " clips");
  }
  return seconds;
}

double openAndProbeSeconds(const tamrin::VideoProject& p) {
  const auto start = Clock::now();
  for (const auto& clip : p.tracks[0].clips) {
    auto asset = platform::Asset::make(*clip.source.resolve());
    auto track = asset->loadTracks(platform::kCMMediaType_Video).at(0);
    const auto probe = tamrin::HDRSourceBandwidthPolicy::probeDecodedBufferTransfers(asset, track, clip.sourceRange(), 4);
    benchmark::DoNotOptimize(probe);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Build200PlacementsOver10Files(benchmark::State& state) {
  const auto p = project();
  double build = 0, floor = 0;
  for (auto _ : state) {
    try {
      floor += openAndProbeSeconds(p);
      const double seconds = buildSeconds(p);
      build += seconds;
      state.SetIterationTime(seconds);
    } catch (const std::exception& error) {
      // Reported, so the clips are still removed at exit.
      state.SkipWithError(error.what());
      return;
    }
  }
  state.counters["vs_open_probe"] = build / floor;
  state.counters["open_probe_ms"] = 1000 * floor / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Build200PlacementsOver10Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 60 cuts of 0.8 s over the six 4K clips, most starting inside a key-frame interval, probed one
// after another (the build runs a file's probes in turn, the files side by side).
void BM_TransferProbesOf60CutsOfPhone4K(benchmark::State& state) {
  const auto p = project(phoneMedia(), 60, 800, {100, 433, 767, 1000, 1167, 200, 600, 900, 1100, 300});
  double total = 0;
  for (auto _ : state) {
    const double seconds = openAndProbeSeconds(p);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["ms_per_cut"] = 1000 * total / static_cast<double>(state.iterations()) / 60;
}

BENCHMARK(BM_TransferProbesOf60CutsOfPhone4K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
