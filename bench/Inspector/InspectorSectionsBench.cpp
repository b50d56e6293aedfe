// The inspector's Frame and Audio tabs and keyframe lanes, offscreen: one slider step over 1,000
// selected clips (batch write with its undo step, the refresh, layout and a synchronous repaint)
// against the same with one clip, its view share (everything after the write, GUI-thread CPU) in
// `view_cpu_ms`; selection write to painted; a diamond drag step over 1,000 diamonds; one lane's
// paint, whole and through a narrow strip.

#include "../Support/ThreadCPUTime.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "Editor/ViziState.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "UI/Inspector/InspectorAudioSection.h"
#include "UI/Inspector/InspectorFrameTab.h"
#include "UI/Inspector/InspectorGeometrySection.h"
#include "UI/Inspector/KeyframeLaneView.h"
#include "UI/Inspector/KeyframesSectionView.h"

namespace {

using namespace tamrin;
using platform::CMTimeMake;

QApplication& application() {
  static int argc = 1;
  static char name[] = "bench_inspector";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

KeyframeTrack<ClipTransform> motionKeys(int count, double seconds) {
  std::vector<Keyframe<ClipTransform>> keys;
  ClipTransform t;
  t.fitMode = ClipTransform::FitMode::fill;
  for (int i = 0; i < count; ++i) keys.emplace_back(platform::CMTimeMakeWithSeconds(seconds * i / count, 600), t, KeyframeEasing::linear);
  return KeyframeTrack<ClipTransform>(keys);
}

// `clips` clips of 2 s split over a video and an audio track; the video ones filled, the first keyframed.
VideoProject project(int clips, int motionKeyCount = 2) {
  VideoProject p;
  for (auto kind : {VideoTrack::Kind::video, VideoTrack::Kind::audio}) {
    VideoTrack track;
    track.id = platform::UUID::random();
    track.kind = kind;
    p.tracks.push_back(std::move(track));
  }
  for (int i = 0; i < clips; ++i) {
    auto& track = p.tracks[static_cast<std::size_t>(i % 2)];
    VideoClip clip(platform::UUID::random(), MediaReference(), CMTimeMake(0, 1), CMTimeMake(2, 1),
                   CMTimeMake(2 * (i / 2), 1));
    clip.transform().fitMode = ClipTransform::FitMode::fill;
    if (i == 0) clip.transformKeyframes() = motionKeys(motionKeyCount, 2);
    track.clips.push_back(std::move(clip));
  }
  return p;
}

using bench::threadCPUms;

struct Editor {
  platform::ManualClock clock;
  platform::ManualMainActor actor{clock};
  std::unique_ptr<ViziState> state;
  std::unique_ptr<QWidget> window;

  explicit Editor(VideoProject p) {
    application();
    platform::MainActor::setShared(&actor);
    state = std::make_unique<ViziState>("/nonexistent/recents.json", &clock);
    state->setProject(std::move(p));
    window = std::make_unique<QWidget>();
  }
  ~Editor() {
    window.reset();
    state.reset();
    platform::MainActor::setShared(nullptr);
  }
  template <class Section>
  Section& host(Section* section) {
    auto* column = new QVBoxLayout(window.get());
    column->addWidget(section);
    window->resize(300, 1400);
    window->show();
    QCoreApplication::processEvents();
    return *section;
  }
  void selectAll(int clips) {
    std::vector<platform::UUID> ids;
    for (const auto& track : state->project().tracks)
      for (const auto& clip : track.clips) ids.push_back(clip.id);
    ids.resize(static_cast<std::size_t>(clips));
    state->selectClipBatch(ids, state->project().tracks[0].clips[0].id);
  }
  // Clip to clip (the first two of the video track), each write painted.
  void alternateSelection(benchmark::State& s) {
    const auto a = state->project().tracks[0].clips[0].id;
    const auto b = state->project().tracks[0].clips[1].id;
    bool first = true;
    for (auto _ : s) {
      state->setSelectedClipID(first ? a : b);
      QCoreApplication::processEvents();
      window->repaint();
      first = !first;
    }
  }
  // One keyboard step on the slider, then what the user sees of it. Gives the view share: the
  // GUI thread's CPU time after the write returns (the posted refresh, layout and repaint).
  double step(QSlider& slider, bool up) {
    clock.advance(std::chrono::seconds(1));
    slider.triggerAction(up ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
    const double written = threadCPUms();
    show();
    return threadCPUms() - written;
  }
  // Kept out of line so a profiler can count it alone.
  [[gnu::noinline]] void show() {
    QCoreApplication::processEvents();
    window->repaint();
  }
};

// Slider steps, with the mean view share beside the step's own time.
void dragSteps(benchmark::State& s, Editor& editor, QSlider& slider) {
  bool up = true;
  double view = 0;
  for (auto _ : s) {
    view += editor.step(slider, up);
    up = !up;
  }
  s.counters["view_cpu_ms"] = benchmark::Counter(view, benchmark::Counter::kAvgIterations);
}

void BM_PanXStep(benchmark::State& s) {
  const int selected = static_cast<int>(s.range(0));
  Editor editor(project(1000));
  auto& frame = editor.host(new InspectorFrameTab(*editor.state, editor.state->playback()));
  editor.selectAll(selected);
  QCoreApplication::processEvents();
  auto& slider = frame.geometry().geometrySlider(ClipTransform::ReframeField::offsetX).slider();
  dragSteps(s, editor, slider);
}
BENCHMARK(BM_PanXStep)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_VolumeStep(benchmark::State& s) {
  const int selected = static_cast<int>(s.range(0));
  Editor editor(project(1000));
  auto& audio = editor.host(new InspectorAudioSection(*editor.state, editor.state->playback()));
  editor.selectAll(selected);
  QCoreApplication::processEvents();
  auto& slider = audio.volumeSlider().slider();
  dragSteps(s, editor, slider);
}
BENCHMARK(BM_VolumeStep)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

// Clip to clip on the Frame tab, the first clip with 300 motion keys, lanes shown.
void BM_SelectionToPaintedFrameTab(benchmark::State& s) {
  Editor editor(project(1000, 300));
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  auto* frame = new InspectorFrameTab(*editor.state, editor.state->playback(), box);
  auto* lanes = new KeyframesSectionView(*editor.state, editor.state->playback(), box);
  column->addWidget(frame);
  column->addWidget(lanes);
  editor.host(box);
  editor.alternateSelection(s);
}
BENCHMARK(BM_SelectionToPaintedFrameTab)->Unit(benchmark::kMillisecond);

// Clip to clip on the Audio tab, the first clip with a 256-point ramp, lanes shown.
void BM_SelectionToPaintedAudioTab(benchmark::State& s) {
  auto p = project(1000);
  auto& ramped = p.tracks[0].clips[0];
  std::vector<Keyframe<double>> keys;
  for (int i = 0; i < 256; ++i) keys.emplace_back(CMTimeMake(i, 128), 1.0, KeyframeEasing::linear);
  ramped.speed = SpeedSpec(1, KeyframeTrack<double>(keys));
  ramped.sourceDurationOverride = CodableCMTime(2, 1);
  Editor editor(std::move(p));
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->addWidget(new InspectorAudioSection(*editor.state, editor.state->playback(), box));
  column->addWidget(new KeyframesSectionView(*editor.state, editor.state->playback(), box));
  editor.host(box);
  editor.alternateSelection(s);
}
BENCHMARK(BM_SelectionToPaintedAudioTab)->Unit(benchmark::kMillisecond);

// One drag step of a diamond on a lane of 1,000 diamonds, repainted.
void BM_DiamondDragStep(benchmark::State& s) {
  Editor editor(project(2, 1000));
  auto& lanes = editor.host(new KeyframesSectionView(*editor.state, editor.state->playback()));
  editor.state->setSelectedClipID(editor.state->project().tracks[0].clips[0].id);
  QCoreApplication::processEvents();
  auto* lane = lanes.lane(KeyframeChannel::motion());
  const QPointF at = lane->diamondCentre(lane->content().diamonds[500]);
  QMouseEvent press(QEvent::MouseButtonPress, at, lane->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(lane, &press);
  double dx = 10;
  for (auto _ : s) {
    const QPointF to(at.x() + dx, at.y());
    QMouseEvent move(QEvent::MouseMove, to, lane->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(lane, &move);
    lane->repaint();
    dx = dx > 0 ? -10 : 10;
  }
  QMouseEvent release(QEvent::MouseButtonRelease, at, lane->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
  QCoreApplication::sendEvent(lane, &release);
}
BENCHMARK(BM_DiamondDragStep)->Unit(benchmark::kMillisecond);


// One lane of 300 diamonds painted whole, and only a 40-point strip of it (a diamond's
// neighbourhood, as a drag step exposes).
void BM_LanePaint(benchmark::State& s) {
  application();
  KeyframeLaneView lane;
  lane.resize(640, static_cast<int>(KeyframeLaneView::kLaneHeight));
  KeyframeLaneView::Content content;
  content.label = "Motion";
  content.durationSeconds = 10;
  for (int i = 0; i < 300; ++i) {
    KeyframeLaneView::Diamond d;
    d.time = CodableCMTime(i * 10'000 / 300, 1000);
    d.selected = i == 150;
    content.diamonds.push_back(d);
  }
  lane.setContent(std::move(content));
  QImage target(lane.size(), QImage::Format_ARGB32_Premultiplied);
  const QRegion exposed = s.range(0) ? QRegion(lane.rect()) : QRegion(360, 0, 40, lane.height());
  for (auto _ : s) lane.render(&target, {}, exposed, QWidget::DrawChildren);
}
BENCHMARK(BM_LanePaint)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
