// Demuxing a 1 GiB Matroska file held in memory, against one memcpy of the same bytes, and read
// piece by piece as from disk. The file is
// built here, in memory only: H.264-sized video frames and Xiph-laced audio blocks in clusters of
// one second, repeated to the size. The figure that matters is the counter "ratio_to_memcpy".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "Engine/Remux/MatroskaDemuxer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kFileBytes = std::size_t{1} << 30;

void putID(Bytes& out, std::uint32_t id) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    if ((id >> shift) != 0 || shift == 0) out.push_back(static_cast<std::uint8_t>(id >> shift));
  }
}
void putSize8(Bytes& out, std::uint64_t size) {  // always the 8-byte form, so it can be written late
  out.push_back(0x01);
  for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
}
void putElement(Bytes& out, std::uint32_t id, const Bytes& body) {
  putID(out, id);
  putSize8(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}
Bytes uintBody(std::uint64_t v) {
  Bytes b;
  for (int shift = 56; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  return b;
}

Bytes header() {
  Bytes out;
  Bytes ebml;
  putElement(ebml, tamrin::MKV::docType, Bytes{'m', 'a', 't', 'r', 'o', 's', 'k', 'a'});
  putElement(out, tamrin::MKV::ebml, ebml);
  putID(out, tamrin::MKV::segment);
  out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  Bytes info;
  putElement(info, tamrin::MKV::timecodeScale, uintBody(1000000));
  putElement(out, tamrin::MKV::info, info);
  Bytes tracks;
  for (std::uint64_t number : {1, 2}) {
    Bytes entry;
    putElement(entry, tamrin::MKV::trackNumber, uintBody(number));
    putElement(entry, tamrin::MKV::trackType, uintBody(number));
    const std::string codec = number == 1 ? "V_MPEG4/ISO/AVC" : "A_VORBIS";
    putElement(entry, tamrin::MKV::codecID, Bytes(codec.begin(), codec.end()));
    putElement(entry, tamrin::MKV::codecPrivate, Bytes(64, 0x5A));
    putElement(tracks, tamrin::MKV::trackEntry, entry);
  }
  putElement(out, tamrin::MKV::tracks, tracks);
  return out;
}

// One second: 25 video frames of 8–120 KB (a keyframe first) and 50 audio blocks of 8 laced frames.
void appendCluster(Bytes& out, std::int64_t timecode, std::mt19937& random) {
  Bytes body;
  putElement(body, tamrin::MKV::clusterTimecode, uintBody(static_cast<std::uint64_t>(timecode)));
  std::uniform_int_distribution<int> videoSize(8000, 120000);
  std::uniform_int_distribution<int> audioSize(150, 254);
  for (int i = 0; i < 50; ++i) {
    if (i % 2 == 0) {
      Bytes block{0x81, 0, static_cast<std::uint8_t>(i * 20), static_cast<std::uint8_t>(i == 0 ? 0x80 : 0x00)};
      block.resize(block.size() + static_cast<std::size_t>(videoSize(random)), static_cast<std::uint8_t>(i));
      putElement(body, tamrin::MKV::simpleBlock, block);
    }
    Bytes laced{0x82, 0, static_cast<std::uint8_t>(i * 20), 0x82, 7};
    int total = 0;
    for (int f = 0; f < 7; ++f) {
      const int size = audioSize(random);
      laced.push_back(static_cast<std::uint8_t>(size));
      total += size;
    }
    laced.resize(laced.size() + static_cast<std::size_t>(total + audioSize(random)), 0x33);
    putElement(body, tamrin::MKV::simpleBlock, laced);
  }
  putElement(out, tamrin::MKV::cluster, body);
}

const Bytes& bigFile() {
  static const Bytes file = [] {
    std::mt19937 random(17);
    std::vector<Bytes> clusters(16);
    for (std::size_t i = 0; i < clusters.size(); ++i) appendCluster(clusters[i], 0, random);
    Bytes out = header();
    out.reserve(kFileBytes + (4u << 20));
    for (std::int64_t second = 0; out.size() < kFileBytes; ++second) {
      const Bytes& cluster = clusters[static_cast<std::size_t>(second) % clusters.size()];
      const std::size_t at = out.size();
      out.insert(out.end(), cluster.begin(), cluster.end());
      // Rewrite the cluster's Timecode (4-byte ID, 8-byte size, then ID E7 and its 8-byte size).
      const std::uint64_t tc = static_cast<std::uint64_t>(second) * 1000;
      for (int b = 0; b < 8; ++b) out[at + 12 + 9 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(tc >> (56 - 8 * b));
    }
    return out;
  }();
  return file;
}

double secondsOf(auto&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MatroskaDemux1GiB(benchmark::State& state) {
  const Bytes& file = bigFile();
  Bytes copy(file.size());
  std::memcpy(copy.data(), file.data(), file.size());  // touch every page of the destination once
  double ratioSum = 0;
  std::size_t packets = 0;
  for (auto _ : state) {
    const double memcpySeconds = secondsOf([&] {
      std::memcpy(copy.data(), file.data(), file.size());
      benchmark::ClobberMemory();
    });
    std::size_t bytes = 0;
    packets = 0;
    const double demuxSeconds = secondsOf([&] {
      tamrin::MatroskaDemuxer::demux(file, [&](tamrin::MatroskaPacket&& packet) {
        bytes += packet.data.size();
        ++packets;
        benchmark::DoNotOptimize(packet.data.data());
      });
    });
    benchmark::DoNotOptimize(bytes);
    state.SetIterationTime(demuxSeconds);
    ratioSum += demuxSeconds / memcpySeconds;
  }
  state.counters["ratio_to_memcpy"] = ratioSum / static_cast<double>(state.iterations());
  state.counters["packets"] = static_cast<double>(packets);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_MatroskaDemux1GiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The same file with every packet kept (demuxAll): a second gigabyte is allocated and written.
void BM_MatroskaDemuxAll1GiB(benchmark::State& state) {
  const Bytes& file = bigFile();
  double ratioSum = 0;
  double freshRatioSum = 0;
  for (auto _ : state) {
    double memcpySeconds = 0;
    {
      Bytes copy(file.size());
      std::memcpy(copy.data(), file.data(), file.size());
      memcpySeconds = secondsOf([&] {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::ClobberMemory();
      });
    }
    // The fair comparison for kept packets: one memcpy into memory never touched before.
    double freshSeconds = 0;
    {
      std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[file.size()]);
      freshSeconds = secondsOf([&] {
        std::memcpy(fresh.get(), file.data(), file.size());
        benchmark::ClobberMemory();
      });
    }
    tamrin::MatroskaDemuxer::DemuxResult result;
    const double demuxSeconds = secondsOf([&] { result = tamrin::MatroskaDemuxer::demuxAll(file); });
    benchmark::DoNotOptimize(result.packets.data());
    state.SetIterationTime(demuxSeconds);
    ratioSum += demuxSeconds / memcpySeconds;
    freshRatioSum += demuxSeconds / freshSeconds;
  }
  state.counters["ratio_to_memcpy"] = ratioSum / static_cast<double>(state.iterations());
  state.counters["ratio_to_fresh_memcpy"] = freshRatioSum / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_MatroskaDemuxAll1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same file read as from disk (demuxPlaced): headers only, a few kilobytes at a time. The
// counter "bytes_read" is how much of the gigabyte the layout needs.
void BM_MatroskaDemuxPlaced1GiB(benchmark::State& state) {
  const Bytes& file = bigFile();
  std::uint64_t read = 0;
  std::size_t frames = 0;
  for (auto _ : state) {
    read = 0;
    frames = 0;
    tamrin::MatroskaDemuxer::demuxPlaced(
        file.size(),
        [&](std::uint64_t offset, std::span<std::uint8_t> into) {
          std::memcpy(into.data(), file.data() + offset, into.size());
          read += into.size();
        },
        [&](tamrin::MatroskaPacket&& packet, std::uint64_t offset, std::uint64_t) {
          ++frames;
          benchmark::DoNotOptimize(offset + packet.trackNumber);
        });
  }
  state.counters["bytes_read"] = static_cast<double>(read);
  state.counters["packets"] = static_cast<double>(frames);
}
BENCHMARK(BM_MatroskaDemuxPlaced1GiB)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
