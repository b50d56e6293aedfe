// The editor window's preview, on the product's own paint path:
//   present: one 1080 × 1920 frame drawn into the preview area by the player layer's paint,
//     against a bare QPainter::drawImage of the same image into the same rectangle.
//   playback: a 1080 × 1920 30 fps project played in the real window offscreen (1500 × 950, the
//     real editor state and player); reports the GUI thread's CPU time per presented frame
//     against the frame interval, and frames the player presented that the view never painted.
//   reverse: J/K/L in the real window offscreen at 1500 × 950 (its opening size) and 1920 × 1080,
//     on 12 s 1080 × 1920 H.264 clips at 16 Mb/s with key frames 60, 250 and 300 frames apart and
//     a 20 s clip with one key frame, each frame's number drawn into its top as ten blocks. The
//     distinct pictures the preview paints are read back from the window's pixels: forward 1x,
//     J at -1x straight after forward play, straight after a seek and 0.3 s and 1 s after its
//     frame is shown, and J J / J J J (-2x,
//     -4x) straight after forward play, pressed at once and 0.3 s apart, each beside what the
//     player presented; with the time from the key to the first backward picture painted.
//
//   4k: the same runs at 1500 × 950 on 4K clips in the 1080 × 1920 project: a phone's (2160 × 3840
//     H.264 and HEVC, 3840 × 2160 H.264, 40 Mb/s; HEVC at 60 fps, and HEVC without B-frames), a
//     camera's 3840 × 2160 H.264 with every picture's timing in an SEI, a phone's 1080 × 1920 slow
//     motion at 240 fps, and
//     a 1080 × 1920 clip with the HEVC one over it on an overlay track, with forward at 2x and
//     4x beside them; and a phone's HDR clip (2160 × 3840 HEVC Main10, HLG) in that reel and in an
//     HDR (HLG) one and in the canvas its import gives an empty project (its own size), first with
//     its preview proxy building beside the runs, as after its import, then once the proxy is made.
//     TAMRIN_BENCH_TARGET=sdr, hlg or clip and TAMRIN_BENCH_PROXY=beside or made pick one.
//
//   scrub: the playhead dragged through a photo reel at 1500 × 950, a 2160 × 3840 canvas over an
//     HD clip with and without forty 12-megapixel photos over it as full-width stickers: the
//     pictures the preview paints a second while dragging (TMPDIR takes the photos, some 150 MB;
//     TAMRIN_BENCH_DRAG=seconds the drag's length, TAMRIN_BENCH_SCRUB=clip or photos one reel).
//
//   bench_editor_view [present|playback|reverse|4k|scrub|all] [key frame interval in frames…]

#include "../Support/MemoryPeak.h"
#include "../Support/ThreadCPUTime.h"
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "App/QtMainActor.h"
#include "../Support/MedianSeconds.h"
#include "Editor/ViziState.h"
#include "Platform/System/ProcessMemory.h"
#include "Playback/PlaybackController.h"
#include "UI/EditorView/EditorView.h"
#include "UI/EditorView/PlayerLayerView.h"

using namespace tamrin;
using Clock = std::chrono::steady_clock;

namespace {

using bench::threadCPUSeconds;

using bench::medianSeconds;

// The main actor of one run, shared while the run lasts, then retired as the application retires
// its own rather than destroyed: work the run left on the pool (the backdrop's still, a thumbnail)
// may still post to it when it ends.
class RunActor {
 public:
  RunActor() : actor_(std::make_unique<QtMainActor>()) { platform::MainActor::setShared(actor_.get()); }
  ~RunActor() {
    platform::MainActor::setShared(nullptr);
    QtMainActor::retire(std::move(actor_));
  }
  RunActor(const RunActor&) = delete;
  RunActor& operator=(const RunActor&) = delete;

  // The preview controller of the run, its player on this actor.
  std::shared_ptr<PlaybackController> playback() {
    PlaybackController::Collaborators collaborators;
    collaborators.player.mainActor = actor_.get();
    return std::make_shared<PlaybackController>(std::move(collaborators));
  }

