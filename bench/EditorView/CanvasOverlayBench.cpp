// The preview overlays on the product's own paths, in the real window offscreen (1500 × 950, the
// real editor state and player, a 1920 × 1080 30 fps project made by ffmpeg):
//   drag: one crop-grip and one title-box drag step (the pointer event: request, live geometry,
//     layout; then the canvas repaint), against a repaint of the canvas alone, its picture and
//     layers included (limits 1.5 × and one 60 Hz frame).
//   play: 20 s of playback with a title on screen, unselected and then selected: the GUI
//     thread's CPU time (limit 1.05 ×) and the title measurements made.
//
//   bench_canvas_overlays [drag|play|all]

#include "../Support/ThreadCPUTime.h"
#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "../Support/MedianSeconds.h"
#include "App/QtMainActor.h"
#include "Editor/ViziState.h"
#include "Playback/PlaybackController.h"
#include "UI/Canvas/ClipCropOverlay.h"
#include "UI/Canvas/PreviewCanvas.h"
#include "UI/Canvas/TitleOffsetOverlay.h"
#include "UI/Canvas/TitlePinROIOverlay.h"
#include "UI/EditorView/EditorView.h"

using namespace tamrin;
using Clock = std::chrono::steady_clock;

namespace {

using bench::threadCPUSeconds;

void spin(const std::function<bool()>& done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void send(QWidget* widget, QEvent::Type type, const QPointF& local) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, local, widget->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    held, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &event);
}

struct Window {
  explicit Window(const std::filesystem::path& folder) {
    platform::MainActor::setShared(&actor);
    PlaybackController::Collaborators collaborators;
    collaborators.player.mainActor = &actor;
    playback = std::make_shared<PlaybackController>(std::move(collaborators));
    state = std::make_unique<ViziState>(std::make_shared<ExportController>(), playback, folder / "recents.json");
    // The overlays as the application places them.
    EditorView::Slots places;
    places.titlePinOverlay = [this](QWidget* parent) -> QWidget* { return new TitlePinROIOverlay(*state, parent); };
    places.titleOffsetOverlay = [this](QWidget* parent) -> QWidget* {
      return new TitleOffsetOverlay(*state, *playback, parent);
    };
    places.cropOverlay = [this](QWidget* parent) -> QWidget* { return new ClipCropOverlay(*state, *playback, parent); };
    view = std::make_unique<EditorView>(*state, *playback, std::move(places));
    view->resize(1500, 950);
    view->show();
  }
  ~Window() {
    view.reset();
    state.reset();
    playback.reset();
    spin([] { return false; }, 0.3);
    platform::MainActor::setShared(nullptr);
  }
  void show(const VideoProject& project) {
    state->setProject(project);
    playback->flush();
    spin([&] {
      return playback->installedSnapshot() == std::optional<VideoProject>(project) &&
             playback->player().videoOutput()->latestFrame().buffer != nullptr;
    }, 60);
    spin([] { return false; }, 0.3);
  }
  PreviewCanvas& canvas() { return view->previewCanvas(); }

  QtMainActor actor;
  std::shared_ptr<PlaybackController> playback;
  std::unique_ptr<ViziState> state;
  std::unique_ptr<EditorView> view;
};

VideoProject projectOf(const std::filesystem::path& file, int frames, bool titled) {
  VideoProject project;
  project.setRenderWidth(1920);
  project.setRenderHeight(1080);
  VideoTrack video;
  video.id = platform::UUID::random();
  VideoClip clip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero,
                 platform::CMTimeMake(frames, 30), platform::kCMTimeZero);
  clip.sourceNaturalSize = CodableCGSize(1920, 1080);
  video.clips = {clip};
  project.tracks = {video};
  if (titled)
    project.titles = {Title(platform::UUID::random(), "Overlay bench", platform::kCMTimeZero,
                            platform::CMTimeMake(frames, 30))};
  return project;
}

// Steps the pointer over `pressed` between two points of `space`; the window repaints what the
// step changed.
void reportStep(const char* name, Window& window, QWidget* pressed, QWidget* space, QPointF a, QPointF b) {
  PreviewCanvas& canvas = window.canvas();
  send(pressed, QEvent::MouseButtonPress, pressed->mapFrom(space, a.toPoint()));
  send(pressed, QEvent::MouseMove, QPointF(pressed->mapFrom(space, b.toPoint())));
  // The canvas as the drag shows it, repainted without a pointer event.
  // Each repaint goes through the event loop, as the window's own painting does.
  const auto paint = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); };
  paint();
  // The canvas's update alone leaves out the opaque picture within it (Qt paints only the
  // margins around it): the canvas and every layer on it are marked, picture included.
  const auto canvasLayers = canvas.findChildren<QWidget*>();
  const double repaint = bench::medianSeconds(9, 40, [&] {
    canvas.update();
    for (QWidget* layer : canvasLayers) layer->update();
    paint();
  });
  const double margins = bench::medianSeconds(9, 40, [&] {
    canvas.update();
    paint();
  });
  // The overlay's own repaint without a pointer event: the picture beneath it is drawn again too.
  const double overlay = bench::medianSeconds(9, 40, [&] {
    space->update();
    paint();
  });
  bool flip = true;
  const double step = bench::medianSeconds(9, 40, [&] {
    flip = !flip;
    send(pressed, QEvent::MouseMove, QPointF(pressed->mapFrom(space, (flip ? b : a).toPoint())));
    paint();
  });
  // The pointer event's own share: request, live geometry and layout.
  const double event = bench::medianSeconds(9, 40, [&] {
    flip = !flip;
    send(pressed, QEvent::MouseMove, QPointF(pressed->mapFrom(space, (flip ? b : a).toPoint())));
  });
  // The GUI thread's own CPU time per step and per canvas repaint, apart from other load.
  const auto cpuPerCall = [](const std::function<void()>& body) {
    constexpr int kCalls = 200;
    const double before = threadCPUSeconds();
    for (int i = 0; i < kCalls; ++i) body();
    return (threadCPUSeconds() - before) / kCalls;
  };
  const double stepCPU = cpuPerCall([&] {
    flip = !flip;
    send(pressed, QEvent::MouseMove, QPointF(pressed->mapFrom(space, (flip ? b : a).toPoint())));
    paint();
  });
  const double repaintCPU = cpuPerCall([&] {
    canvas.update();
    for (QWidget* layer : canvasLayers) layer->update();
    paint();
  });
  send(pressed, QEvent::MouseButtonRelease, pressed->mapFrom(space, a.toPoint()));
  std::printf("%-6s drag step %.3f ms (event %.3f ms)  canvas repaint %.3f ms  ratio %.2f (limit 1.50; step limit "
              "16.7 ms)  overlay repaint %.3f ms  ratio %.2f  canvas margins alone %.3f ms\n"
              "%-6s GUI-thread CPU: drag step %.3f ms  canvas repaint %.3f ms  ratio %.2f\n",
              name, step * 1e3, event * 1e3, repaint * 1e3, step / repaint, overlay * 1e3, step / overlay,
              margins * 1e3, name, stepCPU * 1e3, repaintCPU * 1e3, stepCPU / repaintCPU);
}

