// Decoding a 1080p H.264 clip to BGRA and to 4:2:0 through our reader, against the ffmpeg
// command doing the same decode and conversion in the same run. The "vs_ffmpeg" counter is our
// time over ffmpeg's (target: at most 1.15).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Clip {
  std::filesystem::path folder;
  std::filesystem::path file;
  Clip() {
    char pattern[] = "/tmp/tamrin-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    folder = pattern;
    file = folder / "clip-1080p.mp4";
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 4 "
        "-c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the clip");
  }
  ~Clip() { std::filesystem::remove_all(folder); }
};

const Clip& clip() {
  static const Clip instance;
  return instance;
}

double ourSeconds(platform::FourCharCode format) {
  const auto start = Clock::now();
  auto asset = platform::Asset::make(clip().file);
  auto reader = platform::AssetReader::make(asset);
  auto output = platform::AssetReaderTrackOutput::make(asset->loadTracks(platform::kCMMediaType_Video).at(0),
                                                       platform::PixelBufferAttributes{format});
  reader->addOutput(output);
  reader->startReading();
  int frames = 0;
  while (auto sample = output->copyNextSampleBuffer()) {
    benchmark::DoNotOptimize(sample->imageBuffer()->baseAddress());
    ++frames;
  }
  if (frames != 120) throw std::runtime_error("decoded " + std::to_string(frames) + " frames");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ffmpegSeconds(const char* pixelFormat) {
  const std::string command = std::string("ffmpeg -nostdin -hide_banner -loglevel error -i '") + clip().file.string() +
                              "' -pix_fmt " + pixelFormat + " -f null -";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void decode(benchmark::State& state, platform::FourCharCode format, const char* ffmpegFormat) {
  clip();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double seconds = ourSeconds(format);
    ours += seconds;
    theirs += ffmpegSeconds(ffmpegFormat);
    state.SetIterationTime(seconds);
  }
  state.counters["vs_ffmpeg"] = ours / theirs;
  state.counters["fps"] = benchmark::Counter(120.0 * static_cast<double>(state.iterations()) / ours);
}

void BM_DecodeH264ToBGRA(benchmark::State& state) { decode(state, platform::kCVPixelFormatType_32BGRA, "bgra"); }
void BM_DecodeH264To420v(benchmark::State& state) {
  decode(state, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, "nv12");
}

BENCHMARK(BM_DecodeH264ToBGRA)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeH264To420v)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
