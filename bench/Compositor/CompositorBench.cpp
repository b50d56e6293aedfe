// Per-frame cost of the frame compositor on a 1080×1920 portrait render, each case next to the
// baseline it is judged against in the same run, a plain copy of one float frame: an ungraded
// Rec.709 layer at identity (drawn without any filter) and a graded two-layer dissolve with a
// title and a sticker, both rendered into the 16-bit output buffer through a real request; and a
// phone's landscape 4K picture (8-bit 4:2:0) and an HD one fitted over a blurred fill of
// themselves (σ 54), as export draws them (the whole picture) and as the preview does (the
// picture its reader brings at the size the compositor asks for).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/PixelBuffer.h"

using namespace tamrin;
using namespace platform;

namespace {

constexpr int kWidth = 1080, kHeight = 1920;
const CMTimeRange kRange{kCMTimeZero, CMTimeMake(2, 1)};

std::shared_ptr<PixelBuffer> sourceFrame(unsigned seed) {
  auto buffer = PixelBuffer::create(kCVPixelFormatType_32BGRA, kWidth, kHeight);
  std::mt19937 rng(seed);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = buffer->baseAddress() + y * buffer->bytesPerRow();
    for (int x = 0; x < kWidth * 4; ++x) row[x] = (x % 4 == 3) ? 255 : static_cast<std::uint8_t>(rng());
  }
  ColorTags tags;
  tags.colorPrimaries = kCVImageBufferColorPrimaries_ITU_R_709_2;
  tags.transferFunction = kCVImageBufferTransferFunction_ITU_R_709_2;
  tags.yCbCrMatrix = kCVImageBufferYCbCrMatrix_ITU_R_709_2;
  buffer->setColorTags(tags);
  return buffer;
}

Image overlay(long w, long h, float grey, float alpha) {
  std::vector<float> data(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < data.size(); i += 4) data[i] = data[i + 1] = data[i + 2] = grey * alpha, data[i + 3] = alpha;
  return Image::fromRGBA(w, h, std::move(data), std::nullopt);
}

// A 4:2:0 picture of soft bands with noise over them, as a camera's might look.
std::shared_ptr<PixelBuffer> videoPicture(int width, int height, unsigned seed) {
  auto buffer = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, width, height);
  std::mt19937 rng(seed);
  for (int plane = 0; plane < 2; ++plane)
    for (int y = 0; y < buffer->heightOfPlane(plane); ++y) {
      auto* row = buffer->baseAddressOfPlane(plane) + std::size_t(y) * buffer->bytesPerRowOfPlane(plane);
      for (std::size_t x = 0; x < buffer->bytesPerRowOfPlane(plane); ++x)
        row[x] = static_cast<std::uint8_t>(64 + (x * 7 / 13 + std::size_t(y)) % 128 + rng() % 24);
    }
  return buffer;
}

void run(benchmark::State& state, const std::shared_ptr<const ViziPlatformInstruction>& instruction,
         const std::map<std::int32_t, std::shared_ptr<PixelBuffer>>& frames,
         const std::map<std::int32_t, CGSize>& scaledFrom = {}) {
  ViziVideoCompositor compositor;
  auto context = std::make_shared<VideoCompositionRenderContext>(
      CGSize{kWidth, kHeight}, 1.0f, compositor.requiredPixelBufferAttributesForRenderContext());
  for (auto _ : state) {
    std::shared_ptr<PixelBuffer> out;
    auto request = std::make_shared<AsynchronousVideoCompositionRequest>(
        CMTimeMake(1, 1), instruction, frames, context,
        [&out](std::shared_ptr<PixelBuffer> f, std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
          out = std::move(f);
        });
    for (const auto& [id, size] : scaledFrom) request->setSourcePictureSize(id, size);
    compositor.startRequest(request);
    benchmark::DoNotOptimize(out->baseAddress());
  }
}

CompositionLayer layerOn(std::int32_t track) {
  CompositionLayer l;
  l.trackID = track;
  l.clipTimeRange = kRange;
  return l;
}

void BM_PlainFloatFrameCopy(benchmark::State& state) {
  const std::vector<float> src(static_cast<std::size_t>(kWidth) * kHeight * 4, 0.5f);
  std::vector<float> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(float));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

void BM_UngradedLayerAtIdentity(benchmark::State& state) {
  auto instruction = ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
      kRange, std::vector{layerOn(1)}, std::vector<CompositionLayer>{}, nullptr,
      std::vector<std::shared_ptr<const RenderedSticker>>{}, nullptr, DeliveryTarget::sdrRec709, nullptr));
  run(state, instruction, {{1, sourceFrame(1)}});
}

void BM_GradedDissolveWithTitleAndSticker(benchmark::State& state) {
  auto a = layerOn(1), b = layerOn(2);
  a.color.grade.exposureEV = 0.3;
  a.color.grade.contrast = 0.2;
  b.color.grade.saturation = -0.3;
  b.color.grade.temperature = 10;
  auto title = std::make_shared<RenderedTitle>();
  title->image = overlay(kWidth, 300, 1, 1).transformed(CGAffineTransform::makeTranslation(0, 800));
  title->timeRange = kRange;
  auto sticker = std::make_shared<RenderedSticker>();
  sticker->image = overlay(400, 400, 0.8f, 0.9f).transformed(CGAffineTransform::makeTranslation(300, 300));
  sticker->timeRange = kRange;
  TransitionRenderParams dissolve;
  auto instruction = ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
      kRange, std::vector{a, b}, std::vector<CompositionLayer>{}, title,
      std::vector<std::shared_ptr<const RenderedSticker>>{sticker}, nullptr, DeliveryTarget::sdrRec709, nullptr,
      dissolve));
  run(state, instruction, {{1, sourceFrame(1)}, {2, sourceFrame(2)}});
}

