// A full composition build of 200 placements over 10 files, against opening each placement's
// asset and running its 4-frame transfer probe, interleaved in the same run. The
// "vs_open_probe" counter is the build's time over that floor (target: at most 1.5).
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

// 200 half-second clips back to back, file k mod 10, from one of three source offsets.
tamrin::VideoProject project() {
  tamrin::VideoTrack track;
  track.id = platform::UUID::random();
  track.kind = tamrin::VideoTrack::Kind::video;
  for (int k = 0; k < kPlacements; ++k) {
    track.clips.emplace_back(platform::UUID::random(), tamrin::MediaReference::make(media().files[k % kFiles]),
                             CMTimeMake((k % 3) * 500, 1000), CMTimeMake(500, 1000), CMTimeMake(500 * k, 1000));
  }
  tamrin::VideoProject p;
  p.tracks = {std::move(track)};
  return p;
}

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

}  // namespace

BENCHMARK_MAIN();
