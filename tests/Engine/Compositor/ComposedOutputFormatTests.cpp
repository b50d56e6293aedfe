// The composition reader's output formats with the frame compositor on real media: frames drawn
// straight into BGRA or 4:2:0 against the 16-bit frames converted by the general scaler, the
// 16-bit frames themselves, the frames in order, and the same frames with one worker as with
// all. The recipes place clips filled, rotated, cropped and turned, picture in picture and in a
// graded dissolve, so covered and uncovered backdrops both occur.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Engine/Proxy/ProxyService.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/BGRAToYUV420.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/SampleBuffer.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using namespace platform;
using test::MediaFixture;

constexpr int kW = 160, kH = 284;
constexpr int kFramesPerRecipe = 3;

// The plain class as the reader drove it before it could draw into the output format: frames
// only in its 16-bit format.
class SixteenBitOnlyCompositor final : public ViziVideoCompositor {
 public:
  bool canRenderDirectlyInto(FourCharCode) const override { return false; }
};

// The plain class as it took its sources before: every picture converted whole to BGRA.
class BGRASourceCompositor final : public ViziVideoCompositor {
 public:
  bool takesYCbCr420SourceFrames() const override { return false; }
};

// The plain class, noting the format of every source picture it is handed.
class SourceFormatRecorder final : public ViziVideoCompositor {
 public:
  explicit SourceFormatRecorder(std::shared_ptr<std::set<FourCharCode>> seen) : seen_(std::move(seen)) {}
  void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override {
    for (std::int32_t id : {1, 2})
      if (const auto frame = request->sourceFrameByTrackID(id)) {
        std::lock_guard lock(mutex_);
        seen_->insert(frame->pixelFormatType());
      }
    ViziVideoCompositor::startRequest(std::move(request));
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<std::set<FourCharCode>> seen_;
};

CompositionLayer layerOn(std::int32_t track, ClipTransform transform) {
  CompositionLayer l;
  l.trackID = track;
  l.clipTimeRange = {kCMTimeZero, CMTimeMake(2, 1)};
  l.transform = transform;
  return l;
}

ClipTransform fitted(ClipTransform::FitMode mode) {
  ClipTransform t;
  t.fitMode = mode;
  return t;
}

// Every frame of a composition as composed into `format`, its sources scaled to the size they are
// drawn at or not.
std::vector<std::shared_ptr<PixelBuffer>> composedFrames(const std::shared_ptr<MutableComposition>& composition,
                                                         const std::shared_ptr<VideoComposition>& video,
                                                         FourCharCode format, bool scales,
                                                         std::vector<CMTime>* times = nullptr) {
  auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(composition));
  auto out = AssetReaderVideoCompositionOutput::make(composition->tracks(kCMMediaType_Video), {format, {}, {}, {}});
  out->videoComposition = video;
  out->scalesSourcesToDrawnSize = scales;
  reader->addOutput(out);
  EXPECT_TRUE(reader->startReading());
  std::vector<std::shared_ptr<PixelBuffer>> frames;
  while (auto sample = out->copyNextSampleBuffer()) {
    frames.push_back(sample->imageBuffer());
    if (times) times->push_back(sample->presentationTimeStamp());
  }
  EXPECT_EQ(reader->status(), AssetReaderStatus::completed) << (reader->error() ? reader->error()->what() : "");
  return frames;
}

// Two tracks (a 320×240 clip and a phone clip turned upright by its track matrix) and five
// recipes of a few frames each.
struct Reel {
  std::vector<std::shared_ptr<Asset>> assets;
  std::shared_ptr<MutableComposition> composition = MutableComposition::make();
  std::shared_ptr<VideoComposition> video = std::make_shared<VideoComposition>();

  Reel() {
    for (auto fixture : {MediaFixture::h264BFrames, MediaFixture::rotatedPhone}) {
      assets.push_back(Asset::make(test::mediaFixture(fixture)));
      auto track = assets.back()->loadTracks(kCMMediaType_Video).at(0);
      const CMTimeRange used = CMTimeRangeGetIntersection({kCMTimeZero, CMTimeMake(1, 1)}, track->timeRange());
      composition->addMutableTrack(kCMMediaType_Video, 0)->insertTimeRange(used, track, kCMTimeZero);
    }
    video->frameDuration = CMTimeMake(1, 25);
    video->renderSize = CGSize{kW, kH};

    CompositionLayer graded = layerOn(1, fitted(ClipTransform::FitMode::fill));
    graded.color.grade.saturation = 0.3;
    graded.color.grade.exposureEV = 0.2;
    CompositionLayer rotated = layerOn(2, fitted(ClipTransform::FitMode::fit));
    rotated.sourceTransform = assets[1]->loadTracks(kCMMediaType_Video).at(0)->preferredTransform();
    ClipTransform cropTurn = fitted(ClipTransform::FitMode::fill);
    cropTurn.cropLeft = 0.2, cropTurn.cropTop = 0.1, cropTurn.rotationDegrees = 15;
    ClipTransform small = fitted(ClipTransform::FitMode::fit);
    small.scale = 0.4, small.offsetX = 0.2, small.offsetY = -0.25;
    CompositionLayer inset = layerOn(2, small);
    inset.sourceTransform = rotated.sourceTransform;

    add({graded}, {});
    add({rotated}, {});
    add({layerOn(1, cropTurn)}, {});
    add({layerOn(1, fitted(ClipTransform::FitMode::fill))}, {inset});
    add({graded, rotated}, {});  // a dissolve over the recipe's range
  }

  void add(std::vector<CompositionLayer> layers, std::vector<CompositionLayer> overlays) {
    const CMTime start = CMTimeMake(std::int64_t(video->instructions.size()) * kFramesPerRecipe, 25);
    video->instructions.push_back(ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
        CMTimeRange{start, CMTimeMake(kFramesPerRecipe, 25)}, std::move(layers), std::move(overlays), nullptr,
        std::vector<std::shared_ptr<const RenderedSticker>>{}, nullptr, DeliveryTarget::sdrRec709, nullptr)));
  }

  std::vector<std::shared_ptr<PixelBuffer>> read(const CustomVideoCompositorClass& compositor, FourCharCode format,
                                                 std::vector<CMTime>* times = nullptr, bool scalesSources = false) const {
    auto composed = std::make_shared<VideoComposition>(*video);
    composed->customVideoCompositorClass = compositor;
    return composedFrames(composition, composed, format, scalesSources, times);
  }
};

