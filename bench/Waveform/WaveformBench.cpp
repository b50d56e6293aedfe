// The 600-bucket envelope of a 10-minute 48 kHz stereo AAC file, against the ffmpeg command
// decoding the same file to raw float in the same run. The "vs_ffmpeg" counter is our time over
// ffmpeg's (target: at most 1.3).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Engine/Waveform/AudioWaveform.h"
#include "Platform/Concurrency/Task.h"

namespace {

using Clock = std::chrono::steady_clock;

// Owns the temporary folder: the constructor makes it and encodes the music into it, the
// destructor deletes it with its contents.
struct Music {
  std::filesystem::path folder;
  std::filesystem::path file;
  Music() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/tamrin-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    folder = pattern;
    file = folder / "ten-minutes.m4a";
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi "
        "-i 'sine=frequency=220:sample_rate=48000:duration=600' -f lavfi "
        "-i 'anoisesrc=sample_rate=48000:duration=600:amplitude=0.2' "
        "-filter_complex '[0][1]amerge=inputs=2' -ac 2 -c:a aac -b:a 160k '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the music file");
  }
  ~Music() { std::filesystem::remove_all(folder); }
};

// Encodes the file on the first call only; later calls share it until the program exits.
const Music& music() {
  static const Music instance;
  return instance;
}

double ourSeconds() {
  const auto start = Clock::now();
  // 600 buckets over 600 s is about one second of sound each.
  const auto envelope = platform::syncWait(tamrin::AudioWaveform::extract(music().file, 600));
  if (envelope.peaks.size() != 600) throw std::runtime_error("wrong bucket count");
  benchmark::DoNotOptimize(envelope.peaks.data());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ffmpegSeconds() {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i '" + music().file.string() +
                              "' -vn -c:a pcm_f32le -f f32le -y /dev/null";
  // The span includes starting the shell and ffmpeg. Output goes to /dev/null, so no disk write is
  // timed.
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_EnvelopeOfTenMinuteAac(benchmark::State& state) {
  // Makes the file now; otherwise the first call of `ourSeconds` would count the encoding as
  // extraction.
  music();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double seconds = ourSeconds();
    ours += seconds;
    // Running both in every pass lets a change in machine load touch both totals.
    theirs += ffmpegSeconds();
    state.SetIterationTime(seconds);
  }
  state.counters["vs_ffmpeg"] = ours / theirs;
}

// Manual time makes the printed figure our extraction alone; ffmpeg's time shows only in the
// counter.
BENCHMARK(BM_EnvelopeOfTenMinuteAac)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
