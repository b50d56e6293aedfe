// A frame composed smaller than its canvas, as a preview shown small composes it, is the canvas's
// frame brought down: a clip fitted to the canvas and one at its own pixels, titles and stickers
// land where they do on the whole canvas, at its scale, and a picture's edges where export's lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Engine/ExportServices/ExportServicesFixtures.h"
#include "Engine/Document/Title.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetTrack.h"

namespace tamrin {
namespace {

using namespace platform;

// The share of 4 × 4 blocks of `small` whose mean differs by more than 16 codes in a channel from
// that of `whole` brought down to its size: what a person sees, not the two resamplings' edges.
double blocksOff(const PixelBuffer& small, const PixelBuffer& whole) {
  const double s = double(whole.width()) / small.width();
  const auto at = [](const PixelBuffer& b, int x, int y, int c) {
    return double(b.baseAddress()[static_cast<std::size_t>(y) * b.bytesPerRow() + 4 * x + c]);
  };
  int off = 0, count = 0;
  for (int by = 0; by + 4 <= small.height(); by += 4) {
    for (int bx = 0; bx + 4 <= small.width(); bx += 4) {
      bool differs = false;
      for (int c = 0; c < 3; ++c) {
        double a = 0, b = 0;
        for (int y = by; y < by + 4; ++y)
          for (int x = bx; x < bx + 4; ++x) a += at(small, x, y, c);
        const int x0 = int(bx * s), y0 = int(by * s), x1 = int((bx + 4) * s), y1 = int((by + 4) * s);
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) b += at(whole, x, y, c);
        differs = differs || std::abs(a / 16 - b / ((x1 - x0) * (y1 - y0))) > 16;
      }
      off += differs;
      ++count;
    }
  }
  return double(off) / count;
}

TEST(PreviewCanvasScale, AFrameComposedSmallerIsTheCanvasFrameBroughtDown) {
  struct Case {
    const char* name;
    ClipTransform::FitMode fit;
    bool title;
  };
  for (const Case& c : {Case{"at its own pixels", ClipTransform::FitMode::none, false},
                        Case{"fitted, with a title", ClipTransform::FitMode::fit, true},
                        Case{"filled, with a title", ClipTransform::FitMode::fill, true}}) {
    SCOPED_TRACE(c.name);
    auto project = test::projectOf(test::shortClip(), CMTimeMake(1, 1), 480, 360);
    project.tracks[0].clips[0].transform().fitMode = c.fit;
    if (c.title) {
      // Large, on a box of its own: a title drawn at the canvas's scale or not shows at once.
      Title title(UUID::random(), "Preview", CMTimeMake(0, 1), CMTimeMake(1, 1), TitlePosition::lowerThird, 0.2);
      title.backgroundOpacity = 1;
      project.titles = {title};
    }
    const auto built = syncWait(CompositionBuilder::build(project));
    const CMTime at = CMTimeMake(5, 10);
    const auto whole = test::composedFrame(built, built.videoComposition(), at, project.frameDuration());
    const auto fitted = VideoComposition::fittedWithin(built.videoComposition(), CGSize{160, 200});
    ASSERT_NE(fitted, built.videoComposition());
    EXPECT_EQ(fitted->renderSize, (CGSize{160, 120}));
    const auto small = test::composedFrame(built, fitted, at, project.frameDuration());
    ASSERT_TRUE(whole && small);
    EXPECT_EQ(whole->width(), 480);
    ASSERT_EQ(small->width(), 160);
    ASSERT_EQ(small->height(), 120);
    EXPECT_LT(blocksOff(*small, *whole), 0.02);
  }
  // A canvas that fits already, or no bound, is drawn as it is.
  const auto built = syncWait(CompositionBuilder::build(test::projectOf(test::shortClip(), CMTimeMake(1, 1))));
  EXPECT_EQ(VideoComposition::fittedWithin(built.videoComposition(), CGSize{1920, 1080}), built.videoComposition());
  EXPECT_EQ(VideoComposition::fittedWithin(built.videoComposition(), CGSize{}), built.videoComposition());
}

// Where a flat picture over black ends on each side (left, right, top, bottom, in pixels from the
// frame's top left): through its middle row and column, each pixel counting for the share of the
// picture's level it reaches, so that edges between pixels are found to a small part of one.
std::array<double, 4> pictureEdges(const PixelBuffer& b) {
  const auto level = [&](int x, int y) {
    return double(b.baseAddress()[std::size_t(y) * b.bytesPerRow() + 4 * std::size_t(x) + 1]);
  };
  int x0 = b.width(), x1 = -1, y0 = b.height(), y1 = -1;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (level(x, y) > 40) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  if (x1 < 0) return {};
  const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double inside = level(cx, cy);
  const auto share = [&](int x, int y) { return std::clamp(level(x, y) / inside, 0.0, 1.0); };
  std::array<double, 4> edges{double(cx), double(cx), double(cy), double(cy)};
  for (int x = 0; x < b.width(); ++x) (x < cx ? edges[0] -= share(x, cy) : edges[1] += share(x, cy));
  for (int y = 0; y < b.height(); ++y) (y < cy ? edges[2] -= share(cx, y) : edges[3] += share(cx, y));
  return edges;
}

// A preview shown small reads its pictures brought down near the size they are drawn at, their
// sides rounded up to even numbers; whatever the rounding, each picture lies where export puts it,
// brought down to the view, to within half of the view's pixel. A portrait picture of 340 x 604
// in a 640 x 360 canvas shown at 128 x 72 is 40.5 pixels wide fitted, and was read 42 wide.
TEST(PreviewCanvasScale, APictureBroughtDownLiesWhereExportPutsItInEveryFitMode) {
  const auto upright = test::madeClip("upright-340x604.mp4", "color=c=0x909090:size=340x604:rate=10", 1, false);
  static const auto onItsSide = [] {
    auto clip = test::madeClip("on-its-side-604x340.mp4", "color=c=0x909090:size=604x340:rate=10", 1, false);
    test::writeTrackMatrix(clip, {0, 1, -1, 0, 340, 0});
    return clip;
  }();
  using Fit = ClipTransform::FitMode;
  const auto placed = [](Fit fit, double scale = 1, double offsetX = 0) {
    ClipTransform t;
    t.fitMode = fit, t.scale = scale, t.offsetX = offsetX;
    return t;
  };
  ClipTransform cropped = placed(Fit::fit);
  cropped.cropLeft = 0.13, cropped.cropRight = 0.07, cropped.cropTop = 0.05;
  struct Case {
    const char* name;
    bool turned;  // stored on its side, turned upright by its track
    ClipTransform transform;
    std::optional<ClipTransform> keyedTo;  // keyframed from `transform` at the start to this at the end
  };
  const std::vector<Case> cases = {
      {"fitted", false, placed(Fit::fit), std::nullopt},
      {"fitted, stored on its side", true, placed(Fit::fit), std::nullopt},
      {"fitted and cropped", false, cropped, std::nullopt},
      {"filled, keyframed smaller and across", false, placed(Fit::fill, 0.36, -0.1), placed(Fit::fill, 0.24, 0.2)},
      {"stretched to half", true, placed(Fit::stretch, 0.5, 0.1), std::nullopt},
      {"placed as it is, stored on its side", true, placed(Fit::none), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto project = test::projectOf(c.turned ? onItsSide : upright, CMTimeMake(1, 1), 640, 360);
    auto& clip = project.tracks[0].clips[0];
    // The track's turn, as importing the clip keeps it.
    if (c.turned)
      clip.sourceTransform =
          CodableCGAffineTransform(Asset::make(onItsSide)->loadTracks(kCMMediaType_Video).at(0)->preferredTransform());
    clip.transform() = c.transform;
    if (c.keyedTo) {
      const auto linear = KeyframeEasing::linear;
      clip.transformKeyframes() = KeyframeTrack<ClipTransform>(
          {{CMTimeMake(0, 1), c.transform, linear}, {CMTimeMake(1, 1), *c.keyedTo, linear}});
    }
    const auto built = syncWait(CompositionBuilder::build(project));
    const CMTime at = CMTimeMake(5, 10);
    const auto exported = test::composedFrame(built, built.videoComposition(), at, project.frameDuration(), false);
    const auto view = VideoComposition::fittedWithin(built.videoComposition(), CGSize{128, 72});
    const auto shown = test::composedFrame(built, view, at, project.frameDuration());
    ASSERT_TRUE(exported && shown);
    ASSERT_EQ(shown->width(), 128);
    const auto whole = pictureEdges(*exported), small = pictureEdges(*shown);
    for (std::size_t side = 0; side < 4; ++side) {
      SCOPED_TRACE("side " + std::to_string(side));
      EXPECT_NEAR(small[side], whole[side] / 5, 0.5);
    }
  }
}

// A crop's edges land within half a pixel of where the crop puts them, in export and in a preview
// composed at a third of the canvas: a flat 16:9 picture fitted at half the canvas, cropped on all
// four sides by fractions that fall between pixels.
TEST(PreviewCanvasScale, ACropsEdgesLieWithinHalfAPixelOfTheirPlace) {
  const auto flat = test::madeClip("flat-1920x1080.mp4", "color=c=0x909090:size=1920x1080:rate=10", 1, false);
  auto project = test::projectOf(flat, CMTimeMake(1, 1), 1920, 1080);
  auto& transform = project.tracks[0].clips[0].transform();
  transform.fitMode = ClipTransform::FitMode::fit;
  transform.scale = 0.5;
  transform.cropLeft = 0.1234, transform.cropRight = 0.0777, transform.cropTop = 0.0611, transform.cropBottom = 0.1333;
  const CGSize canvas{1920, 1080}, picture{1920, 1080};
  // The crop's place on the canvas, from the frame's top left.
  const CGRect kept = transform.cropRect(picture).applying(transform.cropNormalization(picture))
                          .applying(transform.affine(picture, canvas));
  const std::array<double, 4> exact{kept.minX(), kept.maxX(), canvas.height - kept.maxY(), canvas.height - kept.minY()};
  const auto built = syncWait(CompositionBuilder::build(project));
  const CMTime at = CMTimeMake(5, 10);
  for (const double share : {1.0, 1 / 3.0}) {
    SCOPED_TRACE(share == 1 ? "export" : "preview");
    const auto video = share == 1 ? built.videoComposition()
                                  : VideoComposition::fittedWithin(built.videoComposition(), CGSize{640, 360});
    const auto frame = test::composedFrame(built, video, at, project.frameDuration());
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width(), int(std::lround(canvas.width * share)));
    const auto edges = pictureEdges(*frame);
    for (std::size_t side = 0; side < 4; ++side) {
      SCOPED_TRACE("side " + std::to_string(side));
      EXPECT_NEAR(edges[side], exact[side] * share, 0.5);
    }
  }
}

// The mean of each channel over an n × n block, the largest difference from that of `whole`
// brought down to its size.
double worstBlock(const PixelBuffer& small, const PixelBuffer& whole, int n) {
  const double s = double(whole.width()) / small.width();
  const auto at = [](const PixelBuffer& b, int x, int y, int c) {
    return double(b.baseAddress()[static_cast<std::size_t>(y) * b.bytesPerRow() + 4 * x + c]);
  };
  double worst = 0;
  for (int by = 0; by + n <= small.height(); by += n)
    for (int bx = 0; bx + n <= small.width(); bx += n)
      for (int c = 0; c < 3; ++c) {
        double a = 0, b = 0;
        for (int y = by; y < by + n; ++y)
          for (int x = bx; x < bx + n; ++x) a += at(small, x, y, c);
        const int x0 = int(bx * s), y0 = int(by * s), x1 = int((bx + n) * s), y1 = int((by + n) * s);
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) b += at(whole, x, y, c);
        worst = std::max(worst, std::abs(a / (n * n) - b / ((x1 - x0) * (y1 - y0))));
      }
  return worst;
}