const Reel& reel() {
  static const Reel instance;
  return instance;
}

CustomVideoCompositorClass sixteenBitOnly() {
  return {"ViziVideoCompositor", [] { return std::make_shared<SixteenBitOnlyCompositor>(); }};
}

std::vector<std::uint8_t> packedRows(const PixelBuffer& b, int plane, std::size_t rowBytes) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < b.heightOfPlane(plane); ++y) {
    const std::uint8_t* p = b.baseAddressOfPlane(plane) + std::size_t(y) * b.bytesPerRowOfPlane(plane);
    out.insert(out.end(), p, p + rowBytes);
  }
  return out;
}

// The frames as the reader converted them before: 16-bit frames through the general scaler.
std::vector<std::vector<std::uint8_t>> scaledToBGRA(const std::vector<std::shared_ptr<PixelBuffer>>& frames) {
  test::TempDir dir("composed-bgra");
  {
    std::ofstream raw(dir / "frames.rgba64", std::ios::binary);
    for (const auto& f : frames) {
      const auto rows = packedRows(*f, 0, std::size_t(kW) * 8);
      raw.write(reinterpret_cast<const char*>(rows.data()), std::streamsize(rows.size()));
    }
  }
  test::runCommand("ffmpeg -v error -f rawvideo -pix_fmt rgba64le -s " + std::to_string(kW) + "x" + std::to_string(kH) +
                   " -i '" + (dir / "frames.rgba64").string() + "' -f rawvideo -pix_fmt bgra -y '" +
                   (dir / "frames.bgra").string() + "'");
  std::ifstream in(dir / "frames.bgra", std::ios::binary);
  const std::vector<std::uint8_t> all{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::vector<std::uint8_t>> out;
  const std::size_t frameBytes = std::size_t(kW) * kH * 4;
  for (std::size_t at = 0; at + frameBytes <= all.size(); at += frameBytes)
    out.emplace_back(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + frameBytes));
  return out;
}

int worstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int worst = a.size() == b.size() ? 0 : 256;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

constexpr std::size_t kRecipes = 5;

// Drawn straight into BGRA: within one code of the 16-bit frames' nearest codes everywhere; the
// general scaler that converted them before is itself two codes off in a few pixels.
TEST(ComposedOutputFormats, BGRAFramesMatchTheSixteenBitFramesConverted) {
  const auto direct = reel().read(ViziVideoCompositor::compositorClass(), kCVPixelFormatType_32BGRA);
  const auto nearest = reel().read(sixteenBitOnly(), kCVPixelFormatType_32BGRA);
  const auto wide = reel().read(sixteenBitOnly(), kCVPixelFormatType_64RGBALE);
  ASSERT_EQ(direct.size(), kRecipes * kFramesPerRecipe);
  ASSERT_EQ(nearest.size(), direct.size());
  ASSERT_EQ(wide.size(), direct.size());
  const auto scaled = scaledToBGRA(wide);
  ASSERT_EQ(scaled.size(), direct.size());
  for (std::size_t k = 0; k < direct.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_EQ(direct[k]->pixelFormatType(), kCVPixelFormatType_32BGRA);
    const auto ours = packedRows(*direct[k], 0, std::size_t(kW) * 4);
    EXPECT_LE(worstDifference(ours, packedRows(*nearest[k], 0, std::size_t(kW) * 4)), 1);
    EXPECT_LE(worstDifference(ours, scaled[k]), 2);
    std::size_t beyondOne = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) beyondOne += std::abs(int(ours[i]) - int(scaled[k][i])) > 1;
    EXPECT_LT(double(beyondOne), 0.001 * double(ours.size()));
  }
}

TEST(ComposedOutputFormats, SixteenBitFramesAreTheCompositorsOwnBitForBit) {
  const auto ours = reel().read(ViziVideoCompositor::compositorClass(), kCVPixelFormatType_64RGBALE);
  const auto before = reel().read(sixteenBitOnly(), kCVPixelFormatType_64RGBALE);
  ASSERT_EQ(ours.size(), kRecipes * kFramesPerRecipe);
  ASSERT_EQ(before.size(), ours.size());
  for (std::size_t k = 0; k < ours.size(); ++k)
    EXPECT_EQ(packedRows(*ours[k], 0, std::size_t(kW) * 8), packedRows(*before[k], 0, std::size_t(kW) * 8)) << "frame " << k;
}

