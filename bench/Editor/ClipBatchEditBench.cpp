#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Editor/ViziState.h"
#include "BenchProject.h"
#include "Platform/Concurrency/ManualMainActor.h"

namespace {

using namespace tamrin;
using platform::CMTimeMake;


using bench::bigProject;

// A copy of the project value in which every clip is a value of its own (what an edit of every
// clip must at least make), and the shared copy the editor's lists make when nothing changes.
VideoProject ownedCopy(const VideoProject& p) {
  VideoProject copy = p;
  for (auto& track : copy.tracks) {
    const std::vector<VideoClip> values = std::as_const(track).clips;
    track.clips.assign(values.begin(), values.end());
  }
  return copy;
}

// A preview whose builds never start (the manual main actor never runs them): what is timed is
// the editor state and the preview's scheduling of each change.
using NullPreview = PlaybackController;

// `setInspectorOpacity` with every clip selected, each call a new value (so each call edits all
// 1,000 clips and writes the project), against one owned copy of that project value timed in the
// same run. `ratio` ≤ 3 meets the target.
void BM_OpacityOnThousandSelectedClips(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  platform::ManualClock clock;
  // The editor state posts its deferred work to the main actor; here it only queues up.
  platform::ManualMainActor actor(clock);
  platform::MainActor::setShared(&actor);
  ViziState editor(std::make_shared<ExportController>(), std::make_shared<NullPreview>(),
                   "/nonexistent/recents.json", &clock);
  const VideoProject p = bigProject();
  editor.installReplacementProject(p);
  editor.selectAllClips();
  double setterSeconds = 0, copySeconds = 0;
  int n = 0;
  for (auto _ : state) {
    clock.advance(std::chrono::seconds(1));
    const double value = (n++ % 2) ? 0.25 : 0.75;
    const auto start = Clock::now();
    benchmark::DoNotOptimize(editor.setInspectorOpacity(value));
    setterSeconds += std::chrono::duration<double>(Clock::now() - start).count();

    state.PauseTiming();
    const auto copyStart = Clock::now();
    VideoProject copy = ownedCopy(editor.project());
    benchmark::DoNotOptimize(copy);
    copySeconds += std::chrono::duration<double>(Clock::now() - copyStart).count();
    { VideoProject dropped = std::move(copy); }
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["setter_us"] = setterSeconds / iterations * 1e6;
  state.counters["owned_copy_us"] = copySeconds / iterations * 1e6;
  state.counters["ratio"] = setterSeconds / copySeconds;
  platform::MainActor::setShared(nullptr);
}
BENCHMARK(BM_OpacityOnThousandSelectedClips)->Unit(benchmark::kMicrosecond)->Iterations(400);

// The shared copy (one pointer per clip), for reference.
void BM_SharedProjectCopy(benchmark::State& state) {
  const VideoProject p = bigProject();
  for (auto _ : state) {
    VideoProject copy = p;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SharedProjectCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
