// The per-clip colour chain on a 1080×1920 portrait frame against a plain copy of the same float
// frame in the same run: the input LUT, the look at full amount, the grade with its HSL mixer and
// tone curve, rendered once through the SDR context; and one 33-point LUT on its own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <time.h>
#include <vector>

#include "Engine/Color/Adjustments.h"
#include "Engine/Color/InputTransform.h"
#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/LUTLibrary.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Engine/Color/VideoRenderContext.h"
#include "Platform/Image/Filter.h"
#include "Platform/Image/VectorRows.h"
#include "Platform/Media/PixelBuffer.h"

using namespace tamrin;
using platform::Image;

namespace {

constexpr int kWidth = 1080, kHeight = 1920;

// A picture as video has them: smooth shapes and gradients with a little sensor noise, so that
// neighbouring pixels fall into neighbouring cells of a lookup table (uniform noise over the
// whole cube would measure cache misses instead).
const std::vector<float>& frame() {
  static const std::vector<float> pixels = [] {
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 0.01f);
    std::vector<float> v(std::size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const float u = float(x) / kWidth, w = float(y) / kHeight;
        float* p = &v[(std::size_t(y) * kWidth + x) * 4];
        p[0] = std::clamp(0.5f + 0.45f * std::sin(6.0f * u + 2.0f * w) + noise(rng), 0.0f, 1.0f);
        p[1] = std::clamp(0.5f + 0.4f * std::cos(4.0f * w - 3.0f * u) + noise(rng), 0.0f, 1.0f);
        p[2] = std::clamp(0.45f + 0.4f * std::sin(9.0f * u * w + 1.0f) + noise(rng), 0.0f, 1.0f);
        p[3] = 1;
      }
    }
    return v;
  }();
  return pixels;
}

Image source() { return Image::fromRGBA(kWidth, kHeight, frame(), std::nullopt); }

// The built-in look that stands in for a camera LUT (both are 33-point cubes).
std::filesystem::path cubeFile() { return *LUTLibrary::bundledURL("11-Rec709Filmic.cube"); }

// Milliseconds of one plain copy of the float frame, the fastest of a few.
double copyMilliseconds() {
  const auto& src = frame();
  std::vector<float> dst(src.size());
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(float));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Milliseconds of processor time used by every thread of the process so far.
double processCPUMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Renders the frame through the SDR context; "xCopy" is the time per frame over a plain copy
// measured in the same run, before and after. "cpuMs" is the processor time per frame over all
// workers, which on a busy machine says more about the kernels than the wall clock does.
void render(benchmark::State& state, const Image& image) {
  auto out = platform::PixelBuffer::create(platform::kCVPixelFormatType_128RGBAFloat, kWidth, kHeight);
  const double copyBefore = copyMilliseconds();
  const double cpuStart = processCPUMilliseconds();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    VideoRenderContext::context().render(image, *out, platform::CGRectMake(0, 0, kWidth, kHeight), std::nullopt);
    benchmark::ClobberMemory();
  }
  const double perFrame =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
  state.counters["cpuMs"] = (processCPUMilliseconds() - cpuStart) / double(state.iterations());
  state.counters["xCopy"] = perFrame / (0.5 * (copyBefore + copyMilliseconds()));
}

void BM_PlainFloatFrameCopy(benchmark::State& state) {
  const auto& src = frame();
  std::vector<float> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(float));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainFloatFrameCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CubeLUT33(benchmark::State& state) {
  const auto lut = VideoCubeLUT::load(cubeFile());
  render(state, *lut.apply(source(), VideoRenderContext::rec709()));
}
BENCHMARK(BM_CubeLUT33)->Unit(benchmark::kMillisecond)->UseRealTime();

void perClipChain(benchmark::State& state) {
  const Image input = source();
  const auto extent = input.extent();
  // Input transform: the clip's camera LUT.
  Image image = InputTransform::apply(input, InputColorSpace::logWithInputLUT(cubeFile().string()),
                                      VideoRenderContext::rec709(), DeliveryTarget::sdrRec709);
  // The look at full amount, as the gallery lays it.
  const auto look = VideoCubeLUT::load(*LUTLibrary::bundledURL("02-TealOrange.cube"));
  image = look.apply(image, VideoRenderContext::rec709())->cropped(extent);
  // Grade with mixer and curve.
  GlobalAdjustments grade;
  grade.exposureEV = 0.3;
  grade.contrast = 0.1;
  grade.saturation = 0.2;
  grade.vibrance = 0.3;
  grade.temperature = 0.2;
  HSLAdjustments mixer;
  mixer.set(HSLAdjustments::Band::orange, {0.3, 0.2, 0.1});
  mixer.set(HSLAdjustments::Band::blue, {-0.4, 0.3, -0.2});
  mixer.set(HSLAdjustments::Band::green, {0, -0.5, 0});
  grade.setHSL(mixer);
  grade.setToneCurve(ToneCurve{{{0, 0.02}, {0.25, 0.2}, {0.75, 0.82}, {1, 0.97}}});
  render(state, Adjustments::apply(grade, image));
}

void BM_PerClipChain(benchmark::State& state) { perClipChain(state); }
BENCHMARK(BM_PerClipChain)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two renders with the kernels' plain loops, as on a processor without AVX2.
template <void (*Bench)(benchmark::State&)>
void plainLoops(benchmark::State& state) {
  const bool was = platform::vectorRows::enabled();
  platform::vectorRows::setEnabled(false);
  Bench(state);
  platform::vectorRows::setEnabled(was);
}
void BM_CubeLUT33PlainLoops(benchmark::State& state) { plainLoops<BM_CubeLUT33>(state); }
void BM_PerClipChainPlainLoops(benchmark::State& state) { plainLoops<perClipChain>(state); }
BENCHMARK(BM_CubeLUT33PlainLoops)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PerClipChainPlainLoops)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace


// The chain stage by stage, each over the bare source, to see where its time goes.
namespace {
void BM_SourceOnly(benchmark::State& state) { render(state, source()); }
BENCHMARK(BM_SourceOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
}

namespace {
template <class Edit>
void stageBench(benchmark::State& state, Edit edit) {
  GlobalAdjustments g;
  edit(g);
  render(state, Adjustments::apply(g, source()));
}
void BM_StageExposure(benchmark::State& s) { stageBench(s, [](auto& g) { g.exposureEV = 0.3; }); }
void BM_StageContrast(benchmark::State& s) { stageBench(s, [](auto& g) { g.contrast = 0.1; g.saturation = 0.2; }); }
void BM_StageVibrance(benchmark::State& s) { stageBench(s, [](auto& g) { g.vibrance = 0.3; }); }
void BM_StageTemperature(benchmark::State& s) { stageBench(s, [](auto& g) { g.temperature = 0.2; }); }
void BM_StageHSL(benchmark::State& s) {
  stageBench(s, [](auto& g) {
    HSLAdjustments m;
    m.set(HSLAdjustments::Band::orange, {0.3, 0.2, 0.1});
    m.set(HSLAdjustments::Band::blue, {-0.4, 0.3, -0.2});
    g.setHSL(m);
  });
}
void BM_StageCurve(benchmark::State& s) {
  stageBench(s, [](auto& g) { g.setToneCurve(ToneCurve{{{0, 0.02}, {0.25, 0.2}, {0.75, 0.82}, {1, 0.97}}}); });
}
BENCHMARK(BM_StageExposure)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageContrast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageVibrance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageTemperature)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageHSL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageCurve)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK_MAIN();