// 4:2:0 frames are the BGRA frames converted wherever the colour lies within R'G'B' (BGRA clips
// it, 4:2:0 keeps what its Y'CbCr holds), and keep to the legal range everywhere.
TEST(ComposedOutputFormats, FourTwoZeroFramesMatchTheBGRAFramesConverted) {
  std::vector<CMTime> times;
  const auto yuv = reel().read(ViziVideoCompositor::compositorClass(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &times);
  const auto bgra = reel().read(ViziVideoCompositor::compositorClass(), kCVPixelFormatType_32BGRA);
  ASSERT_EQ(yuv.size(), kRecipes * kFramesPerRecipe);
  ASSERT_EQ(bgra.size(), yuv.size());
  for (std::size_t k = 0; k < yuv.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_EQ(times[k], CMTimeMake(std::int64_t(k), 25));
    ASSERT_EQ(yuv[k]->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    // Untagged SDR frames of this height take the standard-definition matrix.
    EXPECT_EQ(yuv[k]->colorTags().yCbCrMatrix, std::string(kCVImageBufferYCbCrMatrix_ITU_R_601_4));
    std::vector<std::uint8_t> y(std::size_t(kW) * kH), cb(std::size_t(kW / 2) * (kH / 2)), cr(cb.size());
    yuv420::fromBGRA(bgra[k]->baseAddress(), bgra[k]->bytesPerRow(), kW, kH, {0.299, 0.114},
                     {y.data(), std::size_t(kW), cb.data(), std::size_t(kW / 2), cr.data(), std::size_t(kW / 2)});
    // A pixel BGRA may have clipped: a channel at either end, other than in a grey.
    const auto clipped = [&](int x, int row) {
      const std::uint8_t* p = bgra[k]->baseAddress() + std::size_t(row) * bgra[k]->bytesPerRow() + 4 * std::size_t(x);
      return !(p[0] == p[1] && p[1] == p[2]) && std::any_of(p, p + 3, [](std::uint8_t v) { return v == 0 || v == 255; });
    };
    const auto luma = packedRows(*yuv[k], 0, kW), chroma = packedRows(*yuv[k], 1, kW);
    int worstLuma = 0, worstChroma = 0;
    std::size_t compared = 0;
    for (int row = 0; row < kH; ++row)
      for (int x = 0; x < kW; ++x) {
        const std::size_t at = std::size_t(row) * kW + std::size_t(x);
        ASSERT_TRUE(luma[at] >= 16 && luma[at] <= 235) << x << "," << row << ": " << int(luma[at]);
        if (clipped(x, row)) continue;
        worstLuma = std::max(worstLuma, std::abs(int(luma[at]) - int(y[at])));
        ++compared;
      }
    for (int row = 0; row < kH / 2; ++row)
      for (int x = 0; x < kW / 2; ++x) {
        const std::size_t at = std::size_t(row) * (kW / 2) + std::size_t(x);
        for (const std::uint8_t v : {chroma[2 * at], chroma[2 * at + 1]}) ASSERT_TRUE(v >= 16 && v <= 240) << int(v);
        if (clipped(2 * x, 2 * row) || clipped(2 * x + 1, 2 * row) || clipped(2 * x, 2 * row + 1) ||
            clipped(2 * x + 1, 2 * row + 1))
          continue;
        worstChroma = std::max({worstChroma, std::abs(int(chroma[2 * at]) - int(cb[at])),
                                std::abs(int(chroma[2 * at + 1]) - int(cr[at]))});
      }
    EXPECT_LE(worstLuma, 1);
    EXPECT_LE(worstChroma, 1);
    // These pictures are saturated: most pixels have a channel at an end.
    EXPECT_GT(compared, std::size_t(400));
  }
}

// 8-bit 4:2:0 sources reach the plain class as decoded and it reads only the pixels its layers
// show: on every recipe the frames stay close to those drawn from whole BGRA conversions of the
// same pictures.
TEST(ComposedOutputFormats, FourTwoZeroSourcesDrawAsTheirBGRAConversionsDo) {
  auto seen = std::make_shared<std::set<FourCharCode>>();
  const CustomVideoCompositorClass recorder{"ViziVideoCompositor",
                                            [seen] { return std::make_shared<SourceFormatRecorder>(seen); }};
  const CustomVideoCompositorClass viaBGRA{"ViziVideoCompositor", [] { return std::make_shared<BGRASourceCompositor>(); }};
  const auto ours = reel().read(recorder, kCVPixelFormatType_32BGRA);
  const auto before = reel().read(viaBGRA, kCVPixelFormatType_32BGRA);
  EXPECT_EQ(*seen, std::set<FourCharCode>{kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange});
  ASSERT_EQ(ours.size(), kRecipes * kFramesPerRecipe);
  ASSERT_EQ(before.size(), ours.size());
  for (std::size_t k = 0; k < ours.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const auto a = packedRows(*ours[k], 0, std::size_t(kW) * 4);
    const auto b = packedRows(*before[k], 0, std::size_t(kW) * 4);
    double sum = 0;
    std::size_t beyond4 = 0, beyond8 = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const int d = std::abs(int(a[i]) - int(b[i]));
      sum += d;
      beyond4 += d > 4;
      beyond8 += d > 8;
    }
    // Apart from colour edges, where the scaler's interpolated chroma and the nearest sample the
    // plain class reads part, the two agree to a few codes.
    EXPECT_LT(sum / double(a.size()), 0.6);
    EXPECT_LT(double(beyond4), 0.015 * double(a.size()));
    EXPECT_LT(double(beyond8), 0.008 * double(a.size()));
    EXPECT_LE(worstDifference(a, b), 48);
  }
}

// The plain class, noting the size of every source picture it is handed against the size it was
// decoded at.
class SourceSizeRecorder final : public ViziVideoCompositor {
 public:
  using Sizes = std::set<std::pair<int, int>>;  // (picture width, handed width)
  explicit SourceSizeRecorder(std::shared_ptr<Sizes> seen, Variant variant = Variant::plain)
      : ViziVideoCompositor(variant), seen_(std::move(seen)) {}
  void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override {
    for (std::int32_t id : request->sourceTrackIDs())
      if (const auto frame = request->sourceFrameByTrackID(id)) {
        std::lock_guard lock(mutex_);
        seen_->insert({int(request->sourcePictureSizeByTrackID(id).width), frame->width()});
      }
    ViziVideoCompositor::startRequest(std::move(request));
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<Sizes> seen_;
};

// BGRA rows of kW pixels averaged over n × n blocks: what is left once fine detail, which one
// resampling aliases and another filters, is set aside.
std::vector<std::uint8_t> blocks(const std::vector<std::uint8_t>& bgra, int n) {
  std::vector<std::uint8_t> out;
  const int rows = int(bgra.size() / (std::size_t(kW) * 4));
  for (int y = 0; y + n <= rows; y += n)
    for (int x = 0; x + n <= kW; x += n)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) sum += bgra[(std::size_t(y + j) * kW + std::size_t(x + i)) * 4 + std::size_t(c)];
        out.push_back(std::uint8_t(sum / (n * n)));
      }
  return out;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
  const double mse = sum / double(a.size());
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// A reader brings the pictures its layers draw small to that size first: the turned phone clip
// fitted, dissolving and as the inset comes scaled, the rest whole, and every recipe (turned,
// cropped, graded, inset, dissolving) draws as from the whole pictures.
TEST(ComposedOutputFormats, SourcesScaledToTheSizeTheyAreDrawnAtDrawAsTheWholePicturesDo) {
  auto seen = std::make_shared<SourceSizeRecorder::Sizes>();
  const CustomVideoCompositorClass recorder{"ViziVideoCompositor",
                                            [seen] { return std::make_shared<SourceSizeRecorder>(seen); }};
  const auto whole = reel().read(recorder, kCVPixelFormatType_32BGRA);
  EXPECT_EQ(*seen, (SourceSizeRecorder::Sizes{{320, 320}, {1280, 1280}}));
  seen->clear();
  const auto scaled = reel().read(recorder, kCVPixelFormatType_32BGRA, nullptr, true);
  // The phone clip fitted (284 of its 1280 columns), dissolving as alone, and as the inset.
  EXPECT_TRUE(seen->count({1280, 284}));
  EXPECT_FALSE(seen->count({1280, 1280}));
  EXPECT_TRUE(std::any_of(seen->begin(), seen->end(), [](const auto& s) { return s.first == 1280 && s.second < 200; }));
  EXPECT_TRUE(seen->count({320, 320}));
  ASSERT_EQ(scaled.size(), whole.size());
  for (std::size_t k = 0; k < scaled.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const auto a = packedRows(*scaled[k], 0, std::size_t(kW) * 4), b = packedRows(*whole[k], 0, std::size_t(kW) * 4);
    // Where fine detail parts, the whole picture sampled at a fifth aliases it and the scaled one
    // filters it; at the size of a few pixels the two are one picture, placed and turned alike.
    EXPECT_GT(psnr(a, b), 22);
    EXPECT_GT(psnr(blocks(a, 4), blocks(b, 4)), 36);
  }
}

// Effects on a phone clip fitted small leave its picture to come at the size it is drawn at
// (enlarged by what a pulse or a shake zooms in), and look as on the whole picture: the blur
// reaches as far over it, the grain lies on its pixels. Pixellation, whose blocks each take one
// pixel of the picture, has the whole picture on every road.
TEST(ComposedOutputFormats, EffectsOnSourcesScaledToTheSizeTheyAreDrawnAtLookAsOnTheWholePictures) {
  const auto asset = Asset::make(test::mediaFixture(MediaFixture::rotatedPhone));
  const auto track = asset->loadTracks(kCMMediaType_Video).at(0);
  auto composition = MutableComposition::make();
  composition->addMutableTrack(kCMMediaType_Video, 0)->insertTimeRange(track->timeRange(), track, kCMTimeZero);
  auto video = std::make_shared<VideoComposition>();
  video->frameDuration = CMTimeMake(1, 25);
  video->renderSize = CGSize{kW, kH};
  const std::vector<std::vector<ClipEffect>> recipes = {
      {ClipEffect::make(ClipEffectKind::gaussianBlur, 0.3), ClipEffect::make(ClipEffectKind::grain, 0.6),
       ClipEffect::make(ClipEffectKind::zoomPulse)},
      {ClipEffect::make(ClipEffectKind::pixellate, 0.3)},
      {ClipEffect::make(ClipEffectKind::shake), ClipEffect::make(ClipEffectKind::glitch)}};
  for (const auto& effects : recipes) {
    CompositionLayer layer = layerOn(1, fitted(ClipTransform::FitMode::fit));
    layer.sourceTransform = track->preferredTransform();
    layer.effects = effects;
    const CMTime start = CMTimeMake(std::int64_t(video->instructions.size()) * 4, 25);
    video->instructions.push_back(ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
        CMTimeRange{start, CMTimeMake(4, 25)}, std::vector<CompositionLayer>{layer}, std::vector<CompositionLayer>{},
        nullptr, std::vector<std::shared_ptr<const RenderedSticker>>{}, nullptr, DeliveryTarget::sdrRec709, nullptr)));
  }
  auto seen = std::make_shared<SourceSizeRecorder::Sizes>();
  video->customVideoCompositorClass = {"ViziVideoCompositor", [seen] { return std::make_shared<SourceSizeRecorder>(seen); }};
  const auto read = [&](bool scales) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (const auto& frame : composedFrames(composition, video, kCVPixelFormatType_32BGRA, scales))
      frames.push_back(packedRows(*frame, 0, std::size_t(kW) * 4));
    return frames;
  };
  const auto whole = read(false);
  seen->clear();
  const auto scaled = read(true);
  // 319 of its 1280 columns where it pulses, 316 where it shakes; pixellated, whole.
  EXPECT_EQ(*seen, (SourceSizeRecorder::Sizes{{1280, 319}, {1280, 1280}, {1280, 316}}));
  ASSERT_EQ(whole.size(), 12u);
  ASSERT_EQ(scaled.size(), whole.size());
  for (std::size_t k = 0; k < whole.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    // Blurred, grained and pulsing: 44 dB (19 with the blur and the grain as on the scaled pixels).
    // Shaken and glitched, as the turned clip fitted: 26 dB, 33 at the size of a few pixels.
    if (k >= 4 && k < 8) {
      EXPECT_EQ(scaled[k], whole[k]) << "pixellated";
      continue;
    }
    EXPECT_GT(psnr(scaled[k], whole[k]), k < 4 ? 40 : 23);
    if (k >= 8) {
      EXPECT_GT(psnr(blocks(scaled[k], 4), blocks(whole[k], 4)), 30);
    }
  }
}

