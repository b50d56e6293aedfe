// The timeline read an agent makes of 1,000 clips whose sources carry bookmarks, against
// resolving those bookmarks alone (the read checks each one for staleness): the read should cost
// at most twice the resolution.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>

#include "Editor/ViziState.h"
#include "MCP/TamrinMCPAdapter.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/System/Bookmark.h"

namespace {

namespace fs = std::filesystem;
using namespace tamrin;

// Members are destroyed in reverse order, so the actor outlives the state, and the state outlives
// the adapter that is built on a reference to it.
struct Timeline {
  fs::path folder;
  platform::ManualMainActor actor;
  std::unique_ptr<ViziState> state;
  std::unique_ptr<TamrinMCPAdapter> adapter;

  // The shared main actor is installed before the editor state is made. The process id in the
  // folder name keeps two runs at once from sharing files.
  Timeline() : folder(fs::temp_directory_path() / ("tamrin-bench-timeline-" + std::to_string(::getpid()))) {
    platform::MainActor::setShared(&actor);
    fs::create_directories(folder);
    state = std::make_unique<ViziState>(folder / "recents.json");
    VideoProject project;
    for (int t = 0; t < 4; ++t) {
      VideoTrack track;
      track.id = platform::UUID::random();
      for (int c = 0; c < 250; ++c) {
        const auto file = folder / ("clip-" + std::to_string(t) + "-" + std::to_string(c) + ".mov");
        std::ofstream(file) << "x";
        // The stream above is a temporary, so the file is written and closed before this reference
        // to it is made. Clip c starts at 2c seconds and lasts two, so clip 3 fills 6 s to 8 s and
        // butts against clip 4.
        track.clips.push_back(VideoClip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero,
                                        platform::CMTimeMake(2, 1), platform::CMTimeMake(2 * c, 1)));
      }
      project.tracks.push_back(track);
    }
    state->setProject(project);
    adapter = std::make_unique<TamrinMCPAdapter>(*state);
  }
  // Adapter first, then the state it refers to; the actor is uninstalled only once neither is left
  // to use it.
  ~Timeline() {
    adapter.reset();
    state.reset();
    platform::MainActor::setShared(nullptr);
    fs::remove_all(folder);
  }
};

Timeline& timeline() {
  // Built on the first call and shared by both benchmarks, which call it ahead of their loops so
  // that writing the files is not timed.
  static Timeline shared;
  return shared;
}

void BM_ResolveTheBookmarksAlone(benchmark::State& state) {
  auto& t = timeline();
  for (auto _ : state) {
    int stale = 0;
    for (const auto& track : t.state->project().tracks)
      for (const auto& clip : track.clips) {
        const auto resolution = platform::Bookmark::resolve(std::span<const std::uint8_t>(*clip.source.bookmark));
        // Adds one only for a bookmark that resolved and is stale; a failed resolution adds
        // nothing.
        stale += resolution && resolution->isStale;
      }
    benchmark::DoNotOptimize(stale);
  }
  // 1000 is the constructor's 4 tracks of 250 clips; change them together.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ResolveTheBookmarksAlone)->Unit(benchmark::kMillisecond);

void BM_ListTimelineOf1000Clips(benchmark::State& state) {
  auto& t = timeline();
  const auto arguments = platform::MCPValue::object();
  for (auto _ : state) benchmark::DoNotOptimize(t.adapter->listTimeline(arguments));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ListTimelineOf1000Clips)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
