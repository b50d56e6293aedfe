// A 100-edit agent session on a 1,000-clip project, in process: through the adapter's preparation
// and execution of each write call against the same edits made directly on the editor state. The
// adapter's session should cost at most 1.5 times the direct one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "MCP/TamrinMCPAdapter.h"
#include "WriteSessionMix.h"
#include "Platform/Concurrency/ManualMainActor.h"

namespace {

namespace fs = std::filesystem;
using namespace tamrin;

struct Session {
  platform::ManualMainActor actor;
  std::unique_ptr<ViziState> state;
  std::unique_ptr<TamrinMCPAdapter> adapter;
  VideoProject project;
  std::vector<bench::WriteStep> steps;

  Session() {
    platform::MainActor::setShared(&actor);
    state = std::make_unique<ViziState>(fs::temp_directory_path() / "tamrin-bench-write-recents.json");
    adapter = std::make_unique<TamrinMCPAdapter>(*state);
    // The clips' media path is a placeholder, so this project writes no media files, unlike a
    // timeline read that resolves bookmarks.
    project = bench::writeSessionProject("/nonexistent/clip.mp4", 1000);
    // The steps carry the ids of clips in this very project, so reset() has to put back the same
    // one for them to find their targets.
    steps = bench::writeSessionMix(project);
  }
  ~Session() {
    adapter.reset();
    state.reset();
    platform::MainActor::setShared(nullptr);
  }
  // Puts back the starting point of a session: the project, an empty undo history, no selection
  // and the playhead at zero. Draining the actor last keeps work queued by the previous pass or by
  // the reset itself out of the timed part.
  void reset() {
    state->setProject(project);
    state->clearUndoHistory();
    state->clearSelection();
    state->playback().seek(platform::kCMTimeZero);
    actor.runUntilIdle();
  }
};

Session& session() {
  static Session shared;
  return shared;
}

void BM_DirectEdits(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    // Each pass edits the project, so it is restored before every one with the clock stopped.
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
    for (const auto& step : s.steps) bench::runDirect(*s.state, step);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.steps.size()));
}
BENCHMARK(BM_DirectEdits)->Unit(benchmark::kMillisecond);

void BM_AdapterEdits(benchmark::State& state) {
  auto& s = session();
  int skipped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
    for (const auto& step : s.steps) {
      // Preparation is part of the measured cost, and the call runs on the arguments it returns,
      // not on the step's own.
      const auto prepared = s.adapter->prepareToolCall(step.tool, step.arguments, std::nullopt);
      const auto content = s.adapter->callTool(step.tool, prepared.arguments(), nullptr);
      // Counts calls that came back as skipped, since a skipped edit would make the adapter look
      // cheaper than it is.
      skipped += TamrinMCPAdapter::outcomeEnvelope(content)->status == "skipped";
    }
  }
  // Averaged over iterations: 6 skips in 3 sessions show as 2.
  state.counters["skippedPerSession"] = benchmark::Counter(skipped, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.steps.size()));
}
BENCHMARK(BM_AdapterEdits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
