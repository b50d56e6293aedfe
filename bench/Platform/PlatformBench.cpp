#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Crypto/SHA256.h"

// Digest throughput: content-addressed media names hash whole source files.
static void BM_SHA256(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    platform::SHA256 sha;
    sha.update(bytes);
    benchmark::DoNotOptimize(sha.finalize());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SHA256)->Arg(64 << 10)->Arg(8 << 20);

// Splitting a 4K frame's rows over the pool: the cost of the split itself against a light
// per-row body, the case where overhead would show.
static void BM_ParallelForRows(benchmark::State& state) {
  constexpr std::size_t kRows = 2160, kWidth = 3840;
  std::vector<float> frame(kRows * kWidth, 0.5f);
  auto& pool = platform::WorkerPool::shared();
  for (auto _ : state) {
    pool.parallelFor(0, kRows, static_cast<std::size_t>(state.range(0)), [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from * kWidth; i < to * kWidth; ++i) frame[i] = frame[i] * 0.99f + 0.01f;
    });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
BENCHMARK(BM_ParallelForRows)->Arg(1)->Arg(16)->UseRealTime();

BENCHMARK_MAIN();
