// Short H.264 + AAC stereo clips for the composition benchmarks, made by the ffmpeg command in a
// temporary folder that goes with the object.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamrin::bench {

struct BenchClips {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> files;

  // `count` clips of 2 s at `size` (ffmpeg's WxH), each with its own sine tone, encoded with the
  // given libx264 options.
  BenchClips(int count, const std::string& size, const std::string& x264Options) {
    char pattern[] = "/tmp/tamrin-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    folder = pattern;
    for (int k = 0; k < count; ++k) {
      files.push_back(folder / ("clip-" + std::to_string(k) + ".mp4"));
      const std::string command =
          "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 "
          "-f lavfi -i sine=frequency=" + std::to_string(220 + 40 * k) + ":sample_rate=48000 -t 2 "
          "-c:v libx264 " + x264Options + " -pix_fmt yuv420p -c:a aac -ac 2 '" + files.back().string() + "'";
      if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the clips");
    }
  }
  ~BenchClips() { std::filesystem::remove_all(folder); }
  BenchClips(const BenchClips&) = delete;
  BenchClips& operator=(const BenchClips&) = delete;
};

}  // namespace tamrin::bench
