// SDR preview proxies built by the proxy service as the editor builds them (ensureProxy: read, at
// most 30 frames a second, BT.709 limited 4:2:0, libx264 High at the writer's defaults, sound
// copied), against ffmpeg doing the same work on the same file:
// - a 30 s 1080p59.94 ProRes 422 source with AAC sound (target: at most 1.1 of ffmpeg's time);
// - a phone's 10 s 3840x2160 HEVC Main10 HLG clip with AAC sound, whose frames are converted
//   from HLG into Rec.709 (ffmpeg: zscale), with the peak resident memory of the build;
// - a phone's 6 s 7680x4320 HEVC clip at 24 fps and 85 Mb/s (8K, heavy by its data rate), BT.709,
//   with the peak resident memory of the build.
// The sides take turns, three rounds, the best wall time of each counts (the machine is shared).
// Counter "vs_ffmpeg" is ours over ffmpeg's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "../Support/MemoryPeak.h"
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

// Builds the proxy of `source` (made by `make`) against ffmpeg's `ffmpegFilter`, at most 30 frames
// a second either way.
void compareWithFfmpeg(benchmark::State& state, const Folder& folder, const fs::path& source, const std::string& make,
                       const std::string& ffmpegFilter, const tamrin::VideoClip& clip) {
  run(make);
  const std::string ffmpegSide = kFfmpeg + "-i '" + source.string() + "' -map 0:v -map 0:a -vf \"" + ffmpegFilter +
                                 "\" -fps_mode passthrough -c:v libx264 -preset faster -profile:v high "
                                 "-color_primaries bt709 -color_trc bt709 -colorspace bt709 -c:a copy '" +
                                 (folder.path / "ffmpeg.mov").string() + "'";
  constexpr int rounds = 3;
  double ours = 1e300, tools = 1e300, peak = 0;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      auto start = Clock::now();
      run(ffmpegSide);
      tools = std::min(tools, seconds(Clock::now() - start));
      // A fresh cache each round, so every round builds.
      const auto service = tamrin::ProxyService::make(folder.path / ("cache-" + std::to_string(round)));
      tamrin::bench::MemoryPeak resident;
      start = Clock::now();
      const auto proxy = platform::syncWait(service->ensureProxy(clip, tamrin::DeliveryTarget::sdrRec709));
      const double took = seconds(Clock::now() - start);
      peak = std::max(peak, resident.finish());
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
  state.counters["peak_MiB"] = peak;
}

std::string secondsOr(const char* fallback) {
  const char* secondsText = std::getenv("TAMRIN_BENCH_PROXY_SECONDS");  // a shorter source to try things
  return secondsText ? secondsText : fallback;
}

tamrin::VideoClip clipOf(const fs::path& source, int seconds) {
  return tamrin::VideoClip(platform::UUID::random(), tamrin::MediaReference(std::nullopt, source.string()),
                           platform::kCMTimeZero, platform::CMTimeMake(seconds, 1), platform::kCMTimeZero);
}

// The ffmpeg command that makes `source`: `length` seconds of its test pattern (`picture`: its size
// and rate) coded by `videoCodec`, with a 440 Hz tone in AAC.
std::string generatedSource(const std::string& picture, const std::string& length, const std::string& videoCodec,
                            const fs::path& source) {
  return kFfmpeg + "-f lavfi -i testsrc2=" + picture + " -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + length +
         " -map 0:v -map 1:a -c:v " + videoCodec + " -c:a aac -b:a 128k '" + source.string() + "'";
}

void BM_SDRProxyOfProRes(benchmark::State& state) {
  const Folder folder;
  const std::string length = secondsOr("30");
  const fs::path source = folder.path / "prores-1080p5994.mov";
  auto clip = clipOf(source, 30);
  // TAMRIN_BENCH_PROXY_SLOG3 reads the source as S-Log3, so the colour chain runs (ours only differs).
  if (std::getenv("TAMRIN_BENCH_PROXY_SLOG3")) clip.color().inputSpace = tamrin::InputColorSpace::slog3();
  compareWithFfmpeg(state, folder, source,
                    generatedSource("size=1920x1080:rate=60000/1001", length,
                                    "prores_ks -profile:v 2 -pix_fmt yuv422p10le", source),
                    "select='not(mod(n\\,2))',scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", clip);
}
BENCHMARK(BM_SDRProxyOfProRes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SDRProxyOfPhoneHLG(benchmark::State& state) {
  const Folder folder;
  const std::string length = secondsOr("10");
  const fs::path source = folder.path / "phone-hlg-2160p30.mov";
  compareWithFfmpeg(state, folder, source,
                    generatedSource("size=3840x2160:rate=30", length,
                                    "libx265 -preset ultrafast -x265-params keyint=30:bframes=0:log-level=error:"
                                    "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc -b:v 45M "
                                    "-pix_fmt yuv420p10le -color_primaries bt2020 -color_trc arib-std-b67 "
                                    "-colorspace bt2020nc -tag:v hvc1",
                                    source),
                    "zscale=tin=arib-std-b67:min=bt2020nc:pin=bt2020:t=bt709:m=bt709:p=bt709:r=tv,format=yuv420p",
                    clipOf(source, 10));
}
BENCHMARK(BM_SDRProxyOfPhoneHLG)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SDRProxyOfPhone8K(benchmark::State& state) {
  const Folder folder;
  const std::string length = secondsOr("6");
  const fs::path source = folder.path / "phone-8k-24.mp4";
  compareWithFfmpeg(state, folder, source,
                    generatedSource("size=7680x4320:rate=24", length,
                                    "libx265 -preset ultrafast -x265-params keyint=24:bframes=3:log-level=error "
                                    "-b:v 85M -pix_fmt yuv420p -tag:v hvc1",
                                    source),
                    "format=yuv420p", clipOf(source, 6));
}
BENCHMARK(BM_SDRProxyOfPhone8K)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
