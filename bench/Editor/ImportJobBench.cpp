// One clip import job of 20 MP4s and 2 MKVs through the editor (job record, canonicalisation,
// probes, placement in one write) against a plain loop making the same canonicalise and probe
// calls, in the same run. "vs_plain_loop" is the job's time over the loop's (target: at most
// 1.15). MKV artefacts stay in the store after the first pass, so both sides find them again
// (hashing the source each time) rather than convert them.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Editor/ViziState.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/FormatDescription.h"
#include "../Support/VersusCommand.h"

namespace {

using namespace tamrin;
namespace fs = std::filesystem;

void importJobVersusPlainLoop(benchmark::State& state) {
  tamrin::bench::BenchFolder folder;
  std::vector<fs::path> files;
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  for (int i = 0; i < 22; ++i) {
    const bool matroska = i >= 20;
    const fs::path file = folder / ("clip" + std::to_string(i) + (matroska ? ".mkv" : ".mp4"));
    tamrin::bench::run(ffmpeg + "-f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=" +
                       std::to_string(300 + i) + ":sample_rate=48000 -t 4 -c:v libx264 -preset ultrafast " +
                       "-pix_fmt yuv420p -c:a aac -b:a 96k '" + file.string() + "'");
    files.push_back(file);
  }
  ImportRemuxService service(folder / "RemuxedMedia");
  platform::ManualClock clock;
  platform::ManualMainActor actor(clock);
  platform::MainActor::setShared(&actor);
  {
    ViziState editor("/nonexistent/recents.json", &clock);
    const auto remuxer = std::make_shared<DefaultImportRemuxer>(service);
    double job = 0, loop = 0;
    for (auto _ : state) {
      editor.installReplacementProject(VideoProject());
      const double seconds = tamrin::bench::secondsOf([&] {
        editor.importClips(files, remuxer, std::nullopt);
        actor.runUntil([&] { return editor.importTasks.empty(); });
      });
      job += seconds;
      state.SetIterationTime(seconds);
      loop += tamrin::bench::secondsOf([&] {
        for (const auto& file : files) {
          const auto canonical = platform::syncWait(remuxer->canonicalized(file));
          const auto asset = platform::Asset::make(canonical.lastKnownPath);
          benchmark::DoNotOptimize(MediaSourceProbe::importProbe(*asset));
          benchmark::DoNotOptimize(asset->loadTracks(platform::kCMMediaType_Video));
        }
      });
    }
    state.counters["vs_plain_loop"] = job / loop;
    state.counters["loop_s"] = loop / static_cast<double>(state.iterations());
  }
  actor.runUntilIdle();
  platform::MainActor::setShared(nullptr);
}
BENCHMARK(importJobVersusPlainLoop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