 private:
  std::unique_ptr<QtMainActor> actor_;
};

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

// A 1080 × 1920 project of one clip: the first `frames` frames of `file`, fitted as an import
// fits it.
VideoProject portraitProject(const std::filesystem::path& file, int frames, int fps = 30) {
  VideoProject project;
  project.setRenderWidth(1080);
  project.setRenderHeight(1920);
  project.fps = fps;
  VideoTrack video;
  video.id = platform::UUID::random();
  video.clips = {VideoClip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero,
                           platform::CMTimeMake(frames, fps), platform::kCMTimeZero)};
  video.clips.front().transform().fitMode = ClipTransform::FitMode::fit;
  project.tracks = {video};
  return project;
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
  RunActor actor;
  {
    auto playback = actor.playback();
    ViziState state(std::make_shared<ExportController>(), playback, folder / "recents.json");
    const VideoProject project = portraitProject(file, 240);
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
  std::filesystem::remove_all(folder);
}


// How a numbered clip is coded: 1080 × 1920 H.264 at 16 Mb/s and 30 fps unless said.
struct Coding {
  int width = 1080, height = 1920;
  std::string codec = "libx264";
  std::string rate = "16M";
  int fps = 30;
  // Without B-frames, every picture a reference, as many phones record.
  bool lowDelay = false;
  // Every picture with its timing in an SEI, as cameras write H.264 (x264 only).
  bool pictureTiming = false;
  // HEVC Main10, 10-bit HLG on BT.2020 primaries, as phones record HDR (x265 only).
  bool hlg = false;
  // The blocks the frame number is drawn in: enough for 12 s at the coding's rate.
  int bits() const { return fps > 60 ? 12 : 10; }
  std::string name() const {
    return codec + "-" + std::to_string(width) + "x" + std::to_string(height) + "-" + rate +
           (fps == 30 ? "" : "-" + std::to_string(fps) + "fps") + (lowDelay ? "-ipp" : "") +
           (pictureTiming ? "-timing" : "") + (hlg ? "-hlg" : "");
  }
};

// At the coding's frame rate over moving bars, the frame number drawn across the top rows (a twelfth of the height)
// as ten blocks (twelve above 60 fps; block k white for bit k).
std::filesystem::path codedClip(const std::filesystem::path& folder, int seconds, int keyInterval,
                                const Coding& coding = {}) {
  const std::string d = std::to_string(seconds), g = std::to_string(keyInterval);
  const std::string w = std::to_string(coding.width), h = std::to_string(coding.height),
                    bits = std::to_string(coding.height / 12);
  const auto file = folder / ("coded-" + coding.name() + "-" + g + "-" + d + ".mp4");
  const std::string hlgTags = "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc";
  const std::string keys = coding.codec == "libx265" ? " -x265-params log-level=error:keyint=" + g + ":min-keyint=" +
                                                           g + ":scenecut=0" + (coding.lowDelay ? ":bframes=0" : "") +
                                                           (coding.hlg ? ":" + hlgTags : "") + " -tag:v hvc1"
                                                     : " -g " + g + " -keyint_min " + g + " -sc_threshold 0" +
                                                           (coding.lowDelay ? " -bf 0" : "") +
                                                           (coding.pictureTiming ? " -x264-params nal-hrd=vbr" : "");
  const std::string format = coding.hlg ? "yuv420p10le" : "yuv420p";
  const std::string colour = coding.hlg ? " -profile:v main10 -color_primaries bt2020 -color_trc arib-std-b67 "
                                          "-colorspace bt2020nc"
                                        : "";
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + w + "x" + h + ":r=" + std::to_string(coding.fps) +
      ":d=" + d + " -f lavfi -i \"nullsrc=s=" + std::to_string(coding.bits()) + "x1:r=" + std::to_string(coding.fps) +
      ":d=" + d +
      ",format=gray,geq=lum='if(mod(floor(N/pow(2\\,X))\\,2)\\,235\\,16)',scale=" + w + ":" + bits +
      ":flags=neighbor\" -filter_complex \"[0:v][1:v]overlay=0:0,format=" + format + "\" -c:v " + coding.codec +
      colour + " -preset veryfast -b:v " + coding.rate + " -maxrate " + coding.rate + " -bufsize " + coding.rate + keys + " '" +
      file.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
  return file;
}

// What the window shows: the frame numbers of the pictures the preview painted, read back from
// the window's own pixels after each paint, with the wall time each first appeared.
class PaintedPictures {
 public:
  // `picture`: the source's size, fitted into the 1080 × 1920 canvas. `clock`: the player's time
  // in seconds, read as each picture is seen; `fps`: the clip's frame rate.
  PaintedPictures(EditorView& view, std::function<double()> clock, QSizeF picture = QSizeF(1080, 1920), int fps = 30)
      : view_(view), clock_(std::move(clock)), fps_(fps), bits_(Coding{.fps = fps}.bits()) {
    const double scale = std::min(1080 / picture.width(), 1920 / picture.height());
    const double top = (1920 - picture.height() * scale) / 2;
    // Halfway down the blocks, as a share of the canvas height.
    row_ = (top + picture.height() / 24 * scale) / 1920;
  }
  struct Picture {
    int frame;
    Clock::time_point at;
    double behind;  // seconds the player's clock was past the frame's time when it was seen
  };
  // Runs the application's loop (sleeping between events) until `done` or `seconds` pass.
  void watch(const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      look();
      if (done() || Clock::now() >= end) loop.quit();
    });
    timer.start(3);
    loop.exec();
  }
  std::vector<Picture> take() { return std::exchange(pictures_, {}); }
  int current() const { return last_; }

 private:
  void look() {
    auto& layer = view_.playerLayer();
    if (layer.paintedFrameCount() == paintedSeen_) return;
    paintedSeen_ = layer.paintedFrameCount();
    const QRectF fitted = PlayerLayerView::fittedRect(QSizeF(1080, 1920), QRectF(layer.rect()));
    const QPoint origin = layer.mapTo(layer.window(), fitted.topLeft().toPoint());
    const int width = static_cast<int>(fitted.width());
    const int row = origin.y() + static_cast<int>(fitted.height() * row_);
    const QImage line =
        layer.screen()->grabWindow(layer.window()->winId(), origin.x(), row, width, 1).toImage();
    if (line.width() < width) return;
    int frame = 0;
    for (int bit = 0; bit < bits_; ++bit) {
      const int grey = qGray(line.pixel(static_cast<int>((bit + 0.5) * width / bits_), 0));
      if (grey > 80 && grey < 170) return;  // not one of ours
      if (grey >= 170) frame |= 1 << bit;
    }
    if (frame == last_) return;
    last_ = frame;
    pictures_.push_back({frame, Clock::now(), clock_() - frame / static_cast<double>(fps_)});
  }

  EditorView& view_;
  std::function<double()> clock_;
  int fps_;
  int bits_;
  double row_ = 0;
  std::int64_t paintedSeen_ = -1;
  int last_ = -1;
  std::vector<Picture> pictures_;
};

