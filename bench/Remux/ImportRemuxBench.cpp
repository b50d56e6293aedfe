// Converting a 500 MB H.264 + AAC Matroska file through the import remux service (read, hash,
// stream copy, publish) against `sha256sum` plus `ffmpeg -c copy` on the same file, in the same
// run. Counters: "vs_tools" is our time over the tools' time (target: at most 1.3);
// "peak_rss_vs_source" is the process's peak resident memory over the source size (target: at
// most 3).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/Concurrency/Task.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// About 500 MB: 20 s of 720p H.264 at 40 Mbit/s with AAC, looped eleven times by stream copy.
struct Source {
  fs::path folder;
  fs::path file;
  Source() {
    char pattern[] = "/tmp/tamrin-bench-remux-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    folder = pattern;
    const fs::path piece = folder / "piece.mkv";
    file = folder / "source.mkv";
    run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 20 -c:v libx264 -preset ultrafast -b:v 40M "
        "-maxrate 40M -bufsize 80M -g 60 -pix_fmt yuv420p -c:a aac -b:a 192k '" + piece.string() + "'");
    run("ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop 10 -i '" + piece.string() +
        "' -c copy '" + file.string() + "'");
    fs::remove(piece);
  }
  ~Source() { fs::remove_all(folder); }
};

const Source& source() {
  static const Source instance;
  return instance;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ImportRemuxMatroska(benchmark::State& state) {
  const Source& src = source();
  const double sourceBytes = static_cast<double>(fs::file_size(src.file));
  double ours = 0, tools = 0;
  for (auto _ : state) {
    const fs::path store = src.folder / "store";
    fs::remove_all(store);
    const fs::path copied = src.folder / "copied.mp4";
    fs::remove(copied);

    // The caches hold the file for both sides alike: the tools go first, warming them.
    const auto toolsStart = Clock::now();
    run("sha256sum '" + src.file.string() + "' > /dev/null");
    run("ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + src.file.string() + "' -map 0 -c copy '" +
        copied.string() + "'");
    const auto toolsTime = Clock::now() - toolsStart;

    tamrin::ImportRemuxService service(store, tamrin::ImportRemuxService::defaultMaxSourceBytes,
                                      tamrin::TranscodeToCFRRemux::Quality::balanced, 1);
    const auto start = Clock::now();
    const fs::path result = platform::syncWait(service.canonicalized(src.file));
    const auto oursTime = Clock::now() - start;
    if (result.parent_path() != store) {
      state.SkipWithError("the source was not converted");
      return;
    }
    state.SetIterationTime(seconds(oursTime));
    ours += seconds(oursTime);
    tools += seconds(toolsTime);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["source_MB"] = sourceBytes / 1e6;
  state.counters["tools_s"] = tools / static_cast<double>(state.iterations());
  state.counters["vs_tools"] = ours / tools;
  state.counters["peak_rss_vs_source"] = static_cast<double>(usage.ru_maxrss) * 1024.0 / sourceBytes;
}
BENCHMARK(BM_ImportRemuxMatroska)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
