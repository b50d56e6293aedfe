// A phone's tall clip imported into an empty project, whose canvas then takes the clip's size,
// played in the window: frames come while it plays, composed at the size the preview shows them
// rather than the canvas's, and they are the clip's picture; a frame or a movie exported from the
// same project keeps the canvas's full size.
#include <QKeyEvent>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "EditorWindowFixture.h"
#include "Engine/ExportServices/FrameExportService.h"
#include "Engine/ExportServices/VideoExportService.h"
#include "Engine/Remux/ImportRemuxing.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/Media/Asset.h"
#include "UI/EditorView/PlayerLayerView.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using test::EditorWindowTest;

constexpr int kClipWidth = 1440, kClipHeight = 2560;

// A second of ffmpeg's colour bars, taller than any canvas the window shows whole.
const fs::path& tallBars() {
  static const test::TempDir dir("tamrin-preview-size");
  static const fs::path file = [] {
    const auto made = dir / "tall-bars.mp4";
    test::runCommand("ffmpeg -v error -y -f lavfi -i smptebars=s=" + std::to_string(kClipWidth) + "x" +
                     std::to_string(kClipHeight) + ":r=30:d=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
                     made.string() + "'");
    return made;
  }();
  return file;
}

// The clip's first picture as ffmpeg brings it to width × height, RGB.
std::vector<std::uint8_t> referencePicture(const fs::path& scratch, int width, int height) {
  const auto raw = scratch / "reference.rgb";
  // Untagged HD is BT.709, as the preview reads it.
  test::runCommand("ffmpeg -v error -y -i '" + tallBars().string() + "' -frames:v 1 -vf scale=" + std::to_string(width) +
                   ":" + std::to_string(height) + ":flags=area:in_color_matrix=bt709 -f rawvideo -pix_fmt rgb24 '" +
                   raw.string() + "'");
  std::ifstream in(raw, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mean difference, in 8-bit codes, of 8 × 8 block means of a BGRA frame and an RGB picture of
// its size: the two scalers' filters differ at the bars' edges, the blocks hold what a person sees.
double blockDifference(const platform::PixelBuffer& frame, const std::vector<std::uint8_t>& rgb) {
  const int w = frame.width(), h = frame.height(), block = 8;
  double total = 0;
  int blocks = 0;
  for (int by = 0; by + block <= h; by += block) {
    for (int bx = 0; bx + block <= w; bx += block) {
      for (int c = 0; c < 3; ++c) {
        double shown = 0, wanted = 0;
        for (int y = by; y < by + block; ++y) {
          for (int x = bx; x < bx + block; ++x) {
            shown += frame.baseAddress()[static_cast<std::size_t>(y) * frame.bytesPerRow() + 4 * x + (2 - c)];
            wanted += rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c];
          }
        }
        total += std::abs(shown - wanted) / (block * block);
      }
      ++blocks;
    }
  }
  return blocks ? total / (3 * blocks) : 1e9;
}

class PreviewSizeWindowTest : public EditorWindowTest {
 protected:
  // The bars imported into a new project, built and shown.
  void importTallBars() {
    makeView();
    state->newProject();
    state->importClips({tallBars()}, std::make_shared<DefaultImportRemuxer>(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] {
      return !state->project().tracks.empty() && !state->project().tracks.front().clips.empty() &&
             playback->installedSnapshot().has_value() && playback->player().videoOutput()->latestFrame().buffer;
    })) << state->statusMessage().value_or("");
    settle();
  }
  // The picture's rectangle in the player layer, in device pixels.
  QSizeF shownSize() const {
    auto& layer = view->playerLayer();
    const QRectF fitted = PlayerLayerView::fittedRect(QSizeF(kClipWidth, kClipHeight), QRectF(layer.rect()));
    return fitted.size() * layer.devicePixelRatioF();
  }
};