// A phone's 10-bit clip fitted into a 9:16 reel (turned upright by its track when it is stored on
// its side), composed by `compositor` from `file` and read as `format`: BGRA rows, or the high byte
// of each 16-bit component as BGRA-sized rows.
std::vector<std::vector<std::uint8_t>> fittedFrames(const std::filesystem::path& file, const CGAffineTransform& turn,
                                                    DeliveryTarget target, FourCharCode format,
                                                    const CustomVideoCompositorClass& compositor, bool scales,
                                                    int frames = 10) {
  auto composition = MutableComposition::make();
  const auto asset = Asset::make(file);
  const auto track = asset->loadTracks(kCMMediaType_Video).at(0);
  composition->addMutableTrack(kCMMediaType_Video, 0)
      ->insertTimeRange(CMTimeRangeGetIntersection({kCMTimeZero, CMTimeMake(1, 1)}, track->timeRange()), track,
                        kCMTimeZero);
  auto video = std::make_shared<VideoComposition>();
  video->frameDuration = CMTimeMake(1, 25);
  video->renderSize = CGSize{kW, kH};
  video->customVideoCompositorClass = compositor;
  CompositionLayer layer = layerOn(1, fitted(ClipTransform::FitMode::fit));
  layer.sourceTransform = turn;
  video->instructions.push_back(ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
      CMTimeRange{kCMTimeZero, CMTimeMake(frames, 25)}, std::vector<CompositionLayer>{layer},
      std::vector<CompositionLayer>{}, nullptr, std::vector<std::shared_ptr<const RenderedSticker>>{}, nullptr, target,
      nullptr)));
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& frame : composedFrames(composition, video, format, scales)) {
    if (format == kCVPixelFormatType_32BGRA) {
      out.push_back(packedRows(*frame, 0, std::size_t(kW) * 4));
      continue;
    }
    const auto wide = packedRows(*frame, 0, std::size_t(kW) * 8);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i < wide.size(); i += 2) bytes.push_back(wide[i]);
    out.push_back(std::move(bytes));
  }
  return out;
}

