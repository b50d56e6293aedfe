// An agent's import of many files should cost time linear in the number of paths, up to 100,000:
// preparation (each path resolved inside the project folder, the summary), the confirmed paths
// checked again, and the import job that the confirmed call starts, run to its end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "Editor/ViziState.h"
#include "MCP/TamrinMCPAdapter.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "VelkaFileAccess/PathScopeGuard.h"

namespace {

namespace fs = std::filesystem;
using namespace tamrin;

struct Project {
  fs::path folder;
  platform::ManualMainActor actor;
  std::unique_ptr<ViziState> state;
  std::unique_ptr<TamrinMCPAdapter> adapter;

  Project() : folder(fs::temp_directory_path() / ("tamrin-bench-import-" + std::to_string(::getpid()))) {
    platform::MainActor::setShared(&actor);
    fs::create_directories(folder / "media");
    folder = fs::canonical(folder);
    state = std::make_unique<ViziState>(folder / "recents.json");
    state->saveProject(folder / "P.tamrin");
    actor.runUntilIdle();
    adapter = std::make_unique<TamrinMCPAdapter>(*state);
  }
  ~Project() {
    adapter.reset();
    state.reset();
    while (platform::WorkerPool::outstandingInEveryPool() > 0) actor.runUntilIdle();
    platform::MainActor::setShared(nullptr);
    fs::remove_all(folder);
  }
  // Files that are not there: the job refuses each, so its cost is the job's own, not decoding.
  platform::MCPValue paths(std::int64_t count) const {
    platform::MCPValue list = platform::MCPValue::array();
    for (std::int64_t i = 0; i < count; ++i) list.push_back("media/clip-" + std::to_string(i) + ".mov");
    return platform::MCPValue{{"paths", std::move(list)}};
  }
};

Project& project() {
  static Project shared;
  return shared;
}

void BM_PrepareImportMedia(benchmark::State& state) {
  auto& p = project();
  const auto arguments = p.paths(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(p.adapter->prepareToolCall("import_media", arguments, std::nullopt));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PrepareImportMedia)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_RevalidateConfirmedPaths(benchmark::State& state) {
  auto& p = project();
  const auto prepared = p.adapter->prepareToolCall("import_media", p.paths(state.range(0)), std::nullopt);
  const velka::PathScopeGuard guard(p.folder.string());
  for (auto _ : state)
    benchmark::DoNotOptimize(TamrinMCPAdapter::revalidateFrozenPaths(prepared.arguments(), "paths", p.folder, guard));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RevalidateConfirmedPaths)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ExecuteImportMedia(benchmark::State& state) {
  auto& p = project();
  const auto prepared = p.adapter->prepareToolCall("import_media", p.paths(state.range(0)), std::nullopt);
  const auto running = [&] {
    const auto job = p.state->latestImportJob();
    return job && job->outcome == ImportJobStatus::Outcome::running;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.adapter->executePreparedContent("import_media", prepared));
    while (platform::WorkerPool::outstandingInEveryPool() > 0 || running()) p.actor.runUntilIdle();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExecuteImportMedia)->Arg(500)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
