// Frame-rate costs of the image layer on a 1080×1920 portrait frame, each next to the baseline
// it is judged against in the same run: the fused colour chain against a plain copy of the
// float frame, our Gaussian blur against OpenCV's, and a three-layer composite per frame; and the
// HDR transfer curves of one frame (decode into the linear working space and encode back) on one
// thread, the vector form against the plain one; and a landscape clip filled into the frame, its
// enlargement sampled bilinearly against sharp.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Filter.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/RenderContext.h"
#include "Platform/Image/VectorRows.h"
#include "Platform/Media/PixelBuffer.h"

using namespace platform;

namespace {

constexpr int kWidth = 1080, kHeight = 1920;

std::vector<float> noiseFrame(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<float> v(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < v.size(); i += 4) v[i] = u(rng), v[i + 1] = u(rng), v[i + 2] = u(rng), v[i + 3] = 1;
    return v;
}

const std::vector<float>& frame()
{
    static const std::vector<float> f = noiseFrame(kWidth, kHeight, 1);
    return f;
}

std::shared_ptr<PixelBuffer> output()
{
    return PixelBuffer::create(kCVPixelFormatType_128RGBAFloat, kWidth, kHeight);
}

Image apply(const char* name, Image input, std::initializer_list<std::pair<const char*, FilterValue>> values)
{
    auto f = Filter::make(name);
    f->setValue(kCIInputImageKey, input);
    for (const auto& [k, v] : values) f->setValue(k, v);
    return f->outputImage()->cropped(input.extent());
}

void BM_PlainFloatFrameCopy(benchmark::State& state)
{
    const auto& src = frame();
    std::vector<float> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(float));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * sizeof(float)));
}
BENCHMARK(BM_PlainFloatFrameCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FusedColourChain(benchmark::State& state)
{
    const RenderContext context(RenderContext::Options{ColorSpace::rec709()});
    const Image source = Image::fromRGBA(kWidth, kHeight, frame(), std::nullopt);
    Image img = apply("CIExposureAdjust", source, {{kCIInputEVKey, 0.3}});
    img = apply("CIColorControls", img, {{kCIInputContrastKey, 1.1}, {kCIInputSaturationKey, 1.2}, {kCIInputBrightnessKey, 0.0}});
    img = apply("CIVibrance", img, {{kCIInputAmountKey, 0.4}});
    img = apply("CITemperatureAndTint", img,
                {{"inputNeutral", FilterVector{6500, 0}}, {"inputTargetNeutral", FilterVector{5500, -10}}});
    auto out = output();
    for (auto _ : state) {
        context.render(img, *out, CGRectMake(0, 0, kWidth, kHeight), ColorSpace::rec709());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FusedColourChain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussianBlurRadius40(benchmark::State& state)
{
    const RenderContext context;
    const Image source = Image::fromRGBA(kWidth, kHeight, frame(), std::nullopt);
    const Image img = apply("CIGaussianBlur", source, {{kCIInputRadiusKey, 40.0}});
    auto out = output();
    for (auto _ : state) {
        context.render(img, *out, CGRectMake(0, 0, kWidth, kHeight), std::nullopt);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GaussianBlurRadius40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVGaussianBlurSigma40(benchmark::State& state)
{
    cv::Mat src(kHeight, kWidth, CV_32FC4, const_cast<float*>(frame().data()));
    cv::Mat dst(kHeight, kWidth, CV_32FC4);
    for (auto _ : state) {
        cv::GaussianBlur(src, dst, cv::Size(0, 0), 40.0, 40.0, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_OpenCVGaussianBlurSigma40)->Unit(benchmark::kMillisecond)->UseRealTime();

// BGRA video frames drawn into the compositor's 16-bit output buffer ('l64r'), as the frame
// compositor renders them.
std::shared_ptr<PixelBuffer> videoFrame(int w, int h, unsigned seed)
{
    auto buffer = PixelBuffer::create(kCVPixelFormatType_32BGRA, w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < w; ++x) {
            row[x * 4] = std::uint8_t(rng()), row[x * 4 + 1] = std::uint8_t(rng()), row[x * 4 + 2] = std::uint8_t(rng());
            row[x * 4 + 3] = 255;
        }
    }
    return buffer;
}

void BM_ThreeTransformedLayersComposited(benchmark::State& state)
{
    const RenderContext context(RenderContext::Options{ColorSpace::rec709()});
    const Image base = Image::fromPixelBuffer(videoFrame(kWidth, kHeight, 1), ColorSpace::rec709());
    const Image layer = Image::fromPixelBuffer(videoFrame(1920, 1080, 2), ColorSpace::rec709());
    // A landscape clip fitted into the frame, a scaled and turned picture-in-picture, and a
    // small rotated sticker: each placed with a general affine transform.
    const auto fit = CGAffineTransform::makeScale(0.5625, 0.5625).concatenating(CGAffineTransform::makeTranslation(0, 657));
    const auto pip = CGAffineTransform::makeScale(0.4, 0.4)
                         .concatenating(CGAffineTransform::makeRotation(0.2))
                         .concatenating(CGAffineTransform::makeTranslation(400, 1200));
    const auto sticker = CGAffineTransform::makeScale(0.2, 0.2)
                             .concatenating(CGAffineTransform::makeRotation(-0.5))
                             .concatenating(CGAffineTransform::makeTranslation(200, 300));
    const CGRect rect = CGRectMake(0, 0, kWidth, kHeight);
    const Image composed = layer.transformed(sticker)
                               .composited(layer.transformed(pip).composited(layer.transformed(fit).composited(base)))
                               .cropped(rect);
    auto out = PixelBuffer::create(kCVPixelFormatType_64RGBALE, kWidth, kHeight);
    for (auto _ : state) {
        context.render(composed, *out, rect, ColorSpace::rec709());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThreeTransformedLayersComposited)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1080p landscape clip, 8-bit 4:2:0 as export decodes it, filled into the portrait frame
// (enlarged 1.78 times): arg 0 bilinear taps, 1 sharp ones; arg 1 turned by 3° about the middle.
void BM_LandscapeFilledIntoPortrait(benchmark::State& state)
{
    const RenderContext context(RenderContext::Options{ColorSpace::rec709()});
    auto clip = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 1920, 1080);
    std::mt19937 rng(3);
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < (plane ? 540 : 1080); ++y)
            for (int x = 0; x < 1920; ++x)
                clip->baseAddressOfPlane(plane)[std::size_t(y) * clip->bytesPerRowOfPlane(plane) + x] = std::uint8_t(16 + rng() % 220);
    const double k = double(kHeight) / 1080;
    const double turn = state.range(1) ? 3 * M_PI / 180 : 0;
    const auto fill = CGAffineTransform{k, 0, 0, k, (kWidth - 1920 * k) / 2, 0}.concatenating(
        turn ? CGAffineTransform::makeTranslation(-kWidth / 2.0, -kHeight / 2.0)
                   .concatenating(CGAffineTransform::makeRotation(turn))
                   .concatenating(CGAffineTransform::makeTranslation(kWidth / 2.0, kHeight / 2.0))
             : CGAffineTransformIdentity);
    const CGRect rect = CGRectMake(0, 0, kWidth, kHeight);
    const auto sampling = state.range(0) ? Image::Sampling::sharp : Image::Sampling::bilinear;
    const Image composed = Image::fromPixelBuffer(clip, ColorSpace::rec709()).transformed(fill, sampling).cropped(rect);
    auto out = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, kWidth, kHeight);
    for (auto _ : state) {
        context.render(composed, *out, rect, ColorSpace::rec709());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LandscapeFilledIntoPortrait)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// One frame's HDR curves both ways: arg 0 PQ, 1 HLG; arg 1 the vector form on.
void BM_HDRTransferRoundTrip(benchmark::State& state)
{
    const ColorSpace encoded = state.range(0) == 0 ? ColorSpace::rec2100PQ() : ColorSpace::rec2100HLG();
    const ColorConversion in(encoded, ColorSpace::linearRec2020()), out(ColorSpace::linearRec2020(), encoded);
    vectorRows::setEnabled(state.range(1) != 0);
    std::vector<float> px = frame();
    for (auto _ : state) {
        for (int row = 0; row < kHeight; ++row) {
            float* p = px.data() + std::size_t(row) * kWidth * 4;
            in.apply(p, kWidth);
            out.apply(p, kWidth);
        }
        benchmark::DoNotOptimize(px.data());
    }
    vectorRows::setEnabled(true);
}
BENCHMARK(BM_HDRTransferRoundTrip)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