// Pixellation averages blocks of the picture's pixels: shown small, a crisp clip shows the
// blocks export draws, not blocks of a picture brought down first.
TEST(PreviewCanvasScale, APixellatedClipShowsExportsBlocksAtASmallView) {
  auto project = test::projectOf(test::testPatternClip(640, 360, 1, "-c:v libx264 -preset ultrafast -qp 0"),
                                 CMTimeMake(1, 1), 360, 640);
  auto& clip = project.tracks[0].clips[0];
  clip.transform().fitMode = ClipTransform::FitMode::fit;
  clip.effects() = {ClipEffect::make(ClipEffectKind::pixellate, 0.5)};
  const auto built = syncWait(CompositionBuilder::build(project));
  const CMTime at = CMTimeMake(5, 10);
  const auto exported = test::composedFrame(built, built.videoComposition(), at, project.frameDuration());
  const auto view = VideoComposition::fittedWithin(built.videoComposition(), CGSize{120, 214});
  const auto shown = test::composedFrame(built, view, at, project.frameDuration());
  ASSERT_TRUE(exported && shown);
  ASSERT_EQ(shown->width(), 120);
  EXPECT_LT(blocksOff(*shown, *exported), 0.01);
  EXPECT_LT(worstBlock(*shown, *exported, 8), 24);
}

}  // namespace
}  // namespace tamrin