// Arguments: the picture's width and height, and 1 for the preview's road.
void BM_FittedOverBlurredFill(benchmark::State& state) {
  auto layer = layerOn(1);
  layer.transform.fitMode = ClipTransform::FitMode::fit;
  layer.frameFill = ClipCompositorInstructions::FrameFill::blurredSource;
  auto instruction = ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
      kRange, std::vector{layer}, std::vector<CompositionLayer>{}, nullptr,
      std::vector<std::shared_ptr<const RenderedSticker>>{}, nullptr, DeliveryTarget::sdrRec709, nullptr));
  const int width = int(state.range(0)), height = int(state.range(1));
  if (state.range(2) == 0) return run(state, instruction, {{1, videoPicture(width, height, 1)}});
  const CGSize picture{double(width), double(height)};
  const auto drawn = ViziVideoCompositor().drawnSourceSize(*instruction, 1, CMTimeMake(1, 1), picture, {kWidth, kHeight}, 1);
  if (!drawn) return run(state, instruction, {{1, videoPicture(width, height, 1)}});
  // As the reader scales them: sides rounded up to whole pixels.
  const int w = std::min(width, int(std::ceil(drawn->size.width))), h = std::min(height, int(std::ceil(drawn->size.height)));
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
  run(state, instruction, {{1, videoPicture(w, h, 1)}}, {{1, picture}});
}

// A phone's photo as a full-width sticker on a 2160 × 3840 canvas, over an HD clip fitted to it,
// composed at the size a 1500 × 950 window shows the canvas (280 × 497): the photo as the
// preview keeps it, 1344 × 1792 sRGB (the size forty of them fit the store of decoded stickers
// at). Argument 1: the first frame that shows the sticker; 0: a frame after it.
void BM_PhotoStickerInAPreview(benchmark::State& state) {
  const double scale = 497.0 / 3840;
  const CGSize canvas{2160, 3840};
  auto photo = PixelBuffer::create(kCVPixelFormatType_32BGRA, 1344, 1792);
  std::mt19937 rng(3);
  for (int y = 0; y < photo->height(); ++y) {
    auto* row = photo->baseAddress() + std::size_t(y) * photo->bytesPerRow();
    for (int x = 0; x < photo->width() * 4; ++x)
      row[x] = x % 4 == 3 ? 255 : static_cast<std::uint8_t>(96 + (x / 4 + y) % 64 + rng() % 32);
  }
  const Image decoded = Image::fromPixelBuffer(photo, ColorSpace::sRGB());
  const double s = canvas.width / 1344;
  const auto placement = CGAffineTransform::makeTranslation(-672, -896)
                             .concatenating(CGAffineTransform::makeScale(s, s))
                             .concatenating(CGAffineTransform::makeTranslation(canvas.width / 2, canvas.height / 2));
  auto layer = layerOn(1);
  layer.transform.fitMode = ClipTransform::FitMode::fit;
  const auto instructionWith = [&] {
    auto sticker = std::make_shared<RenderedSticker>();
    // Each build places the picture anew.
    sticker->image = decoded.transformed(placement);
    sticker->timeRange = kRange;
    return ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
        kRange, std::vector{layer}, std::vector<CompositionLayer>{}, nullptr,
        std::vector<std::shared_ptr<const RenderedSticker>>{sticker}, nullptr, DeliveryTarget::sdrRec709, nullptr));
  };
  const bool first = state.range(0) == 1;
  auto instruction = instructionWith();
  ViziVideoCompositor compositor;
  auto context = std::make_shared<VideoCompositionRenderContext>(CGSize{280, 497}, float(scale),
                                                                 compositor.requiredPixelBufferAttributesForRenderContext());
  const auto clip = videoPicture(280, 498, 1);
  const std::map<std::int32_t, std::shared_ptr<PixelBuffer>> frames{{1, clip}};
  const auto compose = [&] {
    std::shared_ptr<PixelBuffer> out;
    auto request = std::make_shared<AsynchronousVideoCompositionRequest>(
        CMTimeMake(1, 1), instruction, frames, context, [&out](std::shared_ptr<PixelBuffer> f, std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
          out = std::move(f);
        });
    request->setSourcePictureSize(1, {1080, 1920});
    compositor.startRequest(request);
    benchmark::DoNotOptimize(out->baseAddress());
  };
  compose();
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      instruction = instructionWith();
      state.ResumeTiming();
    }
    compose();
  }
  state.SetLabel(first ? "the first frame showing it" : "a frame after it");
}

}  // namespace

BENCHMARK(BM_PhotoStickerInAPreview)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FittedOverBlurredFill)
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainFloatFrameCopy)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(false);
BENCHMARK(BM_UngradedLayerAtIdentity)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(false);
BENCHMARK(BM_GradedDissolveWithTitleAndSticker)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(false);

BENCHMARK_MAIN();
