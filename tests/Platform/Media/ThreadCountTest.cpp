// Thread counts follow the CPUs the process may use, not the machine's cores: a process pinned
// to two CPUs sizes the worker pool and the codecs' threads to two.

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Platform/Concurrency/CpuAllowance.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/FFmpegVideoEncoder.h"

namespace platform {
namespace {

VideoOutputSettings settingsFor(const char* codec, std::optional<std::string> profile) {
  VideoOutputSettings s;
  s.codec = codec;
  s.width = 64;
  s.height = 64;
  s.compressionProperties = VideoCompressionProperties{};
  s.compressionProperties->profileLevel = std::move(profile);
  return s;
}

// Runs in a fresh process (the count is taken once per process): pins it to the first two CPUs
// it may use and exits 0 when every count is two, else names the first that is not.
void pinToTwoCpusAndCheckEveryCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) std::_Exit(3);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  if (sched_setaffinity(0, sizeof two, &two) != 0) std::_Exit(3);

  const auto check = [](const char* what, long long count) {
    if (count == 2) return;
    std::fprintf(stderr, "%s: %lld\n", what, count);
    std::_Exit(1);
  };
  check("allowed CPUs", static_cast<long long>(allowedCpuCount()));
  check("worker pool", static_cast<long long>(WorkerPool::defaultThreadCount()));
  {
    WorkerPool pool;
    check("a new pool's threads", static_cast<long long>(pool.threadCount()));
  }
  check("shared pool", static_cast<long long>(WorkerPool::shared().threadCount()));

  for (const auto& settings : {settingsFor(AVVideoCodecTypeH264, AVVideoProfileLevelH264HighAutoLevel),
                               settingsFor(AVVideoCodecTypeHEVC, kVTProfileLevel_HEVC_Main_AutoLevel),
                               settingsFor(AVVideoCodecTypeAppleProRes422, std::nullopt)}) {
    const VideoEncoderConfig config = videoEncoderConfig(settings, ColorTags{});
    check(("encoder threads of " + config.encoder).c_str(), config.threads);
    FFmpegVideoEncoder encoder(config);
    if (config.encoder != "libx265")  // x265 takes its thread pool's size as a parameter
      check(("opened encoder threads of " + config.encoder).c_str(), encoder.context()->thread_count);
  }

  AVCodecParameters* parameters = avcodec_parameters_alloc();
  parameters->codec_type = AVMEDIA_TYPE_VIDEO;
  parameters->codec_id = AV_CODEC_ID_H264;
  parameters->width = 64;
  parameters->height = 64;
  const CodecContextPtr decoder = openDecoder(parameters, AVRational{1, 600});
  avcodec_parameters_free(&parameters);
  check("decoder threads", decoder->thread_count);
  std::_Exit(0);
}

TEST(ThreadCountDeathTest, APinnedProcessSizesThePoolTheEncodersAndTheDecoderToItsCpus) {
  if (measureAllowedCpuCount() < 2) GTEST_SKIP() << "this process may use a single CPU";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(pinToTwoCpusAndCheckEveryCount(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
