// The transcode's video engines against the ffmpeg command on the same input, in the same run.
// BM_AVCDecode: a 60 s 1080p H.264 Matroska file with B-frames through the AVC decoder, against
// `ffmpeg -f null` of it (its default threads, frames handed to the null muxer as decoded); the
// two alternate three times and the best run of each counts, as the machine may be shared.
// Counter "vs_ffmpeg" is our best time over ffmpeg's (target: at most 1.15).
// BM_HEVCEncode: 300 1080p frames through the HEVC encoder session, against `ffmpeg -c:v libx265`
// with the same settings (CRF 24 for the balanced quality, no B-frames); "vs_ffmpeg" (target: at
// most 1.1). Both sides encode the same 30 frames ten times over.
// BM_TranscodeToCFR: the whole transcode of a 60 s 1080p variable-frame-rate H.264 + AAC Matroska
// file (two of every four frames of a 60 fps picture) into constant 30 fps HEVC, against ffmpeg
// doing the same work: decode, 30 fps, libx265 with our settings (fast, CRF 24, no B-frames, two
// frame threads, lookahead 8), AAC at the product bit rate (128 kbit/s stereo), an MP4 file;
// "vs_ffmpeg" (target: at most 1.2). Our AAC-LC is copied, so "vs_ffmpeg_audio_copy" is the same
// against ffmpeg copying the audio too; "cpu_vs_ffmpeg" compares processor time of all threads.
// Three rounds, the sides in turn, the best wall time of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "Engine/Remux/HEVCEncoder.h"
#include "Engine/Remux/MatroskaDemuxer.h"
#include "Engine/Remux/RemuxError.h"
#include "Engine/Remux/TranscodeToCFRRemux.h"
#include "Engine/Remux/VFRVideoDecoder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const std::string kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User and system CPU seconds so far of this process (RUSAGE_SELF) or of its finished children.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

struct Folder {
  fs::path path;
  Folder() {
    char pattern[] = "/tmp/tamrin-bench-transcode-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    path = pattern;
  }
  ~Folder() { fs::remove_all(path); }
};

const Folder& folder() {
  static const Folder instance;
  return instance;
}