struct RunFigures {
  double peakMiB = 0;                 // resident memory at its highest
  std::size_t painted = 0;            // distinct pictures
  std::int64_t presented = 0;         // by the player
  double wall = 0;                    // seconds from the key
  double firstBackward = -1;          // seconds from the key to the first lower frame painted
  double longestWait = 0;             // seconds between two new pictures, after the first lower one
  double moved = 0;                   // seconds the playhead moved
  double mostBehind = 0;              // forwards: seconds the clock was past a picture at most
  int lowest = -1;
  std::string proxy;                  // where a heavy source's preview proxy stood during the run
};

// Where the preview proxy of a heavy source stands: building (the preview reads the source) or
// made (it reads the proxy); empty for a project that needs none.
std::string proxyStanding(const ViziState& state) {
  const auto& status = state.previewProxy.jobStatus.value();
  if (!status) return "";
  using Phase = PreviewProxyJobStatus::Phase;
  if (status->phase == Phase::completed) return "from its proxy";
  if (status->phase == Phase::failed) return "its proxy failed";
  return "its proxy building";
}

// `overlay`: a clip on an overlay track above `file`, at half the canvas in its lower half, so the
// frame numbers read are those of `file` beneath it. A heavy source (a phone's 10-bit HDR clip)
// gets a preview proxy as the project is set, as on import: `proxyMade` waits for it before the
// runs, otherwise they run with it building beside.
void benchReverseIn(QSize size, const std::filesystem::path& file, int frames, const std::string& label,
                    QSizeF picture = QSizeF(1080, 1920), bool fastForward = false,
                    const std::optional<std::filesystem::path>& overlay = std::nullopt, int fps = 30,
                    DeliveryTarget target = DeliveryTarget::sdrRec709, bool proxyMade = false,
                    bool clipCanvas = false) {
  RunActor actor;
  {
    auto playback = actor.playback();
    ViziState state(std::make_shared<ExportController>(), playback, file.parent_path() / "recents.json");
    VideoProject project = portraitProject(file, frames, fps);
    project.deliveryTarget = target;
    // `clipCanvas`, or TAMRIN_BENCH_PROJECT=clip: a project of the clip's own size, as importing it
    // into a new one makes.
    const char* asked = std::getenv("TAMRIN_BENCH_PROJECT");
    if (clipCanvas || (asked && std::string(asked) == "clip")) {
      project.setRenderWidth(static_cast<std::int64_t>(picture.width()));
      project.setRenderHeight(static_cast<std::int64_t>(picture.height()));
    }
    // TAMRIN_BENCH_FILL=blurred: the clip over a blurred fill of itself.
    if (const char* fill = std::getenv("TAMRIN_BENCH_FILL"); fill && std::string(fill) == "blurred")
      project.tracks.front().clips.front().compositor.frameFill = ClipCompositorInstructions::FrameFill::blurredSource;
    // TAMRIN_BENCH_LOOK=03-WarmFilm.cube: the clip graded with that built-in look.
    if (const char* look = std::getenv("TAMRIN_BENCH_LOOK"); look && *look)
      project.tracks.front().clips.front().color().look = LUTRef{look, 1.0};
    // TAMRIN_BENCH_EFFECT=grain (or any effect's raw name, comma-separated): the clip with those
    // effects at their default strength.
    if (const char* asked = std::getenv("TAMRIN_BENCH_EFFECT"); asked && *asked) {
      std::stringstream names(asked);
      for (std::string name; std::getline(names, name, ',');)
        if (const auto kind = clipEffectKindFromRaw(name))
          project.tracks.front().clips.front().compositor.effects.push_back(ClipEffect::make(*kind));
    }
    if (overlay) {
      VideoTrack above;
      above.id = platform::UUID::random();
      above.isOverlay = true;
      above.clips = {VideoClip(platform::UUID::random(), MediaReference::make(*overlay), platform::kCMTimeZero,
                               platform::CMTimeMake(frames, fps), platform::kCMTimeZero)};
      auto& placed = above.clips.front().transform();
      placed.fitMode = ClipTransform::FitMode::fit;
      placed.scale = 0.5;
      placed.offsetY = -0.25;
      project.tracks.push_back(above);
    }
    EditorView view(state, *playback);
    view.resize(size);
    view.show();
    state.setProject(project);
    playback->flush();
    auto& player = playback->player();
    PaintedPictures window(view, [&] { return platform::CMTimeGetSeconds(player.currentTime()); }, picture, fps);
    if (proxyMade) {
      const auto start = Clock::now();
      window.watch([&] { return proxyStanding(state) != "its proxy building"; }, 900);
      std::printf("%s  preview proxy: %s after %.1f s, the editor standing\n", label.c_str(),
                  proxyStanding(state).c_str(), std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The runs' names, with where the proxy stood in each.
    const auto named = [&](const RunFigures& f) { return f.proxy.empty() ? label : label + " (" + f.proxy + ")"; };
    const auto shows = [&](int frame) {
      const auto latest = player.videoOutput()->latestFrame();
      return latest.buffer && platform::CMTimeCompare(latest.time, platform::CMTimeMake(frame, fps)) == 0;
    };
    // Returns how long the frame took to be painted.
    const auto settle = [&](int frame) {
      const auto start = Clock::now();
      window.watch([&] { return shows(frame) && window.current() == frame; }, 60);
      const double painted = std::chrono::duration<double>(Clock::now() - start).count();
      window.watch([] { return false; }, 0.3);
      window.take();
      return painted;
    };
    using Command = PlaybackShuttle::Command;
    // Keys pressed at once from the state left, then watched for `seconds` or until it stops.
    const auto run = [&](const std::vector<Command>& keys, double seconds, int from) {
      const auto before = player.statistics().presented;
      const double startedAt = platform::CMTimeGetSeconds(player.currentTime());
      const auto start = Clock::now();
      const std::string proxyBefore = proxyStanding(state);
      bench::MemoryPeak peak;
      for (const auto key : keys) playback->shuttle(key);
      window.watch([&] { return !playback->isPlaying.value(); }, seconds);
      RunFigures figures;
      const std::string proxyAfter = proxyStanding(state);
      figures.proxy = proxyBefore == proxyAfter ? proxyAfter : proxyBefore + ", then " + proxyAfter;
      figures.peakMiB = peak.finish();
      figures.moved = std::abs(platform::CMTimeGetSeconds(player.currentTime()) - startedAt);
      figures.wall = std::chrono::duration<double>(Clock::now() - start).count();
      figures.presented = player.statistics().presented - before;
      std::set<int> distinct;
      std::optional<Clock::time_point> last;
      for (const auto& picture : window.take()) {
        distinct.insert(picture.frame);
        figures.mostBehind = std::max(figures.mostBehind, picture.behind);
        if (picture.frame < from && figures.firstBackward < 0)
          figures.firstBackward = std::chrono::duration<double>(picture.at - start).count();
        if (last)
          figures.longestWait = std::max(figures.longestWait, std::chrono::duration<double>(picture.at - *last).count());
        if (figures.firstBackward >= 0) last = picture.at;
      }
      figures.painted = distinct.size();
      figures.lowest = distinct.empty() ? -1 : *distinct.begin();
      return figures;
    };
    const double span = 9.5;
    const int end = frames - 1;
    // Forward from 0, then J straight away.
    playback->seek(platform::kCMTimeZero);
    settle(0);
    const auto forward = run({Command::forward}, span, 0);
    const int reached = window.current();
    const auto back = run({Command::reverse}, span, reached);
    playback->pause();
    const double forwardRate = forward.painted / forward.wall;
    std::printf("%s %dx%d  forward 1x: painted %zu presented %lld in %.2f s (%.1f a second), behind the clock at "
                "most %.0f ms, peak resident %.0f MiB\n",
                named(forward).c_str(), size.width(), size.height(), forward.painted, static_cast<long long>(forward.presented),
                forward.wall, forwardRate, forward.mostBehind * 1e3, forward.peakMiB);
    const auto report = [&](const char* name, const RunFigures& f, double expectedRate, double limit) {
      std::printf("%s %dx%d  %s: painted %zu presented %lld in %.2f s (%.0f %% of %.1f a second, limit %.0f), "
                  "first backward picture after %.0f ms (%.1f frame times), longest wait %.0f ms, playhead moved %.2f s, "
                  "peak resident %.0f MiB (%.2f x forward)\n",
                  named(f).c_str(), size.width(), size.height(), name, f.painted, static_cast<long long>(f.presented),
                  f.wall, 100 * f.painted / f.wall / expectedRate, expectedRate, limit, f.firstBackward * 1e3,
                  f.firstBackward * fps, f.longestWait * 1e3, f.moved, f.peakMiB, f.peakMiB / forward.peakMiB);
    };
    report("J -1x after forward", back, forwardRate, 95);
    // Forward at 2x and 4x (L L, L L L) from 0: what the backward rates are held against.
    for (const int speed : fastForward ? std::vector<int>{2, 4} : std::vector<int>{}) {
      playback->seek(platform::kCMTimeZero);
      settle(0);
      const auto fast = run(std::vector<Command>(speed == 2 ? 2 : 3, Command::forward), span, 0);
      playback->pause();
      std::printf("%s %dx%d  forward %dx: painted %zu presented %lld in %.2f s (%.1f a second), behind the clock at "
                  "most %.0f ms\n",
                  named(fast).c_str(), size.width(), size.height(), speed, fast.painted, static_cast<long long>(fast.presented),
                  fast.wall, fast.painted / fast.wall, fast.mostBehind * 1e3);
    }
    // J the moment a seek to the end is asked for, without waiting for its frame, from a player
    // standing at the start: no run before it still lets go of its decoders and frames.
    playback->seek(platform::kCMTimeZero);
    settle(0);
    playback->seek(platform::CMTimeMake(frames, fps));
    const auto afterSeek = run({Command::reverse}, span, end);
    playback->pause();
    report("J -1x after a seek", afterSeek, forwardRate, 95);
    // As a person mostly does it: a click on the timeline, its frame seen, then J.
    playback->seek(platform::kCMTimeZero);
    settle(0);
    playback->seek(platform::CMTimeMake(frames, fps));
    const double seekPainted = settle(end);
    const auto afterShownSeek = run({Command::reverse}, span, end);
    playback->pause();
    report("J -1x after a seek's frame is shown", afterShownSeek, forwardRate, 95);
    // The same with the frame looked at for a second before J.
    playback->seek(platform::kCMTimeZero);
    settle(0);
    playback->seek(platform::CMTimeMake(frames, fps));
    const double seekPaintedAgain = settle(end);
    std::printf("%s %dx%d  seek from the start to the last frame: painted after %.0f and %.0f ms\n", label.c_str(),
                size.width(), size.height(), seekPainted * 1e3, seekPaintedAgain * 1e3);
    window.watch([] { return false; }, 0.7);
    window.take();
    const auto afterLookedAtSeek = run({Command::reverse}, span, end);
    playback->pause();
    report("J -1x a second after a seek's frame is shown", afterLookedAtSeek, forwardRate, 95);
    for (const int speed : {2, 4}) {
      const int from = static_cast<int>(span * fps);
      playback->seek(platform::CMTimeMake(from - 2 * fps, fps));
      settle(from - 2 * fps);
      run({Command::forward}, 2, from - 2 * fps);
      const int at = window.current();
      std::vector<Command> keys(speed == 2 ? 2 : 3, Command::reverse);
      const auto fast = run(keys, span, at);
      playback->pause();
      report(speed == 2 ? "J J -2x after forward" : "J J J -4x after forward", fast, fps, 90);
    }
    // As a person presses them: J, and each further J 0.3 s after the last, measured from the
    // last press.
    for (const int speed : {2, 4}) {
      const int from = static_cast<int>(span * fps);
      playback->seek(platform::CMTimeMake(from - 2 * fps, fps));
      settle(from - 2 * fps);
      run({Command::forward}, 2, from - 2 * fps);
      for (int press = 1; press < (speed == 2 ? 2 : 3); ++press) {
        playback->shuttle(Command::reverse);
        window.watch([] { return false; }, 0.3);
      }
      window.take();
      const auto fast = run({Command::reverse}, span, window.current());
      playback->pause();
      report(speed == 2 ? "J, J 0.3 s apart -2x after forward" : "J, J, J 0.3 s apart -4x after forward", fast, fps,
             90);
    }
  }
}

void benchReverse(std::vector<int> intervals) {
  char pattern[] = "/tmp/tamrin-editor-view-reverse-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  if (intervals.empty()) intervals = {60, 250, 300, 0};
  // TAMRIN_BENCH_WINDOW=1280x800 measures that size alone.
  std::vector<QSize> sizes = {QSize(1500, 950), QSize(1920, 1080)};
  if (const char* asked = std::getenv("TAMRIN_BENCH_WINDOW")) {
    int width = 0, height = 0;
    if (std::sscanf(asked, "%dx%d", &width, &height) == 2) sizes = {QSize(width, height)};
  }
  try {
    for (const int interval : intervals) {
      // 0: a 20 s clip with one key frame.
      const int seconds = interval == 0 ? 20 : 12;
      const auto file = codedClip(folder, seconds, interval == 0 ? 1000 : interval);
      const std::string label = interval == 0 ? "one key frame (20 s)" : "key frames " + std::to_string(interval);
      for (const QSize size : sizes) benchReverseIn(size, file, seconds * 30, label);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  std::filesystem::remove_all(folder);
}
// A phone's 4K clips in a 1080 × 1920 reel, at the window's opening size: 2160 × 3840 H.264 and
// HEVC and 3840 × 2160 H.264, 40 Mb/s, HEVC at 60 fps and 60 Mb/s in a 60 fps reel, and HEVC
// without B-frames; a camera's 3840 × 2160 H.264 with SEI in every picture; a phone's slow motion,
// 1080 × 1920 H.264 at 240 fps in a 240 fps reel; key frames 30 frames apart at 30 fps (a second),
// or as many as asked.
void bench4K(std::vector<int> intervals) {
  char pattern[] = "/tmp/tamrin-editor-view-4k-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  if (intervals.empty()) intervals = {30};
  const std::vector<Coding> codings = {{2160, 3840, "libx264", "40M"},     {2160, 3840, "libx265", "40M"},
                                       {3840, 2160, "libx264", "40M"},     {2160, 3840, "libx265", "60M", 60},
                                       {2160, 3840, "libx265", "40M", 30, true},
                                       {3840, 2160, "libx264", "40M", 30, false, true},
                                       {1080, 1920, "libx264", "30M", 240},
                                       {2160, 3840, "libx265", "40M", 30, false, false, true}};
  const char* only = std::getenv("TAMRIN_BENCH_CODING");  // e.g. libx265-2160x3840-40M, or overlay
  // The HDR clip's rows: TAMRIN_BENCH_TARGET=sdr or hlg for one reel, TAMRIN_BENCH_PROXY=beside or
  // made for the runs with its proxy building or made.
  const auto asked = [](const char* name, const std::string& value) {
    const char* given = std::getenv(name);
    return !given || value == given;
  };
  // Proxies go to the run's own folder, each made afresh.
  setenv("XDG_CACHE_HOME", (folder / "caches").c_str(), 1);
  try {
    for (const int interval : intervals) {
      for (const auto& coding : codings) {
        if (only && coding.name() != only) continue;
        const int keyInterval = interval * coding.fps / 30;
        const auto file = codedClip(folder, 12, keyInterval, coding);
        const std::string label = coding.name() + " key frames " + std::to_string(keyInterval);
        if (!coding.hlg) {
          benchReverseIn(QSize(1500, 950), file, 12 * coding.fps, label, QSizeF(coding.width, coding.height), true,
                         std::nullopt, coding.fps);
          continue;
        }
        // In a 1080 × 1920 SDR reel, in an HDR (HLG) one and in the canvas its import gives an
        // empty project (its own 2160 × 3840, SDR): first as imported, its proxy building beside
        // the runs, then once the proxy is made.
        for (const std::string reel : {"sdr", "hlg", "clip"}) {
          if (!asked("TAMRIN_BENCH_TARGET", reel)) continue;
          const auto target = reel == "hlg" ? DeliveryTarget::hdrHLG : DeliveryTarget::sdrRec709;
          const std::string where = reel == "clip" ? " in its own canvas" : " in a " + reel + " reel";
          for (const bool made : {false, true}) {
            if (!asked("TAMRIN_BENCH_PROXY", made ? "made" : "beside")) continue;
            benchReverseIn(QSize(1500, 950), file, 12 * coding.fps, label + where, QSizeF(coding.width, coding.height),
                           true, std::nullopt, coding.fps, target, made, reel == "clip");
          }
        }
      }
      // A 1080 × 1920 base with the phone's HEVC clip over it.
      const Coding phone{2160, 3840, "libx265", "40M"};
      if (!only || std::string(only) == "overlay") {
        const auto base = codedClip(folder, 12, interval);
        const auto above = codedClip(folder, 12, interval, phone);
        benchReverseIn(QSize(1500, 950), base, 12 * 30,
                       "1080x1920 H.264 under " + phone.name() + " key frames " + std::to_string(interval),
                       QSizeF(1080, 1920), true, above);
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  std::filesystem::remove_all(folder);
}

// A photo reel dragged through: a 2160 × 3840 canvas over a 1080 × 1920 H.264 clip (30 fps, key
// frames a second apart), with or without forty 12-megapixel photos (3024 × 4032 JPEG) over it as
// full-width stickers, a second each. The playhead is dragged as the timeline's scrub moves it, a
// seek at each mouse move (every 16 ms) across the forty seconds in `seconds`; reports the
// pictures the preview painted a second while dragging and the GUI thread's share of the time.
void benchScrubIn(const std::filesystem::path& clip, const std::vector<std::filesystem::path>& photos,
                  double seconds) {
  RunActor actor;
  {
    auto playback = actor.playback();
    ViziState state(std::make_shared<ExportController>(), playback, clip.parent_path() / "recents.json");
    VideoProject project = portraitProject(clip, 40 * 30);
    project.setRenderWidth(2160);
    project.setRenderHeight(3840);
    for (std::size_t i = 0; i < photos.size(); ++i)
      project.stickers.emplace_back(platform::UUID::random(), MediaReference::make(photos[i]),
                                    platform::CMTimeMake(static_cast<std::int64_t>(i), 1), platform::CMTimeMake(1, 1),
                                    0.5, 0.5, 1.0);
    EditorView view(state, *playback);
    view.resize(1500, 950);
    view.show();
    state.setProject(project);
    playback->flush();
    const auto spin = [](const std::function<bool()>& done, double wait) {
      const auto end = Clock::now() + std::chrono::duration<double>(wait);
      while (!done() && Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    const auto ready = Clock::now();
    spin([&] { return playback->player().videoOutput()->latestFrame().buffer != nullptr; }, 300);
    spin([] { return false; }, 1);
    std::printf("scrub %s  first picture after %.1f s\n", photos.empty() ? "clip alone" : "40 photo stickers",
                std::chrono::duration<double>(Clock::now() - ready).count());
    // Twice: the first drag meets every photo for the first time.
    for (const char* pass : {"first", "second"}) {
      playback->seek(platform::kCMTimeZero);
      spin([] { return false; }, 1);
      const auto paintedBefore = view.playerLayer().paintedFrameCount();
      const auto presentedBefore = playback->player().statistics().presented;
      const double cpuBefore = threadCPUSeconds();
      bench::MemoryPeak peak;
      const auto start = Clock::now();
      double longestGap = 0;
      auto lastPainted = view.playerLayer().paintedFrameCount();
      auto lastChange = start;
      {
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
          const auto now = Clock::now();
          if (view.playerLayer().paintedFrameCount() != lastPainted) {
            longestGap = std::max(longestGap, std::chrono::duration<double>(now - lastChange).count());
            lastPainted = view.playerLayer().paintedFrameCount();
            lastChange = now;
          }
          const double done = std::chrono::duration<double>(now - start).count() / seconds;
          if (done >= 1) return loop.quit();
          playback->seek(platform::CMTimeMakeWithSeconds(done * 40, project.timescale));
        });
        timer.start(16);
        loop.exec();
      }
      const double wall = std::chrono::duration<double>(Clock::now() - start).count();
      const double cpu = threadCPUSeconds() - cpuBefore;
      const auto painted = view.playerLayer().paintedFrameCount() - paintedBefore;
      const auto presented = playback->player().statistics().presented - presentedBefore;
      std::printf("scrub %s  %s drag over 40 s in %.1f s: painted %lld (%.1f a second) presented %lld, longest "
                  "wait %.0f ms, GUI thread busy %.0f %%, peak resident %.0f MiB\n",
                  photos.empty() ? "clip alone" : "40 photo stickers", pass, wall, static_cast<long long>(painted),
                  static_cast<double>(painted) / wall, static_cast<long long>(presented), longestGap * 1e3,
                  100 * cpu / wall, peak.finish());
    }
  }
}

void benchScrub() {
  // Under TMPDIR where given: the photos take some 150 MB.
  std::string pattern = (std::filesystem::temp_directory_path() / "tamrin-editor-view-scrub-XXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  const auto clip = folder / "clip.mp4";
  const std::string clipCommand = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1080x1920:r=30:d=40 -c:v libx264 "
                                  "-preset veryfast -g 30 -pix_fmt yuv420p '" + clip.string() + "'";
  // Grain over the pattern, as a photo's detail, so each JPEG decodes as a camera's does.
  const std::string photoCommand = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=3024x4032:r=1:d=40 -vf "
                                   "noise=alls=12:allf=t -q:v 3 '" + (folder / "photo-%02d.jpg").string() + "'";
  if (std::system(clipCommand.c_str()) != 0 || std::system(photoCommand.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg failed\n");
    std::filesystem::remove_all(folder);
    return;
  }
  std::vector<std::filesystem::path> photos;
  for (int i = 1; i <= 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo-%02d.jpg", i);
    photos.push_back(folder / name);
  }
  // TAMRIN_BENCH_DRAG=seconds: how long the drag over the forty seconds takes (8 unless said).
  const char* drag = std::getenv("TAMRIN_BENCH_DRAG");
  const double seconds = drag ? std::atof(drag) : 8;
  const char* only = std::getenv("TAMRIN_BENCH_SCRUB");  // "clip" or "photos" for one of the two
  if (!only || std::string(only) == "clip") benchScrubIn(clip, {}, seconds);
  if (!only || std::string(only) == "photos") benchScrubIn(clip, photos, seconds);
  std::filesystem::remove_all(folder);
}
}  // namespace

int main(int argc, char** argv) {
  // The allocator as the editor sets it up, so memory peaks read as the editor's would.
  platform::configureAllocatorForLongSessions();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const std::string which = argc > 1 ? argv[1] : "all";
  if (which == "present" || which == "all") benchPresent();
  if (which == "playback" || which == "all") benchPlayback();
  if (which == "reverse" || which == "all") {
    std::vector<int> intervals;
    for (int i = 2; i < argc; ++i) intervals.push_back(std::atoi(argv[i]));
    benchReverse(intervals);
  }
  if (which == "scrub") benchScrub();
  if (which == "4k") {
    std::vector<int> intervals;
    for (int i = 2; i < argc; ++i) intervals.push_back(std::atoi(argv[i]));
    bench4K(intervals);
  }
  return 0;
}
