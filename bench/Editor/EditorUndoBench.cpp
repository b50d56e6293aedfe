#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "Editor/ViziState.h"
#include "BenchProject.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Platform/Concurrency/ManualMainActor.h"

namespace {

using namespace tamrin;
using platform::CMTimeMake;

constexpr int edits = 1000;

using bench::bigProject;
using bench::projectClips;

// Edit number n: a transition on cut n (of the first 999), its length changing with n so that
// every edit changes the project.
VideoProject edited(const VideoProject& p, int n) {
  const auto& clips = p.tracks[0].clips;
  const auto id = clips[static_cast<std::size_t>(n % (projectClips - 1))].id;
  return TimelineOps::setTransition(id, CMTimeMake(6 + n % 7, 30), p, 0);
}

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A preview whose builds never start (the manual main actor never runs them): what is timed is
// the editor state and the preview's scheduling of each change.
using NullPreview = PlaybackController;

// Bytes the allocator has handed out and not got back.
double heapMiB() {
  const auto info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

struct Editor {
  platform::ManualClock clock;
  // The editor state posts its deferred work to the main actor; here it only queues up.
  platform::ManualMainActor actor{clock};
  std::unique_ptr<ViziState> state;
  explicit Editor(const VideoProject& p, bool withPreview = true)
      : state((platform::MainActor::setShared(&actor), std::make_unique<ViziState>(std::make_shared<ExportController>(),
                                          withPreview ? std::make_shared<PlaybackController>()
                                                      : std::make_shared<NullPreview>(),
                                          "/nonexistent/recents.json", &clock))) {
    state->installReplacementProject(p);
    state->clearUndoHistory();
  }
  ~Editor() {
    state.reset();
    platform::MainActor::setShared(nullptr);
  }
  // One undoable edit, a step of its own.
  void edit(int n) {
    clock.advance(std::chrono::seconds(1));
    state->setProject(edited(state->project(), n));
  }
};

// The timeline operation alone.
void BM_TimelineOperation(benchmark::State& state) {
  const VideoProject p = bigProject();
  int n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(edited(p, n++));
}
BENCHMARK(BM_TimelineOperation)->Unit(benchmark::kMicrosecond);

// One copy of the project value.
void BM_ProjectCopy(benchmark::State& state) {
  const VideoProject p = bigProject();
  for (auto _ : state) {
    VideoProject copy = p;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ProjectCopy)->Unit(benchmark::kMicrosecond);

// 1,000 undoable edits through the editor state, then undo of everything the history holds.
// `ratio` is (edits + undos) / 1,000 against (operation + one copy): below 1 meets the target.
// Argument 1: with the stand-in preview, which measures the project's length at every write;
// argument 0: the editor state alone.
void BM_ThousandEditsThenUndoAll(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const VideoProject p = bigProject();
  double editorSeconds = 0, baselineSeconds = 0;
  std::size_t undone = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Editor editor(p, state.range(0) != 0);
    state.ResumeTiming();
    const auto start = Clock::now();
    for (int n = 0; n < edits; ++n) editor.edit(n);
    while (editor.state->canUndo()) {
      editor.state->undo();
      ++undone;
    }
    editorSeconds += std::chrono::duration<double>(Clock::now() - start).count();

    state.PauseTiming();
    const auto baselineStart = Clock::now();
    VideoProject current = p;
    for (int n = 0; n < edits; ++n) {
      VideoProject copy = current;
      benchmark::DoNotOptimize(copy);
      current = edited(current, n);
    }
    baselineSeconds += std::chrono::duration<double>(Clock::now() - baselineStart).count();
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["edit_plus_undo_us"] = editorSeconds / iterations / edits * 1e6;
  state.counters["op_plus_copy_us"] = baselineSeconds / iterations / edits * 1e6;
  state.counters["ratio"] = editorSeconds / baselineSeconds;
  state.counters["undone"] = static_cast<double>(undone) / iterations;
}
BENCHMARK(BM_ThousandEditsThenUndoAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// Resident size of a full history (80 steps) of the 1,000-clip project, against 80 deep copies.
void BM_EightyUndoStepsResidentSize(benchmark::State& state) {
  for (auto _ : state) {
    const VideoProject p = bigProject();
    const double before = residentMiB();
    const double heapBefore = heapMiB();
    Editor editor(p);
    for (int n = 0; n < 100; ++n) editor.edit(n);
    const double history = residentMiB() - before;
    const double historyHeap = heapMiB() - heapBefore;

    const double beforeCopies = residentMiB();
    const double heapBeforeCopies = heapMiB();
    std::vector<std::vector<VideoClip>> deepCopies;
    for (int n = 0; n < static_cast<int>(ViziState::maxUndoEntries); ++n) deepCopies.push_back(p.tracks[0].clips);
    const double copies = residentMiB() - beforeCopies;
    state.counters["deep_copies_heap_MiB"] = heapMiB() - heapBeforeCopies;
    state.counters["history_heap_MiB"] = historyHeap;

    state.counters["undo_steps"] = static_cast<double>(editor.state->undoDepth());
    state.counters["history_MiB"] = history;
    state.counters["deep_copies_MiB"] = copies;
    state.counters["clip_bytes"] = sizeof(VideoClip);
    benchmark::DoNotOptimize(deepCopies);
  }
}
BENCHMARK(BM_EightyUndoStepsResidentSize)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
