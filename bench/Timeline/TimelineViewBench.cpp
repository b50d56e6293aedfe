// The timeline view's frame: layout and paint of one step of a scroll sweep and of a zoom sweep
// from 1 to 30, with 1,000 clips on two video and two
// audio lanes (and 100 for comparison) at 1920 × 450 offscreen, every envelope cached; the same
// with the lanes' periphery (titles, stickers, markers, beats, music, transitions) on and off;
// a playhead publish against a full repaint; and a selection step.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Editor/ViziState.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "UI/Timeline/TimelineView.h"

namespace {

using namespace tamrin;
using platform::CMTimeMake;

QApplication& application() {
  static int argc = 1;
  static char name[] = "bench_timeline_view";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

// One real 30 s recording every clip plays from, made once.
const std::filesystem::path& sourceFile() {
  static const std::filesystem::path file = [] {
    const auto path = std::filesystem::temp_directory_path() / "tamrin-timeline-bench.wav";
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=f=220:d=30:r=48000 '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    return path;
  }();
  return file;
}

// `clips` clips of 1 s spread over two video and two audio tracks, back to back on each. The audio
// clips play the recording (their waveforms cached); the video clips name no file, so that the
// preview proxy builder, which would probe every video source, stays out of the timing.
VideoProject project(int clips) {
  VideoProject p;
  for (const auto& [kind, overlay] : {std::pair{VideoTrack::Kind::video, false}, std::pair{VideoTrack::Kind::video, true},
                                      std::pair{VideoTrack::Kind::audio, false}, std::pair{VideoTrack::Kind::audio, false}}) {
    VideoTrack track;
    track.id = platform::UUID::random();
    track.kind = kind;
    track.isOverlay = overlay;
    p.tracks.push_back(std::move(track));
  }
  for (int i = 0; i < clips; ++i) {
    auto& track = p.tracks[static_cast<std::size_t>(i % 4)];
    const bool audio = track.kind == VideoTrack::Kind::audio;
    VideoClip clip(platform::UUID::random(), audio ? MediaReference::make(sourceFile()) : MediaReference(),
                   CMTimeMake(i % 20, 1), CMTimeMake(1, 1), CMTimeMake(i / 4, 1));
    track.clips.push_back(std::move(clip));
  }
  return p;
}

// 1,000 clips of 1 s back to back on the base lane with a transition at each of the 999 cuts, two
// more lanes, and with `layers`: 200 titles and stickers, 100 markers, a 120 BPM grid and a music
// bed. Without them the lanes alone, for comparison.
VideoProject periphery(bool layers) {
  VideoProject p = project(0);
  auto& base = p.tracks[0];
  for (int i = 0; i < 1000; ++i) {
    VideoClip clip(platform::UUID::random(), MediaReference(), CMTimeMake(0, 1), CMTimeMake(1, 1), CMTimeMake(i, 1));
    if (layers && i < 999) clip.transitionToNext = CodableCMTime(CMTimeMake(1, 4));
    base.clips.push_back(std::move(clip));
  }
  if (!layers) return p;
  for (int i = 0; i < 100; ++i) {
    p.titles.emplace_back(platform::UUID::random(), "Title " + std::to_string(i), CMTimeMake(i * 10, 1), CMTimeMake(3, 1));
    p.stickers.emplace_back(platform::UUID::random(), MediaReference::make("/media/sticker.png"), CMTimeMake(i * 10 + 4, 1),
                            CMTimeMake(3, 1));
    p.markers.emplace_back(platform::UUID::random(), CMTimeMake(i * 10 + 5, 1), "Marker",
                           i % 2 ? MarkerKind::chapter : MarkerKind::generic);
  }
  p.beatGrid = BeatGrid(120, platform::kCMTimeZero, 4);
  MusicBed bed;
  bed.source = MediaReference::make(sourceFile());
  p.music = bed;
  return p;
}

struct Editor {
  platform::ManualClock clock;
  platform::ManualMainActor actor{clock};
  std::unique_ptr<ViziState> state;
  std::unique_ptr<TimelineView> view;

  explicit Editor(int clips) : Editor(project(clips)) {}
  explicit Editor(VideoProject start) {
    // Only a project that plays the recording asks for its envelope.
    bool playsRecording = start.music.has_value();
    for (const auto& track : start.tracks)
      for (const auto& clip : track.clips) playsRecording = playsRecording || clip.source.lastKnownPath == sourceFile().string();
    application();
    platform::MainActor::setShared(&actor);
    state = std::make_unique<ViziState>("/nonexistent/recents.json", &clock);
    state->setProject(std::move(start));
    view = std::make_unique<TimelineView>(*state);
    view->resize(1920, 450);
    view->show();
    settle();
    // Every envelope cached before timing.
    view->grab();
    const auto path = sourceFile().string();
    if (playsRecording)
      actor.runUntil(
        [&] {
          return state->waveforms
              .envelope(path, WaveformStore::FetchPolicy::visible(), [&]() -> std::optional<std::filesystem::path> { return sourceFile(); })
              .has_value();
        },
        std::chrono::seconds(60));
    // What setting the project started in the background (proxy checks, probes) ends before timing.
    int quiet = 0;
    actor.runUntil(
        [&] {
          quiet = platform::WorkerPool::shared().outstanding() == 0 && actor.pendingCount() == 0 ? quiet + 1 : 0;
          return quiet >= 4;
        },
        std::chrono::seconds(120));
  }
  ~Editor() {
    view.reset();
    actor.runUntil([] { return platform::WorkerPool::shared().outstanding() == 0; }, std::chrono::seconds(20));
    state.reset();
    platform::MainActor::setShared(nullptr);
  }
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
};

// Counts the view's own paints, so that a step is known to have painted, as the window paints it
// after a change (once, and again only where a child shown or hidden exposes it).
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// One step: the change, then the window's own turn (the posted refresh and the one paint). The
// slowest step of the run is reported as `worst_step_ms`, since every step must keep the frame rate,
// and the middle one as `median_step_ms`, which a single slow step on a busy machine leaves alone.
template <class Change>
void sweep(benchmark::State& st, Editor& editor, Change change) {
  PaintCounter counter;
  editor.view->installEventFilter(&counter);
  std::vector<double> steps;
  for (auto _ : st) {
    const int before = counter.paints;
    const auto started = std::chrono::steady_clock::now();
    change();
    editor.settle();
    steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    if (counter.paints == before) {
      st.SkipWithError("a step did not paint the view");
      break;
    }
  }
  editor.view->removeEventFilter(&counter);
  if (steps.empty()) return;
  std::sort(steps.begin(), steps.end());
  st.counters["worst_step_ms"] = steps.back();
  st.counters["median_step_ms"] = steps[steps.size() / 2];
}

// One scroll step at zoom 10, and one zoom step of a sweep 1 to 30, each painted.
void scrollSweep(benchmark::State& st, Editor& editor) {
  editor.state->setTimelineZoom(10, TimelineZoomAnchor::viewportX(0));
  editor.settle();
  auto* bar = editor.view->findChild<QScrollBar*>();
  const int step = std::max(bar->maximum() / 200, 1);
  int value = 0;
  sweep(st, editor, [&] {
    value = value + step > bar->maximum() ? 0 : value + step;
    bar->setValue(value);
  });
}

void zoomSweep(benchmark::State& st, Editor& editor) {
  double zoom = 1;
  sweep(st, editor, [&] {
    zoom = zoom >= 30 ? 1 : std::min(zoom * 1.1, 30.0);
    editor.state->setTimelineZoom(zoom, TimelineZoomAnchor::viewportX(960));
  });
}

void BM_ScrollSweepStep(benchmark::State& st) {
  Editor editor(static_cast<int>(st.range(0)));
  scrollSweep(st, editor);
}

void BM_ZoomSweepStep(benchmark::State& st) {
  Editor editor(static_cast<int>(st.range(0)));
  zoomSweep(st, editor);
}

// One move of a clip drag over 1,000 clips at zoom 10: the snap, the preview and the window's
// paint. The drag goes a few points right and back, so it never leaves the lane.
void BM_ClipDragMove(benchmark::State& st) {
  Editor editor(static_cast<int>(st.range(0)));
  editor.state->setTimelineZoom(10, TimelineZoomAnchor::viewportX(0));
  editor.settle();
  const auto frame = editor.view->layoutFrame();
  const TimelineView::Block* target = nullptr;
  for (const auto& block : frame.blocks) {
    if (!block.isAudio && block.width > 40 && block.x - frame.scrollX > 200 && block.x - frame.scrollX < frame.width - 200) {
      target = &block;
      break;
    }
  }
  if (!target) {
    st.SkipWithError("no block to drag");
    return;
  }
  const QPointF start = editor.view->widgetPoint(QPointF(target->x + target->width / 2, target->y + target->height / 2));
  QTest::mousePress(editor.view.get(), Qt::LeftButton, Qt::NoModifier, start.toPoint());
  editor.settle();
  int offset = 0;
  int direction = 1;
  sweep(st, editor, [&] {
    if (offset + 4 * direction > 60 || offset + 4 * direction < 4) direction = -direction;
    offset += 4 * direction;
    QTest::mouseEvent(QTest::MouseMove, editor.view.get(), Qt::NoButton, Qt::NoModifier,
                      (start + QPointF(offset, 0)).toPoint());
  });
  QTest::mouseRelease(editor.view.get(), Qt::LeftButton, Qt::NoModifier, (start + QPointF(offset, 0)).toPoint());
  editor.settle();
}

// One selection over 1,000 clips at zoom 10: two clips in view selected in turn, each painted.
void BM_SelectionStep(benchmark::State& st) {
  Editor editor(static_cast<int>(st.range(0)));
  editor.state->setTimelineZoom(10, TimelineZoomAnchor::viewportX(0));
  editor.settle();
  const auto frame = editor.view->layoutFrame();
  std::vector<platform::UUID> shown;
  for (const auto& block : frame.blocks) {
    if (block.x - frame.scrollX > 0 && block.x + block.width - frame.scrollX < frame.width) shown.push_back(block.clip->id);
    if (shown.size() == 2) break;
  }
  if (shown.size() < 2) {
    st.SkipWithError("no two blocks in view");
    return;
  }
  bool first = true;
  sweep(st, editor, [&] {
    editor.state->setSelectedClipID(shown[first ? 0 : 1]);
    first = !first;
  });
}

// The music strip is drawn only as far as the composition plays: the player has published the
// project's duration before timing, or the layers' figure would leave the strip out.
bool playsTheProject(benchmark::State& st, Editor& editor) {
  if (platform::CMTimeGetSeconds(editor.state->playback().duration.value()) > 0) return true;
  st.SkipWithError("the player published no duration for the project");
  return false;
}

void BM_PeripheryScrollSweepStep(benchmark::State& st) {
  Editor editor(periphery(st.range(0) != 0));
  if (playsTheProject(st, editor)) scrollSweep(st, editor);
}

void BM_PeripheryZoomSweepStep(benchmark::State& st) {
  Editor editor(periphery(st.range(0) != 0));
  if (playsTheProject(st, editor)) zoomSweep(st, editor);
}

// A published playhead time during playback against a repaint of the whole view, both through
// the window's own update path.
void BM_PlayheadPublish(benchmark::State& st) {
  Editor editor(periphery(true));
  editor.state->playback().duration.set(CMTimeMake(1000, 1));
  std::int64_t tick = 0;
  for (auto _ : st) {
    tick = (tick + 20) % 600'000;
    editor.state->playback().currentTime.set(CMTimeMake(tick, 600));
    editor.settle();
  }
}

void BM_FullRepaint(benchmark::State& st) {
  Editor editor(periphery(true));
  for (auto _ : st) {
    editor.view->update();
    editor.settle();
  }
}

}  // namespace

BENCHMARK(BM_PeripheryScrollSweepStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Whole sweeps, as below.
BENCHMARK(BM_PeripheryZoomSweepStep)->Arg(0)->Arg(1)->Iterations(74)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayheadPublish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollSweepStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
// Two whole sweeps of 37 steps (1 to 30 by a tenth, then back to 1), so that the mean covers every
// zoom alike rather than wherever the run happens to stop.
BENCHMARK(BM_ZoomSweepStep)->Arg(100)->Arg(1000)->Iterations(74)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipDragMove)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionStep)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
