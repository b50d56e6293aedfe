// A frame composed smaller than its canvas, as a preview shown small composes it, is the canvas's
// frame brought down: a clip fitted to the canvas and one at its own pixels, titles and stickers
// land where they do on the whole canvas, at its scale.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/ExportServices/ExportServicesFixtures.h"
#include "Engine/Document/Title.h"

namespace tamrin {
namespace {

using namespace platform;

std::shared_ptr<PixelBuffer> frameThrough(const BuiltComposition& built, std::shared_ptr<const VideoComposition> video,
                                          CMTime time, CMTime frame) {
  auto reader = AssetReader::make(std::shared_ptr<const MutableComposition>(built.composition()));
  reader->setTimeRange(CMTimeRangeMake(time, frame));
  auto output = AssetReaderVideoCompositionOutput::make(built.composition()->tracks(kCMMediaType_Video),
                                                        {kCVPixelFormatType_32BGRA, {}, {}, {}});
  output->videoComposition = std::move(video);
  output->scalesSourcesToDrawnSize = true;
  reader->addOutput(output);
  EXPECT_TRUE(reader->startReading());
  auto sample = output->copyNextSampleBuffer();
  return sample ? sample->imageBuffer() : nullptr;
}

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
    const auto whole = frameThrough(built, built.videoComposition(), at, project.frameDuration());
    const auto fitted = VideoComposition::fittedWithin(built.videoComposition(), CGSize{160, 200});
    ASSERT_NE(fitted, built.videoComposition());
    EXPECT_EQ(fitted->renderSize, (CGSize{160, 120}));
    const auto small = frameThrough(built, fitted, at, project.frameDuration());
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

}  // namespace
}  // namespace tamrin
