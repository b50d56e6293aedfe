#include <benchmark/benchmark.h>

#include <vector>

#include "Platform/CoreMedia/CMTime.h"

namespace {

using namespace platform;

// Times as the timeline holds them: mixed frame-rate timescales, so most additions take the LCM
// path and most comparisons cross-multiply.
std::vector<CMTime> sampleTimes() {
  const CMTimeScale timescales[] = {600, 30000, 24000, 48000, 2400000, 44100};
  std::vector<CMTime> times;
  for (int i = 0; i < 1024; ++i) times.push_back(CMTimeMake(i * 1001 + 7, timescales[i % 6]));
  return times;
}

// Runs `operation(time, nextTime)` over the sample, one pair per iteration.
template <typename Operation>
void overPairs(benchmark::State& state, Operation operation) {
  const auto times = sampleTimes();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(operation(times[i & 1023], times[(i + 1) & 1023]));
    ++i;
  }
}

void BM_CMTimeCompare(benchmark::State& state) { overPairs(state, CMTimeCompare); }
BENCHMARK(BM_CMTimeCompare);

void BM_CMTimeAdd(benchmark::State& state) { overPairs(state, CMTimeAdd); }
BENCHMARK(BM_CMTimeAdd);

void BM_CMTimeConvertScaleToGrid(benchmark::State& state) {
  overPairs(state, [](const CMTime& t, const CMTime&) {
    return CMTimeConvertScale(t, 2'400'000, CMTimeRoundingMethod::RoundHalfAwayFromZero);
  });
}
BENCHMARK(BM_CMTimeConvertScaleToGrid);

void BM_CMTimeMultiplyByFloat64(benchmark::State& state) {
  overPairs(state, [](const CMTime& t, const CMTime&) { return CMTimeMultiplyByFloat64(t, 1.1); });
}
BENCHMARK(BM_CMTimeMultiplyByFloat64);

}  // namespace

BENCHMARK_MAIN();
