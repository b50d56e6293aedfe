// The transcode's AAC re-encode against the ffmpeg command doing the same work, in the same run.
// BM_AACReencode: the 60 s AAC-LC stereo 44.1 kHz track of a Matroska file planned, decoded and
// encoded again at the product bit rate (128 kbit/s), against `ffmpeg -c:a aac -b:a 128k -f null`
// of it; counter "vs_ffmpeg" is our time over ffmpeg's. The audio share of the transcode's budget
// of 1.2 × ffmpeg.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Remux/CoreAudioAACDecodeRoute.h"
#include "Engine/Remux/CoreAudioAACDecoder.h"
#include "Engine/Remux/CoreAudioAACEncoder.h"
#include "Engine/Remux/MatroskaDemuxer.h"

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
    char pattern[] = "/tmp/tamrin-bench-aac-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    path = pattern;
  }
  ~Folder() { fs::remove_all(path); }
};

void BM_AACReencode(benchmark::State& state) {
  const Folder folder;
  const fs::path file = folder.path / "aac-60s.mkv";
  run(kFfmpeg + "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=60\" -f lavfi -i "
                "\"anoisesrc=color=pink:sample_rate=44100:duration=60:amplitude=0.2\" -filter_complex amerge -ac 2 "
                "-c:a aac -b:a 192k '" + file.string() + "'");
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto demuxed = tamrin::MatroskaDemuxer::demuxAll(bytes);
  const auto& track = *demuxed.file.firstAudioTrack();
  std::vector<tamrin::CoreAudioAACPacket> packets;
  for (const auto& p : demuxed.packets)
    if (p.trackNumber == track.number) packets.push_back({p.data});

  double ours = 0, tools = 0;
  for (auto _ : state) {
    const auto toolsStart = Clock::now();
    run(kFfmpeg + "-i '" + file.string() + "' -map 0:a -c:a aac -b:a 128k -f null -");
    tools += seconds(Clock::now() - toolsStart);

    const auto start = Clock::now();
    const auto plan = tamrin::CoreAudioAACDecodeRoute::plan(track, demuxed.packets);
    tamrin::CoreAudioAACEncoder encoder(plan.output.sampleRateCandidate, plan.output.channels,
                                        plan.sourcePresentationFramesCandidate);
    tamrin::CoreAudioAACDecoder decoder(plan);
    decoder.decode(packets, [&](std::span<const float> pcm) { return encoder.append(pcm); });
    const auto encoded = encoder.finish();
    const auto took = Clock::now() - start;
    benchmark::DoNotOptimize(encoded.samples.data());
    state.SetIterationTime(seconds(took));
    ours += seconds(took);
  }
  state.counters["ffmpeg_s"] = tools / static_cast<double>(state.iterations());
  state.counters["vs_ffmpeg"] = ours / tools;
}
BENCHMARK(BM_AACReencode)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