TEST_F(PreviewSizeWindowTest, AClipPlayedInTheCanvasItsImportGivesComesAtItsShownSizeAndIsTheClipsPicture) {
  importTallBars();
  EXPECT_EQ(state->project().renderWidth(), kClipWidth) << "the canvas takes the clip's size";
  EXPECT_EQ(state->project().renderHeight(), kClipHeight);

  auto& player = playback->player();
  const auto before = player.statistics().presented;
  press(QStringLiteral("Play"));
  EXPECT_TRUE(waitUntil([&] { return player.statistics().presented >= before + 10; }, std::chrono::seconds(30)))
      << "frames arrive while it plays";
  press(QStringLiteral("Pause"));
  ASSERT_TRUE(waitUntil([&] { return !playback->isPlaying.value(); }));
  settle();

  const auto frame = player.videoOutput()->latestFrame().buffer;
  ASSERT_TRUE(frame);
  const QSizeF shown = shownSize();
  ASSERT_GT(shown.height(), 200);
  ASSERT_LT(shown.height(), kClipHeight / 2) << "the window shows the canvas smaller";
  // Composed at the size it is shown at: no larger, and not so small a person sees it blurred.
  EXPECT_NEAR(frame->width(), shown.width(), 2);
  EXPECT_NEAR(frame->height(), shown.height(), 2);

  // The clip's picture, within what two scalers' filters make of it.
  EXPECT_LT(blockDifference(*frame, referencePicture(dir.path(), frame->width(), frame->height())), 3.0);
  // And the window shows those pixels, drawn one to one.
  view->refresh();
  const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect area(view->playerLayer().mapTo(view.get(), QPoint(0, 0)), view->playerLayer().size());
  const QRectF picture = PlayerLayerView::fittedRect(QSizeF(frame->width(), frame->height()), QRectF(area));
  int matching = 0, sampled = 0;
  for (double u = 0.05; u < 1; u += 0.1) {
    for (double v = 0.05; v < 1; v += 0.1) {
      const int x = std::min(frame->width() - 1, static_cast<int>(u * frame->width()));
      const int y = std::min(frame->height() - 1, static_cast<int>(v * frame->height()));
      const std::uint8_t* p = frame->baseAddress() + static_cast<std::size_t>(y) * frame->bytesPerRow() + 4 * x;
      const QRgb on = shot.pixel(QPoint(static_cast<int>(picture.left() + u * picture.width()),
                                        static_cast<int>(picture.top() + v * picture.height())));
      ++sampled;
      if (std::abs(qRed(on) - p[2]) <= 12 && std::abs(qGreen(on) - p[1]) <= 12 && std::abs(qBlue(on) - p[0]) <= 12)
        ++matching;
    }
  }
  EXPECT_GE(matching, sampled * 9 / 10);
}

// The preview's size is the view's alone: a frame exported and a movie exported from the same
// project, the window still showing it small, are the canvas's full size.
TEST_F(PreviewSizeWindowTest, ThePreviewComposesAtNoMoreThanItsShownSizeWhileExportsKeepTheCanvas) {
  importTallBars();
  auto& player = playback->player();
  const auto frame = player.videoOutput()->latestFrame().buffer;
  ASSERT_TRUE(frame);
  const QSizeF shown = shownSize();
  EXPECT_LE(frame->width(), shown.width() + 1);
  EXPECT_LE(frame->height(), shown.height() + 1);

  // A larger window draws the paused frame again at its new size.
  view->resize(1920, 1300);
  settle();
  const QSizeF larger = shownSize();
  ASSERT_GT(larger.height(), shown.height() + 50);
  EXPECT_TRUE(waitUntil([&] {
    const auto now = player.videoOutput()->latestFrame().buffer;
    return now && std::abs(now->height() - larger.height()) <= 2;
  }, std::chrono::seconds(20))) << "still at " << player.videoOutput()->latestFrame().buffer->height();

  const VideoProject project = state->project();
  const platform::CMTime at = platform::CMTimeMake(15, 30);
  syncWait(FrameExportService::exportFrame(project, at, dir / "frame.png", PublishPolicy::failIfExists, nullptr,
                                           std::nullopt, std::nullopt));
  const auto png = platform::StillImageReader::read(dir / "frame.png");
  ASSERT_TRUE(png.pixels);
  EXPECT_EQ(png.pixels->width(), kClipWidth);
  EXPECT_EQ(png.pixels->height(), kClipHeight);

  VideoExportService service;
  syncWait(service.exportUsingWriter(
      project, {ExportCodec::h264(8'000'000), std::nullopt, ExportFileType::mpeg4, DeliveryTarget::sdrRec709},
      dir / "movie.mp4", PublishPolicy::failIfExists, nullptr, std::nullopt, std::nullopt));
  const auto tracks = platform::Asset::make(dir / "movie.mp4")->loadTracks(platform::kCMMediaType_Video);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0]->naturalSize().width, kClipWidth);
  EXPECT_EQ(tracks[0]->naturalSize().height, kClipHeight);
}

}  // namespace
}  // namespace tamrin
