// An SDR preview proxy of a 30 s 1080p59.94 ProRes 422 source with AAC sound, built by the proxy
// service as the editor builds it (ensureProxy: read, every second frame, BT.709 limited 4:2:0,
// libx264 High at the writer's defaults, sound copied), against ffmpeg doing the same work on the
// same file. The sides take turns, three rounds, the best wall time of each counts (the machine
// is shared). Counter "vs_ffmpeg" is ours over ffmpeg's (target: at most 1.1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Engine/Proxy/ProxyService.h"
#include "Platform/System/UUID.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const std::string kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Folder {
  fs::path path;
  Folder() {
    char pattern[] = "/tmp/tamrin-bench-proxy-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    path = pattern;
  }
  ~Folder() { fs::remove_all(path); }
};

void BM_SDRProxyOfProRes(benchmark::State& state) {
  const Folder folder;
  const char* secondsText = std::getenv("TAMRIN_BENCH_PROXY_SECONDS");  // a shorter source to try things
  const std::string length = secondsText ? secondsText : "30";
  const fs::path source = folder.path / "prores-1080p5994.mov";
  run(kFfmpeg + "-f lavfi -i testsrc2=size=1920x1080:rate=60000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                "-t " + length + " -map 0:v -map 1:a -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le "
                "-c:a aac -b:a 128k '" + source.string() + "'");
  const std::string ffmpegSide =
      kFfmpeg + "-i '" + source.string() +
      "' -map 0:v -map 0:a -vf \"select='not(mod(n\\,2))',scale=out_color_matrix=bt709:out_range=tv,format=yuv420p\" "
      "-fps_mode passthrough -c:v libx264 -preset faster -profile:v high -color_primaries bt709 -color_trc bt709 "
      "-colorspace bt709 -c:a copy '" + (folder.path / "ffmpeg.mov").string() + "'";
  tamrin::VideoClip clip(platform::UUID::random(), tamrin::MediaReference(std::nullopt, source.string()),
                         platform::kCMTimeZero, platform::CMTimeMake(30, 1), platform::kCMTimeZero);
  // TAMRIN_BENCH_PROXY_SLOG3 reads the source as S-Log3, so the colour chain runs (ours only differs).
  if (std::getenv("TAMRIN_BENCH_PROXY_SLOG3")) clip.color().inputSpace = tamrin::InputColorSpace::slog3();
  constexpr int rounds = 3;
  double ours = 1e300, tools = 1e300;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      auto start = Clock::now();
      run(ffmpegSide);
      tools = std::min(tools, seconds(Clock::now() - start));
      // A fresh cache each round, so every round builds.
      const auto service = tamrin::ProxyService::make(folder.path / ("cache-" + std::to_string(round)));
      start = Clock::now();
      const auto proxy = platform::syncWait(service->ensureProxy(clip, tamrin::DeliveryTarget::sdrRec709));
      const double took = seconds(Clock::now() - start);
      if (!proxy) {
        state.SkipWithError("the proxy was not built");
        return;
      }
      ours = std::min(ours, took);
    }
    state.SetIterationTime(ours);
  }
  state.counters["ours_s"] = ours;
  state.counters["ffmpeg_s"] = tools;
  state.counters["vs_ffmpeg"] = ours / tools;
}
BENCHMARK(BM_SDRProxyOfProRes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
