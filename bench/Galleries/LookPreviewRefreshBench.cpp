// One refresh of the looks gallery (the 11 built-in looks and 10 of a user's 17-point cubes over
// the reference chart) until its tiles are published, against the same 21 tile renders run one
// after another on this thread, in the same run.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "../Support/MedianSeconds.h"
#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/LUTLibrary.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "UI/Galleries/LookPreviewStore.h"

using namespace tamrin;

namespace {

namespace fs = std::filesystem;

// A warm 17-point cube: every entry moved a little, so the render does real work.
std::string warmCube(int variant) {
  constexpr int size = 17;
  std::string text = "LUT_3D_SIZE 17\n";
  for (int i = 0; i < size * size * size; ++i) {
    const double r = (i % size) / 16.0, g = (i / size % size) / 16.0, b = (i / size / size) / 16.0;
    text += std::to_string(std::min(1.0, r * 1.05 + 0.01 * variant)) + " " + std::to_string(g) + " " +
            std::to_string(b * 0.95) + "\n";
  }
  return text;
}

struct Looks {
  fs::path folder;
  std::vector<LUTEntry> entries;

  Looks() {
    char name[] = "/tmp/tamrin-look-bench-XXXXXX";
    folder = ::mkdtemp(name);
    for (int i = 0; i < 10; ++i) std::ofstream(folder / ("User " + std::to_string(i) + ".cube")) << warmCube(i);
    LUTAccessPolicy::grantFolder(folder);
    entries = LUTLibrary::builtIn();
    const auto user = LUTLibrary::scan(folder);
    entries.insert(entries.end(), user.begin(), user.end());
  }
  ~Looks() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

void BM_LookRefreshVersusOneAfterAnother(benchmark::State& state) {
  const Looks looks;
  platform::ManualMainActor actor;
  platform::MainActor::setShared(&actor);
  LookPreviewIdentity identity;
  identity.looks = looks.entries;
  const auto chart = LookPreviewRenderer::referenceChart(160, 90);
  for (const auto& look : looks.entries) LookPreviewRenderer::tile(chart, look.url, identity.inputSpace);  // warm the LUT cache

  double refresh = 0, sequential = 0;
  for (auto _ : state) {
    LookPreviewStore store;
    refresh = bench::medianSeconds(7, 1, [&] {
      store.refresh(identity);
      actor.runUntil([&] { return store.tiles->size() == looks.entries.size(); });
    });
    sequential = bench::medianSeconds(7, 1, [&] {
      for (const auto& look : looks.entries)
        benchmark::DoNotOptimize(LookPreviewRenderer::tile(chart, look.url, identity.inputSpace));
    });
  }
  state.counters["tiles"] = static_cast<double>(looks.entries.size());
  state.counters["refresh_ms"] = refresh * 1000;
  state.counters["one_after_another_ms"] = sequential * 1000;
  state.counters["ratio"] = refresh / sequential;
  platform::MainActor::setShared(nullptr);
}
BENCHMARK(BM_LookRefreshVersusOneAfterAnother)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
