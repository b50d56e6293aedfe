// The per-clip colour chain on a 1080×1920 portrait frame against a plain copy of the same float
// frame in the same run: the input LUT, the look laid at 80 %, the grade with its HSL mixer and
// tone curve, rendered once through the SDR context; and one 33-point LUT on its own.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "Engine/Color/Adjustments.h"
#include "Engine/Color/InputTransform.h"
#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/LUTLibrary.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Engine/Color/VideoRenderContext.h"
#include "Platform/Image/Filter.h"
#include "Platform/Media/PixelBuffer.h"

using namespace tamrin;
using platform::Image;

namespace {

constexpr int kWidth = 1080, kHeight = 1920;

const std::vector<float>& frame() {
  static const std::vector<float> pixels = [] {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<float> v(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < v.size(); i += 4) v[i] = u(rng), v[i + 1] = u(rng), v[i + 2] = u(rng), v[i + 3] = 1;
    return v;
  }();
  return pixels;
}

Image source() { return Image::fromRGBA(kWidth, kHeight, frame(), std::nullopt); }

// The built-in look that stands in for a camera LUT (both are 33-point cubes).
std::filesystem::path cubeFile() { return *LUTLibrary::bundledURL("11-Rec709Filmic.cube"); }

void render(benchmark::State& state, const Image& image) {
  auto out = platform::PixelBuffer::create(platform::kCVPixelFormatType_128RGBAFloat, kWidth, kHeight);
  for (auto _ : state) {
    VideoRenderContext::context().render(image, *out, platform::CGRectMake(0, 0, kWidth, kHeight), std::nullopt);
    benchmark::ClobberMemory();
  }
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

void BM_PerClipChain(benchmark::State& state) {
  const Image input = source();
  const auto extent = input.extent();
  // Input transform: the clip's camera LUT.
  Image image = InputTransform::apply(input, InputColorSpace::logWithInputLUT(cubeFile().string()),
                                      VideoRenderContext::rec709(), DeliveryTarget::sdrRec709);
  // Look at 80 %.
  const auto look = VideoCubeLUT::load(*LUTLibrary::bundledURL("02-TealOrange.cube"));
  auto mix = platform::Filter::make("CIDissolveTransition");
  mix->setValue(platform::kCIInputImageKey, image);
  mix->setValue(platform::kCIInputTargetImageKey, *look.apply(image, VideoRenderContext::rec709()));
  mix->setValue(platform::kCIInputTimeKey, 0.8);
  image = mix->outputImage()->cropped(extent);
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
BENCHMARK(BM_PerClipChain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