void benchDrag(const std::filesystem::path& file) {
  Window window(file.parent_path());
  auto project = projectOf(file, 60, false);
  window.show(project);
  const auto clipID = project.tracks[0].clips[0].id;
  window.state->select(ViziSelection::clip(clipID));
  window.state->setClipTab(ClipTab::frame);
  if (!window.state->setCropPreviewSuspension(clipID)) {
    std::fprintf(stderr, "the crop preview did not start\n");
    return;
  }
  spin([&] {
    auto* crop = dynamic_cast<ClipCropOverlay*>(window.canvas().cropOverlay());
    return crop && crop->currentPlacement().has_value();
  }, 30);
  auto* crop = dynamic_cast<ClipCropOverlay*>(window.canvas().cropOverlay());
  if (!crop || !crop->currentPlacement()) {
    std::fprintf(stderr, "no crop placement\n");
    return;
  }
  QWidget* grip = crop->grip(ClipCropOverlay::Handle::right);
  const QPointF at = grip->geometry().center();
  reportStep("crop", window, grip, crop, at - QPointF(20, 0), at - QPointF(60, 0));
  window.state->setCropPreviewSuspension(std::nullopt);

  auto titled = projectOf(file, 60, true);
  window.show(titled);
  window.state->select(ViziSelection::title(titled.titles[0].id));
  window.playback->seek(platform::CMTimeMake(1, 1));
  spin([&] {
    auto* overlay = dynamic_cast<TitleOffsetOverlay*>(window.canvas().titleOffsetOverlay());
    return overlay && overlay->box();
  }, 30);
  auto* overlay = dynamic_cast<TitleOffsetOverlay*>(window.canvas().titleOffsetOverlay());
  if (!overlay || !overlay->box()) {
    std::fprintf(stderr, "no title box\n");
    return;
  }
  QWidget* box = overlay->box();
  const QPointF centre = box->geometry().center();
  reportStep("title", window, box, overlay, centre, centre + QPointF(30, -12));
}

void benchPlay(const std::filesystem::path& file) {
  Window window(file.parent_path());
  const auto project = projectOf(file, 21 * 30, true);
  window.show(project);
  const auto play = [&](bool selected) {
    TitleOffsetOverlay::alphaScanCount = 0;
    window.state->select(selected ? ViziSelection::title(project.titles[0].id) : ViziSelection::none());
    window.playback->seek(platform::kCMTimeZero);
    spin([] { return false; }, 0.5);
    const auto before = window.playback->player().statistics();
    const double cpuBefore = threadCPUSeconds();
    window.playback->play();
    {
      // Sleeps between events, as the application's loop does.
      QEventLoop loop;
      QTimer::singleShot(20000, &loop, &QEventLoop::quit);
      loop.exec();
    }
    window.playback->pause();
    const double cpu = threadCPUSeconds() - cpuBefore;
    const auto presented = window.playback->player().statistics().presented - before.presented;
    std::printf("play   title %-10s GUI thread %.3f s over %lld frames  alphaScanCount %lld\n",
                selected ? "selected" : "unselected", cpu, static_cast<long long>(presented),
                static_cast<long long>(TitleOffsetOverlay::alphaScanCount));
    return cpu;
  };
  const double without = play(false);
  const double with = play(true);
  std::printf("play   selected / unselected %.3f (limit 1.05); one rendered title in the build\n", with / without);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TAMRIN_RESOURCES_DIR", TAMRIN_SOURCE_RESOURCES, 0);
  QApplication app(argc, argv);
  const std::string which = argc > 1 ? argv[1] : "all";
  char pattern[] = "/tmp/tamrin-overlay-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const auto file = folder / "bars.mp4";
  const std::string command = "ffmpeg -v error -y -f lavfi -i smptebars=s=1920x1080:r=30:d=22 -c:v libx264 -preset "
                              "ultrafast -pix_fmt yuv420p '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg failed\n");
    return 1;
  }
  if (which == "drag" || which == "all") benchDrag(file);
  if (which == "play" || which == "all") benchPlay(file);
  std::filesystem::remove_all(folder);
  return 0;
}