// The SDR preview proxy of a source, as the editor builds it.
std::filesystem::path sdrProxyOf(const std::filesystem::path& source, const std::filesystem::path& cache) {
  const auto service = ProxyService::make(cache);
  const VideoClip clip(UUID::random(), MediaReference(std::nullopt, source.string()), kCMTimeZero, CMTimeMake(1, 1),
                       kCMTimeZero);
  const auto proxy = syncWait(service->ensureProxy(clip, DeliveryTarget::sdrRec709));
  if (!proxy) throw std::runtime_error("no proxy of " + source.string());
  return *proxy;
}

// A phone's 9:16 portrait stored on its side (568 × 320, turned upright by its track), 10-bit HEVC
// of `transfer` on BT.2020: fitted into the reel at half its size, as the landscape fixtures are.
std::filesystem::path portraitOnItsSide(const std::string& transfer, const std::filesystem::path& folder) {
  const auto clip = folder / ("on-its-side-" + transfer + ".mov");
  test::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=568x320:rate=30 -t 1 -pix_fmt yuv420p10le -c:v libx265 "
                   "-tag:v hvc1 -x265-params log-level=error -color_primaries bt2020 -color_trc " + transfer +
                   " -colorspace bt2020nc -y '" + clip.string() + "'");
  test::writeTrackMatrix(clip, {0, 1, -1, 0, 320, 0});
  return clip;
}

CustomVideoCompositorClass hdrCompositorSeeing(std::shared_ptr<SourceSizeRecorder::Sizes> seen) {
  return {"HDRViziVideoCompositor",
          [seen] { return std::make_shared<SourceSizeRecorder>(seen, ViziVideoCompositor::Variant::hdr); }};
}

