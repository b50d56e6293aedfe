// Decoding a 1080p H.264 clip to BGRA and to 4:2:0 through our reader, against the ffmpeg
// command doing the same decode and conversion in the same run. The "vs_ffmpeg" counter is our
// time over ffmpeg's (target: at most 1.15). Beside it, a phone's 4K picture brought to the size
// a 1080 x 1920 reel draws it at, as the preview does before composing: at exactly half its size,
// and at a size just under that, which takes the general scaler; 8-bit in its own Y'CbCr (4:4:4),
// and a phone's 10-bit HLG picture in the HDR compositor's 16-bit RGBA.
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
#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/ScaledSourcePictures.h"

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

// Third argument: 8 for an 8-bit picture in its own Y'CbCr, in 4:4:4 as the preview scales it, 10
// for a phone's 10-bit HLG picture into 16-bit RGBA, as the HDR compositor takes its sources.
void BM_PhonePictureToReelSize(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const bool deep = state.range(2) == 10;
  platform::FramePtr frame = platform::makeFrame();
  frame->format = deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
  frame->width = 2160;
  frame->height = 3840;
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->colorspace = deep ? AVCOL_SPC_BT2020_NCL : AVCOL_SPC_BT709;
  if (deep) {
    frame->color_primaries = AVCOL_PRI_BT2020;
    frame->color_trc = AVCOL_TRC_ARIB_STD_B67;
  }
  if (av_frame_get_buffer(frame.get(), 64) < 0) throw std::runtime_error("no frame");
  for (int plane = 0; plane < 3; ++plane)
    for (int y = 0; y < (plane ? 1920 : 3840); ++y) {
      std::uint8_t* row = frame->data[plane] + std::ptrdiff_t(y) * frame->linesize[plane];
      for (int x = 0; x < (deep ? frame->linesize[plane] / 2 : frame->linesize[plane]); ++x) {
        const int value = x * 7 + y * 13 + plane * 50;
        if (deep)
          reinterpret_cast<std::uint16_t*>(row)[x] = std::uint16_t(64 + value % 877);
        else
          row[x] = std::uint8_t(value);
      }
    }
  platform::ScaledSourcePictures pictures(deep ? std::optional(platform::kCVPixelFormatType_64RGBALE) : std::nullopt);
  for (auto _ : state)
    benchmark::DoNotOptimize(pictures.scaled(frame.get(), platform::ColorTags{}, {width, height}));
}

BENCHMARK(BM_PhonePictureToReelSize)
    ->Args({1080, 1920, 8})
    ->Args({1078, 1916, 8})
    ->Args({1080, 1920, 10})
    ->Args({1078, 1916, 10})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeH264ToBGRA)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeH264To420v)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
