// The section search over a three-minute song at the analysis hop of 0.01 s (18,000 frames),
// and the ducked envelope of a bed under many dialogue ranges.
#include <cmath>

#include <benchmark/benchmark.h>

#include "Engine/Music/MusicDucking.h"
#include "Engine/Music/MusicSectionSuggester.h"

namespace {

using namespace tamrin;

// Inputs are computed, not random, so each run searches the same song.
void BM_SuggestThreeMinuteSong(benchmark::State& state) {
  const std::size_t frames = 18'000;
  std::vector<float> energy(frames), onset(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // Stays within 0 to 1 and swells about every 6,283 frames (63 s), so the song holds nearly
    // three swells.
    energy[i] = static_cast<float>(0.5 + 0.5 * std::sin(static_cast<double>(i) * 0.001));
    // Steps by 41 modulo 101, giving 0, 0.41, 0.82, 0.22 and so on up to 1.0, repeating every 101
    // frames.
    onset[i] = static_cast<float>((i * 7919) % 101) / 100.0f;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(MusicSectionSuggester::suggest(energy, onset, 0.01, 15, 180));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_SuggestThreeMinuteSong);

void BM_DuckedEnvelope(benchmark::State& state) {
  std::vector<platform::CMTimeRange> ranges;
  for (int i = 0; i < state.range(0); ++i) {
    // Range i covers second i to i + 0.5, so ranges are sorted and never touch.
    ranges.push_back(platform::CMTimeRangeMake(platform::CMTimeMake(i * 600, 600), platform::CMTimeMake(300, 600)));
  }
  // One second past the last range's start: 20 ranges give 21 s, the last ending at 19.5 s.
  const auto length = platform::CMTimeMake(state.range(0) * 600 + 600, 600);
  for (auto _ : state) {
    benchmark::DoNotOptimize(MusicDucking::volumePoints(platform::kCMTimeZero, length, 0.8f,
                                                        platform::CMTimeMake(300, 600), platform::CMTimeMake(600, 600),
                                                        ranges, 0.3f, platform::CMTimeMake(180, 600),
                                                        platform::CMTimeMake(240, 600)));
  }
}
// Ten times the ranges shows how the cost grows; linear growth would take ten times as long.
BENCHMARK(BM_DuckedEnvelope)->Arg(20)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