// A phone's 10-bit HLG or PQ clip, landscape or stored on its side, draws in the preview as export
// draws it from the whole picture. From the source, converted for the HDR compositor at the size it
// is drawn at: 38-42 dB over the frame, 45-50 at the size of a few pixels (with its chroma at half
// width, as the scaler's packed writer read it, an SDR reel's frames were 29 and 38 dB). From its
// SDR proxy, which carries export's tone map: 41-43 dB at the size of a few pixels, where the
// image layer's own HLG or PQ conversion left 28-32 for HLG and 33-39 for PQ. Over the frame an
// 8-bit proxy at the encoder's own quality keeps 24-27 dB of this small clip's fine detail (29 for
// its 10-bit BT.709 twin).
TEST(ComposedOutputFormats, TenBitSourcesDrawInThePreviewAsExportDrawsThem) {
  test::TempDir dir("ten-bit");
  struct Row {
    const char* name;
    MediaFixture fixture;
    bool turned;  // stored on its side
    DeliveryTarget target;
    bool fromProxy;  // the preview plays the clip's SDR proxy
    double frameDB, blocksDB;
  };
  const std::vector<Row> rows = {
      {"HLG in an HLG reel", MediaFixture::hevc10Hlg, false, DeliveryTarget::hdrHLG, false, 36, 44},
      {"HLG in an SDR reel", MediaFixture::hevc10Hlg, false, DeliveryTarget::sdrRec709, false, 36, 44},
      {"HLG in an SDR reel, from its proxy", MediaFixture::hevc10Hlg, false, DeliveryTarget::sdrRec709, true, 23, 39.5},
      {"HLG on its side in an SDR reel", MediaFixture::hevc10Hlg, true, DeliveryTarget::sdrRec709, false, 36, 44},
      {"HLG on its side in an SDR reel, from its proxy", MediaFixture::hevc10Hlg, true, DeliveryTarget::sdrRec709, true,
       23, 39.5},
      {"PQ in an SDR reel", MediaFixture::hevc10Pq, false, DeliveryTarget::sdrRec709, false, 36, 44},
      {"PQ in an SDR reel, from its proxy", MediaFixture::hevc10Pq, false, DeliveryTarget::sdrRec709, true, 23, 39.5},
      {"PQ on its side in an SDR reel, from its proxy", MediaFixture::hevc10Pq, true, DeliveryTarget::sdrRec709, true,
       23, 39.5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto source =
        row.turned ? portraitOnItsSide(row.fixture == MediaFixture::hevc10Pq ? "smpte2084" : "arib-std-b67", dir.path())
                   : test::mediaFixture(row.fixture);
    const auto turn = Asset::make(source)->loadTracks(kCMMediaType_Video).at(0)->preferredTransform();
    // As the player reads an SDR reel, and the 16-bit frames of an HDR one.
    const FourCharCode format =
        row.target == DeliveryTarget::sdrRec709 ? kCVPixelFormatType_32BGRA : kCVPixelFormatType_64RGBALE;
    auto seen = std::make_shared<SourceSizeRecorder::Sizes>();
    const auto whole = fittedFrames(source, turn, row.target, format, hdrCompositorSeeing(seen), false);
    for (const auto& [picture, handed] : *seen) EXPECT_EQ(handed, picture) << "export draws the whole picture";
    seen->clear();
    // The proxy is an 8-bit BT.709 movie, drawn by the plain class as the preview project has it.
    const auto scaled =
        row.fromProxy
            ? fittedFrames(sdrProxyOf(source, dir / "proxies"), turn, row.target, format,
                           {"ViziVideoCompositor", [seen] { return std::make_shared<SourceSizeRecorder>(seen); }}, true)
            : fittedFrames(source, turn, row.target, format, hdrCompositorSeeing(seen), true);
    ASSERT_FALSE(seen->empty());
    for (const auto& [picture, handed] : *seen) EXPECT_LT(handed, picture) << "converted at the size it is drawn at";
    ASSERT_EQ(whole.size(), 10u);
    ASSERT_EQ(scaled.size(), whole.size());
    for (std::size_t k = 0; k < whole.size(); ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      EXPECT_GT(psnr(scaled[k], whole[k]), row.frameDB);
      EXPECT_GT(psnr(blocks(scaled[k], 4), blocks(whole[k], 4)), row.blocksDB);
    }
  }
}

// Grey bars at 10 % to 100 % of a 10-bit HLG or PQ signal in an SDR reel, bar by bar: export, the
// preview from the source and the preview from its SDR proxy read one tone map. The proxy's own
// conversion read HLG's bars 6 30 62 93 125 164 220 255 255 255 where export reads 38 89 128 158
// 181 199 217 225 239 255: mid-tones a third darker, everything from 75 % up white.
TEST(ComposedOutputFormats, HDRGreyBarsReadAlikeInExportAndInThePreviewBeforeAndAfterItsProxy) {
  test::TempDir dir("grey-bars");
  for (const auto* transfer : {"arib-std-b67", "smpte2084"}) {
    SCOPED_TRACE(transfer);
    const auto bars = dir / (std::string(transfer) + ".mov");
    test::runCommand(std::string("ffmpeg -v error -f lavfi -i color=c=black:s=320x64:r=30 -t 0.2 -vf "
                                 "\"format=yuv420p10le,geq=lum='64+876*(floor(X/32)+1)/10':cb=512:cr=512\" "
                                 "-c:v libx265 -tag:v hvc1 -x265-params lossless=1:log-level=error "
                                 "-color_primaries bt2020 -color_trc ") +
                     transfer + " -colorspace bt2020nc -y '" + bars.string() + "'");
    auto seen = std::make_shared<SourceSizeRecorder::Sizes>();
    const auto read = [&](const std::filesystem::path& file, const CustomVideoCompositorClass& compositor, bool scales) {
      const auto frames = fittedFrames(file, CGAffineTransform::identity(), DeliveryTarget::sdrRec709,
                                       kCVPixelFormatType_32BGRA, compositor, scales, 1);
      EXPECT_EQ(frames.size(), 1u);
      // The bars lie across the middle of the canvas, 16 of its pixels each.
      std::vector<int> levels;
      for (int bar = 0; bar < 10 && !frames.empty(); ++bar)
        levels.push_back(frames[0][(std::size_t(kH / 2) * kW + std::size_t(bar * 16 + 8)) * 4 + 1]);
      return levels;
    };
    const auto exported = read(bars, hdrCompositorSeeing(seen), false);
    const auto preview = read(bars, hdrCompositorSeeing(seen), true);
    const auto fromProxy = read(sdrProxyOf(bars, dir / "proxies"), ViziVideoCompositor::compositorClass(), true);
    ASSERT_EQ(exported.size(), 10u);
    for (std::size_t bar = 0; bar < exported.size(); ++bar) {
      SCOPED_TRACE("bar " + std::to_string(bar + 1));
      EXPECT_NEAR(preview[bar], exported[bar], 2);
      EXPECT_NEAR(fromProxy[bar], exported[bar], 2);
    }
    // A tone map, not a clip: the bars climb to white.
    EXPECT_LT(exported[0], exported[4]);
    EXPECT_LT(exported[4], exported[8]);
  }
}

// A full-range clip comes as '420f' and keeps its range: its frames stay within about a code of
// those drawn from its BGRA conversions (the small clip filled large magnifies its colour edges),
// where a range read wrongly would part them by ten codes and more.
TEST(ComposedOutputFormats, FullRangeFourTwoZeroSourcesKeepTheirRange) {
  test::TempDir dir("full-range");
  const auto clip = dir / "full.mp4";
  test::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 3 -c:v libx264 -pix_fmt yuvj420p "
                   "-color_range pc -colorspace bt709 -y '" + clip.string() + "'");
  const auto asset = Asset::make(clip);
  auto composition = MutableComposition::make();
  const auto source = asset->loadTracks(kCMMediaType_Video).at(0);
  composition->addMutableTrack(kCMMediaType_Video, 0)->insertTimeRange(source->timeRange(), source, kCMTimeZero);
  auto video = std::make_shared<VideoComposition>();
  video->frameDuration = CMTimeMake(1, 25);
  video->renderSize = CGSize{kW, kH};
  CompositionLayer layer = layerOn(1, fitted(ClipTransform::FitMode::fill));
  layer.clipTimeRange = {kCMTimeZero, CMTimeMake(3, 25)};
  video->instructions.push_back(ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
      CMTimeRange{kCMTimeZero, CMTimeMake(3, 25)}, std::vector<CompositionLayer>{layer}, std::vector<CompositionLayer>{},
      nullptr, std::vector<std::shared_ptr<const RenderedSticker>>{}, nullptr, DeliveryTarget::sdrRec709, nullptr)));
  auto read = [&](const CustomVideoCompositorClass& compositor) {
    auto composed = std::make_shared<VideoComposition>(*video);
    composed->customVideoCompositorClass = compositor;
    auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(composition));
    auto out = AssetReaderVideoCompositionOutput::make(composition->tracks(kCMMediaType_Video),
                                                       {kCVPixelFormatType_32BGRA, {}, {}, {}});
    out->videoComposition = composed;
    reader->addOutput(out);
    EXPECT_TRUE(reader->startReading());
    std::vector<std::vector<std::uint8_t>> frames;
    while (auto sample = out->copyNextSampleBuffer()) frames.push_back(packedRows(*sample->imageBuffer(), 0, std::size_t(kW) * 4));
    return frames;
  };
  auto seen = std::make_shared<std::set<FourCharCode>>();
  const auto ours = read({"ViziVideoCompositor", [seen] { return std::make_shared<SourceFormatRecorder>(seen); }});
  const auto before = read({"ViziVideoCompositor", [] { return std::make_shared<BGRASourceCompositor>(); }});
  EXPECT_EQ(*seen, std::set<FourCharCode>{kCVPixelFormatType_420YpCbCr8BiPlanarFullRange});
  ASSERT_EQ(ours.size(), 3u);
  ASSERT_EQ(before.size(), ours.size());
  for (std::size_t k = 0; k < ours.size(); ++k) {
    double sum = 0;
    for (std::size_t i = 0; i < ours[k].size(); ++i) sum += std::abs(int(ours[k][i]) - int(before[k][i]));
    EXPECT_LT(sum / double(ours[k].size()), 1.5) << "frame " << k;
  }
}