std::vector<std::uint8_t> readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_AVCDecode(benchmark::State& state) {
  const fs::path file = folder().path / "h264-1080p-60s.mkv";
  if (!fs::exists(file))
    run(kFfmpeg + "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 60 -c:v libx264 -preset veryfast -bf 3 -g 60 "
                  "-pix_fmt yuv420p '" + file.string() + "'");
  const auto bytes = readAll(file);
  const auto demuxed = tamrin::MatroskaDemuxer::demuxAll(bytes);
  const auto* video = demuxed.file.firstVideoTrack();
  std::vector<tamrin::MatroskaPacket> packets;
  for (const auto& p : demuxed.packets)
    if (p.trackNumber == video->number) packets.push_back(p);
  double ours = 1e300, tools = 1e300, oursCPU = 1e300, toolsCPU = 1e300;
  for (auto _ : state) {
    const auto toolsStart = Clock::now();
    const double toolsCPUStart = cpuSeconds(RUSAGE_CHILDREN);
    run(kFfmpeg + "-i '" + file.string() + "' -map 0:v -f null -");
    tools = std::min(tools, seconds(Clock::now() - toolsStart));
    toolsCPU = std::min(toolsCPU, cpuSeconds(RUSAGE_CHILDREN) - toolsCPUStart);
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    const auto count = tamrin::VFRVideoDecoder::decode(video->codecID, *video->codecPrivate, packets, 1000,
                                                       [](auto image, platform::CMTime) { benchmark::DoNotOptimize(image); });
    const auto took = Clock::now() - start;
    oursCPU = std::min(oursCPU, cpuSeconds(RUSAGE_SELF) - cpuStart);
    if (count != static_cast<std::int64_t>(packets.size())) {
      state.SkipWithError("the stream did not decode");
      return;
    }
    state.SetIterationTime(seconds(took));
    ours = std::min(ours, seconds(took));
  }
  state.counters["ours_best_s"] = ours;
  state.counters["ffmpeg_best_s"] = tools;
  // CPU seconds, all threads: what each side asks of a shared machine.
  state.counters["ours_cpu_s"] = oursCPU;
  state.counters["ffmpeg_cpu_s"] = toolsCPU;
  state.counters["vs_ffmpeg"] = ours / tools;
}
BENCHMARK(BM_AVCDecode)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_HEVCEncode(benchmark::State& state) {
  const fs::path raw = folder().path / "frames.nv12";
  if (!fs::exists(raw))
    run(kFfmpeg + "-f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 30 -pix_fmt nv12 -f rawvideo '" + raw.string() + "'");
  const auto bytes = readAll(raw);
  const std::size_t frameBytes = 1920 * 1080 * 3 / 2;
  std::vector<std::shared_ptr<platform::PixelBuffer>> frames;
  for (std::size_t i = 0; i < 30; ++i) {
    auto image = platform::PixelBuffer::create(platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 1920, 1080);
    const std::uint8_t* at = bytes.data() + i * frameBytes;
    for (int row = 0; row < 1080; ++row)
      std::copy_n(at + row * 1920, 1920, image->baseAddressOfPlane(0) + row * image->bytesPerRowOfPlane(0));
    for (int row = 0; row < 540; ++row)
      std::copy_n(at + 1920 * 1080 + row * 1920, 1920, image->baseAddressOfPlane(1) + row * image->bytesPerRowOfPlane(1));
    frames.push_back(std::move(image));
  }
  double ours = 0, tools = 0;
  for (auto _ : state) {
    const auto toolsStart = Clock::now();
    run(kFfmpeg + "-f rawvideo -pix_fmt nv12 -s 1920x1080 -r 30 -stream_loop 9 -i '" + raw.string() +
        "' -c:v libx265 -crf 24 -x265-params log-level=error:bframes=0 -f null -");
    tools += seconds(Clock::now() - toolsStart);
    const auto start = Clock::now();
    const auto encoder = tamrin::HEVCEncoder::make(
        1920, 1080, 30, 1, tamrin::TranscodeToCFRRemux::value(tamrin::TranscodeToCFRRemux::Quality::balanced));
    bool ok = encoder != nullptr;
    for (int slot = 0; ok && slot < 300; ++slot) ok = encoder->encode(frames[static_cast<std::size_t>(slot) % 30], slot);
    const auto samples = ok ? encoder->finish() : std::nullopt;
    const auto took = Clock::now() - start;
    if (!samples || samples->size() != 300) {
      state.SkipWithError("the frames did not encode");
      return;
    }
    state.SetIterationTime(seconds(took));
    ours += seconds(took);
  }
  state.counters["ffmpeg_s"] = tools / static_cast<double>(state.iterations());
  state.counters["vs_ffmpeg"] = ours / tools;
}
BENCHMARK(BM_HEVCEncode)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TranscodeToCFR(benchmark::State& state) {
  const char* secondsText = std::getenv("TAMRIN_BENCH_TRANSCODE_SECONDS");  // a shorter source to try things
  const std::string length = secondsText ? secondsText : "60";
  const fs::path file = folder().path / ("vfr-1080p-" + length + "s.mkv");
  if (!fs::exists(file))
    run(kFfmpeg + "-f lavfi -i testsrc2=size=1920x1080:rate=60 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                  "-t " + length + " -vf \"select='lt(mod(n\\,4)\\,2)'\" -vsync vfr -map 0:v -map 1:a -c:v libx264 "
                  "-preset veryfast -bf 2 -g 60 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k '" + file.string() + "'");
  const std::string ffmpegSide = kFfmpeg + "-i '" + file.string() +
                                 "' -map 0:v -map 0:a -vf fps=30 -c:v libx265 -preset fast -crf 24 "
                                 "-x265-params log-level=error:bframes=0:frame-threads=2:rc-lookahead=8 ";
  const fs::path out = folder().path / "ffmpeg.mp4";
  // The machine is shared: the sides take turns, three rounds, and each side's best wall time
  // counts; processor time (all threads) is summed, as load hardly changes it.
  constexpr int rounds = 3;
  double ours = 1e300, tools = 1e300, toolsCopy = 1e300;
  double oursCPU = 0, toolsCPU = 0;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      double cpu = cpuSeconds(RUSAGE_CHILDREN);
      auto start = Clock::now();
      run(ffmpegSide + "-c:a aac -b:a 128k '" + out.string() + "'");
      tools = std::min(tools, seconds(Clock::now() - start));
      toolsCPU += cpuSeconds(RUSAGE_CHILDREN) - cpu;
      start = Clock::now();
      run(ffmpegSide + "-c:a copy '" + out.string() + "'");
      toolsCopy = std::min(toolsCopy, seconds(Clock::now() - start));
      cpu = cpuSeconds(RUSAGE_SELF);
      start = Clock::now();
      const auto movie = tamrin::TranscodeToCFRRemux::remux(readAll(file), tamrin::TranscodeToCFRRemux::Quality::balanced);
      const double took = seconds(Clock::now() - start);
      oursCPU += cpuSeconds(RUSAGE_SELF) - cpu;
      if (!movie) {
        state.SkipWithError("the source did not transcode");
        return;
      }
      benchmark::DoNotOptimize(movie->data());
      ours = std::min(ours, took);
    }
    state.SetIterationTime(ours);
  }
  state.counters["ffmpeg_s"] = tools;
  state.counters["vs_ffmpeg"] = ours / tools;
  state.counters["vs_ffmpeg_audio_copy"] = ours / toolsCopy;
  state.counters["cpu_vs_ffmpeg"] = oursCPU / toolsCPU;
}
BENCHMARK(BM_TranscodeToCFR)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
