// The editor window's preview, on the product's own paint path:
//   present: one 1080 × 1920 frame drawn into the preview area by the player layer's paint,
//     against a bare QPainter::drawImage of the same image into the same rectangle.
//   playback: a 1080 × 1920 30 fps project played in the real window offscreen (1500 × 950, the
//     real editor state and player); reports the GUI thread's CPU time per presented frame
//     against the frame interval, and frames the player presented that the view never painted.
//
//   bench_editor_view [present|playback|all]

#include "../Support/ThreadCPUTime.h"
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QEventLoop>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "App/QtMainActor.h"
#include "../Support/MedianSeconds.h"
#include "Editor/ViziState.h"
#include "Playback/PlaybackController.h"
#include "UI/EditorView/EditorView.h"
#include "UI/EditorView/PlayerLayerView.h"

using namespace tamrin;
using Clock = std::chrono::steady_clock;

namespace {

using bench::threadCPUSeconds;

using bench::medianSeconds;

void benchPresent() {
  auto frame = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, 1080, 1920);
  for (int y = 0; y < frame->height(); ++y) {
    auto* row = frame->baseAddress() + static_cast<std::size_t>(y) * frame->bytesPerRow();
    for (int x = 0; x < frame->width(); ++x) {
      row[4 * x] = static_cast<std::uint8_t>(x);
      row[4 * x + 1] = static_cast<std::uint8_t>(y);
      row[4 * x + 2] = static_cast<std::uint8_t>(x + y);
      row[4 * x + 3] = 255;
    }
  }
  // The preview area of the 1500 × 950 window.
  QImage target(1112, 520, QImage::Format_RGB32);
  const QRectF bounds(0, 0, target.width(), target.height());
  const QRectF fitted = PlayerLayerView::fittedRect(QSizeF(1080, 1920), bounds);
  const QImage same(frame->baseAddress(), frame->width(), frame->height(),
                    static_cast<qsizetype>(frame->bytesPerRow()), QImage::Format_RGB32);
  QPainter painter(&target);
  const double bare = medianSeconds(9, 60, [&] { painter.drawImage(fitted, same); });
  // What a new frame repaints: the picture's rectangle.
  const QRectF dirty = fitted.toAlignedRect();
  const double layer = medianSeconds(9, 60, [&] { PlayerLayerView::presentFrame(painter, bounds, frame.get(), dirty); });
  std::printf("present  bare drawImage %.3f ms  player layer %.3f ms  ratio %.2f (limit 1.50)\n", bare * 1e3,
              layer * 1e3, layer / bare);
}

void benchPlayback() {
  char pattern[] = "/tmp/tamrin-editor-view-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const auto file = folder / "bars.mp4";
  const std::string command = "ffmpeg -v error -y -f lavfi -i smptebars=s=1080x1920:r=30:d=8 -c:v libx264 -preset "
                              "ultrafast -pix_fmt yuv420p '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg failed\n");
    return;
  }
  QtMainActor actor;
  platform::MainActor::setShared(&actor);
  {
    PlaybackController::Collaborators collaborators;
    collaborators.player.mainActor = &actor;
    auto playback = std::make_shared<PlaybackController>(std::move(collaborators));
    ViziState state(std::make_shared<ExportController>(), playback, folder / "recents.json");
    VideoProject project;
    project.setRenderWidth(1080);
    project.setRenderHeight(1920);
    VideoTrack video;
    video.id = platform::UUID::random();
    video.clips = {VideoClip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero,
                             platform::CMTimeMake(240, 30), platform::kCMTimeZero)};
    project.tracks = {video};
    EditorView view(state, *playback);
    view.resize(1500, 950);
    view.show();
    state.setProject(project);
    playback->flush();
    const auto spin = [](auto done, double seconds) {
      const auto end = Clock::now() + std::chrono::duration<double>(seconds);
      while (!done() && Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    spin([&] { return playback->player().videoOutput()->latestFrame().buffer != nullptr; }, 60);
    spin([] { return false; }, 0.5);
    const auto before = playback->player().statistics();
    const auto paintedBefore = view.playerLayer().paintedFrameCount();
    const double cpuBefore = threadCPUSeconds();
    playback->play();
    {
      // Sleeps between events, as the application's loop does.
      QEventLoop loop;
      QTimer::singleShot(6000, &loop, &QEventLoop::quit);
      loop.exec();
    }
    playback->pause();
    const double cpu = threadCPUSeconds() - cpuBefore;
    spin([] { return false; }, 0.2);
    const auto after = playback->player().statistics();
    const auto presented = after.presented - before.presented;
    const auto painted = view.playerLayer().paintedFrameCount() - paintedBefore;
    const double perFrame = presented > 0 ? cpu / static_cast<double>(presented) : 0;
    std::printf("playback presented %lld dropped %lld painted %lld  GUI thread %.2f ms per frame = %.3f of the "
                "interval (limit 0.25)  unpainted %lld\n",
                static_cast<long long>(presented), static_cast<long long>(after.dropped - before.dropped),
                static_cast<long long>(painted), perFrame * 1e3, perFrame * 30, static_cast<long long>(presented - painted));
  }
  platform::MainActor::setShared(nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const std::string which = argc > 1 ? argv[1] : "all";
  if (which == "present" || which == "all") benchPresent();
  if (which == "playback" || which == "all") benchPlayback();
  return 0;
}