// A one-frame clip of an ffmpeg source `width`×`height` as stored, turned upright by its track
// when it is stored on its side.
std::filesystem::path stillClip(const std::filesystem::path& dir, const std::string& source, int width, int height,
                                bool turned) {
  const auto clip = dir / (std::to_string(width) + "x" + std::to_string(height) + (turned ? "-turned" : "") + ".mov");
  test::runCommand("ffmpeg -v error -f lavfi -i '" + source + "' -frames:v 1 -c:v libx264 -qp 0 -pix_fmt yuv420p -y " +
                   test::shellQuoted(clip));
  if (turned) test::writeTrackMatrix(clip, {0, 1, -1, 0, double(height), 0});
  return clip;
}

// The clip fitted into `canvas` over a blurred fill of itself, through the preview's road (its
// picture scaled to the size it is drawn at) or export's (the picture whole).
std::shared_ptr<PixelBuffer> fittedOverItsBlurredFill(const std::filesystem::path& clip, CGSize canvas, bool preview) {
  const auto asset = Asset::make(clip);
  const auto track = asset->loadTracks(kCMMediaType_Video).at(0);
  auto composition = MutableComposition::make();
  composition->addMutableTrack(kCMMediaType_Video, 0)->insertTimeRange(track->timeRange(), track, kCMTimeZero);
  auto video = std::make_shared<VideoComposition>();
  video->frameDuration = CMTimeMake(1, 25);
  video->renderSize = canvas;
  CompositionLayer layer = layerOn(1, fitted(ClipTransform::FitMode::fit));
  layer.clipTimeRange = track->timeRange();
  layer.sourceTransform = track->preferredTransform();
  layer.frameFill = ClipCompositorInstructions::FrameFill::blurredSource;
  video->instructions.push_back(ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
      track->timeRange(), std::vector<CompositionLayer>{layer}, std::vector<CompositionLayer>{}, nullptr,
      std::vector<std::shared_ptr<const RenderedSticker>>{}, nullptr, DeliveryTarget::sdrRec709, nullptr)));
  video->customVideoCompositorClass = ViziVideoCompositor::compositorClass();
  const auto frames = composedFrames(composition, video, kCVPixelFormatType_32BGRA, preview);
  EXPECT_EQ(frames.size(), 1u);
  return frames.empty() ? nullptr : frames[0];
}

// A clip fitted into a canvas of the other orientation over its blurred fill: a phone's 4K
// landscape clip, HD landscape and portrait clips and a portrait one stored on its side.
struct FillCase {
  const char* what;
  int width, height;  // as stored
  CGSize canvas;
  bool turned = false;  // stored on its side, turned upright by its track
};
const std::vector<FillCase> kFillCases = {
    {"4K landscape in a 9:16 reel", 3840, 2160, {1080, 1920}},
    {"HD landscape in a 9:16 reel", 1920, 1080, {1080, 1920}},
    {"HD portrait in a 16:9 reel", 1080, 1920, {1920, 1080}},
    {"HD portrait stored on its side in a 16:9 reel", 1920, 1080, {1920, 1080}, true},
};

// A clip of one colour fitted into a canvas of the other orientation over a blurred fill of itself
// is that colour to the canvas's edges, through the preview's road and export's: a blur of a flat
// picture is that picture. Each fill is the fitted picture enlarged 1.8 to 3.2 times, which left
// its resampled edge rows part transparent and the edge-safe blur carried them on, 25 to 40 codes
// darker at the edge.
TEST(ComposedOutputFormats, AFlatClipOverItsBlurredFillIsItsColourToTheCanvasEdges) {
  test::TempDir dir("flat-fill");
  for (const auto& c : kFillCases) {
    SCOPED_TRACE(c.what);
    const auto clip = stillClip(dir.path(), "color=c=0xE6C828:s=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":r=25",
                                c.width, c.height, c.turned);
    for (const bool preview : {true, false}) {
      SCOPED_TRACE(preview ? "preview" : "export");
      const auto composed = fittedOverItsBlurredFill(clip, c.canvas, preview);
      ASSERT_TRUE(composed);
      const PixelBuffer& frame = *composed;
      const auto at = [&](int x, int y) { return frame.baseAddress() + std::size_t(y) * frame.bytesPerRow() + std::size_t(x) * 4; };
      // The clip's colour, from the picture itself in the middle of the canvas.
      const std::uint8_t* colour = at(frame.width() / 2, frame.height() / 2);
      int worst = 0, worstX = 0, worstY = 0;
      for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
          for (int k = 0; k < 3; ++k)
            if (const int off = std::abs(int(at(x, y)[k]) - int(colour[k])); off > worst) worst = off, worstX = x, worstY = y;
      EXPECT_LE(worst, 3) << "at (" << worstX << ", " << worstY << ")";
    }
  }
}

// The blurred fill, worked out along the axis of the canvas that the picture overflows, for a
// picture that varies only along that axis: `shown(u)` at its pixel u of `length`, enlarged by
// `scale` about the canvas's middle from its own edges carried on, blurred at σ as far as it
// reaches, clamped at its own extent, and cut to the canvas's `side`. Values 0 to 1 per pixel.
std::vector<double> blurredFillAcross(const std::function<double(long)>& shown, long length, double scale, long side,
                                      double sigma) {
  const double start = side / 2.0 - scale * double(length) / 2;
  const auto first = long(std::floor(start)), last = long(std::ceil(start + scale * double(length))) - 1;
  const auto enlarged = [&](long x) {
    const double u = std::clamp((double(std::clamp(x, first, last)) + 0.5 - start) / scale - 0.5, 0.0, double(length - 1));
    const auto i = long(std::floor(u));
    const double f = u - double(i);
    return (1 - f) * shown(i) + f * shown(std::min(i + 1, length - 1));
  };
  const auto reach = long(std::ceil(6 * sigma));
  std::vector<double> weights;
  double total = 0;
  for (long k = -reach; k <= reach; ++k) total += weights.emplace_back(std::exp(-double(k * k) / (2 * sigma * sigma)));
  std::vector<double> fill(static_cast<std::size_t>(side));
  for (long x = 0; x < side; ++x) {
    double sum = 0;
    for (long k = -reach; k <= reach; ++k) sum += weights[std::size_t(k + reach)] * enlarged(x + k);
    fill[std::size_t(x)] = sum / total;
  }
  return fill;
}

// What lies beyond the canvas's sides shows in the fill at them: the picture is enlarged to cover
// the canvas, blurred whole, clamped at its own edges, and only then cut to the canvas. White bars
// on black just beyond the sides, through the preview's road and export's, against that fill
// worked out here: blurred after the cut, clamped at the canvas's edge, the fill missed the bars
// and was up to 91 codes darker by the sides.
TEST(ComposedOutputFormats, ABlurredFillShowsThePictureBeyondTheCanvasSides) {
  test::TempDir dir("bars-fill");
  for (const auto& c : kFillCases) {
    SCOPED_TRACE(c.what);
    // Bars across the long side, 1/40 of it wide, one from 5/16 of it on and one up to 11/16: just
    // beyond the part of it the canvas shows, its middle 0.32 (from 0.342 to 0.658).
    const int along = std::max(c.width, c.height), across = std::min(c.width, c.height);
    const bool columns = c.width > c.height;
    const int bar = along / 40, firstBar = along * 5 / 16, secondBar = along * 11 / 16 - bar;
    const auto inBar = [&](long u) { return (u >= firstBar && u < firstBar + bar) || (u >= secondBar && u < secondBar + bar); };
    std::string source = "color=c=black:s=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":r=25";
    for (const int from : {firstBar, secondBar}) {
      const std::string at = std::to_string(from), width = std::to_string(bar), whole = std::to_string(across);
      source += columns ? ",drawbox=x=" + at + ":y=0:w=" + width + ":h=" + whole + ":color=white:t=fill"
                        : ",drawbox=x=0:y=" + at + ":w=" + whole + ":h=" + width + ":color=white:t=fill";
    }
    const auto clip = stillClip(dir.path(), source, c.width, c.height, c.turned);
    // The canvas's side the picture overflows (its long one shown along the canvas's short one),
    // and how far the fitted picture reaches across the other.
    const bool alongX = c.canvas.width < c.canvas.height;
    const auto side = long(alongX ? c.canvas.width : c.canvas.height);
    const auto other = long(alongX ? c.canvas.height : c.canvas.width);
    const double scale = double(other) / across;
    const double fittedHalf = double(across) * std::min(c.canvas.width, c.canvas.height) / along / 2;
    const auto expected = blurredFillAcross([&](long u) { return inBar(u) ? 1.0 : 0.0; }, along, scale, side,
                                            std::min(c.canvas.width, c.canvas.height) * ViziVideoCompositor::padBlurRadiusFraction);
    for (const bool preview : {true, false}) {
      SCOPED_TRACE(preview ? "preview" : "export");
      const auto composed = fittedOverItsBlurredFill(clip, c.canvas, preview);
      ASSERT_TRUE(composed);
      const PixelBuffer& frame = *composed;
      int worst = 0;
      long worstAlong = 0, worstAcross = 0;
      for (long v = 0; v < other; ++v) {
        if (std::abs(double(v) + 0.5 - double(other) / 2) < fittedHalf + 8) continue;  // the picture, not its fill
        for (long u = 0; u < side; ++u) {
          const long x = alongX ? u : v, y = alongX ? v : u;
          const std::uint8_t* px = frame.baseAddress() + std::size_t(y) * frame.bytesPerRow() + std::size_t(x) * 4;
          const int want = int(std::lround(255 * expected[std::size_t(u)]));
          for (int k = 0; k < 3; ++k)
            if (const int off = std::abs(int(px[k]) - want); off > worst) worst = off, worstAlong = u, worstAcross = v;
        }
      }
      EXPECT_LE(worst, 3) << "at " << worstAlong << " along the overflowing side, " << worstAcross << " across it";
    }
  }
}

// One digest line per frame.
std::string digests(const std::vector<std::shared_ptr<PixelBuffer>>& frames) {
  std::ostringstream out;
  for (const auto& f : frames) {
    std::uint64_t h = 1469598103934665603ull;
    for (auto byte : packedRows(*f, 0, std::size_t(kW) * 4)) h = (h ^ byte) * 1099511628211ull;
    out << h << "\n";
  }
  return out.str();
}

// Run again in a child process whose pool has one worker; the child writes its digests where
// the parent asks.
TEST(ComposedOutputFormats, OneWorkerComposesTheSameFramesAsAll) {
  const auto frames = reel().read(ViziVideoCompositor::compositorClass(), kCVPixelFormatType_32BGRA);
  ASSERT_EQ(frames.size(), kRecipes * kFramesPerRecipe);
  if (const char* path = std::getenv("TAMRIN_TEST_DIGEST_FILE")) {
    std::ofstream(path) << digests(frames);
    return;
  }
  if (WorkerPool::shared().threadCount() < 2) GTEST_SKIP() << "a single-core machine";
  test::TempDir dir("one-worker");
  const auto file = dir / "digests.txt";
  test::runCommand("TAMRIN_WORKER_THREADS=1 TAMRIN_TEST_DIGEST_FILE='" + file.string() +
                   "' '" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --gtest_filter=ComposedOutputFormats.OneWorkerComposesTheSameFramesAsAll >/dev/null");
  std::ifstream in(file);
  const std::string child{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(child, digests(frames));
}

}  // namespace
}  // namespace tamrin
