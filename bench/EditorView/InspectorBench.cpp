// The inspector panel on the product's own path, offscreen (300 × 950), over the real editor
// state with the 1,000-clip project:
//   drag: one Exposure step and one tone-curve knot step as a person drags them (batch write
//     with its undo step, the posted refresh, layout and a synchronous repaint), with every clip
//     selected and with one; the view share is everything after the write.
//   select: selection write to painted, clip to clip on the Color tab (local grade, six effects,
//     mixer and curve open), nothing to clip, clip to title.
//
//   No argument runs every case; "drag" runs the drags alone, "drag-all" or "drag-one" one
//   selection's drags only, for a profiler.

#include "../Support/ThreadCPUTime.h"
#include <QApplication>
#include <QLayout>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "App/QtMainActor.h"
#include "../Editor/BenchProject.h"
#include "Editor/ViziState.h"
#include "UI/Inspector/InspectorGradeSection.h"
#include "UI/Inspector/InspectorHSLSection.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorToneCurveSection.h"
#include "UI/Inspector/InspectorView.h"

using namespace tamrin;
using Clock = std::chrono::steady_clock;

namespace {

// The machine is shared, so the figures that count are the GUI thread's own CPU time; wall time
// is printed beside them.
struct Stamp {
  Clock::time_point wall = Clock::now();
  double cpu = threadCPUms();

  static double threadCPUms() { return bench::threadCPUms(); }
};

struct Sample {
  double cpu = 0;
  double wall = 0;
};

Sample since(const Stamp& start) {
  const Stamp now;
  return {now.cpu - start.cpu, std::chrono::duration<double, std::milli>(now.wall - start.wall).count()};
}

struct Series {
  std::vector<double> cpu, wall;
  void add(const Sample& s) {
    cpu.push_back(s.cpu);
    wall.push_back(s.wall);
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// The scroll area's own repaint leaves its content alone (nothing is drawn), so the content is
// what is repainted.
void paint(InspectorView& view) { view.widget()->repaint(); }

void settle(InspectorView& view) {
  QCoreApplication::processEvents();
  paint(view);
}

// `write` makes one step of the drag. The total holds everything the step costs on the GUI
// thread (the write, every subscriber's posted work, layout and paint); the view share is all of
// it after the write returns: the posted work (the panel's refresh of the state after the write
// and whatever else the write posted), then layout and a synchronous repaint.
struct DragSteps {
  Series totals, views, posted, paints;
};

// The view share of one step, kept out of line so a profiler can count it alone.
[[gnu::noinline]] std::pair<Sample, Sample> show(InspectorView& view) {
  const Stamp start;
  QCoreApplication::processEvents();
  const Sample posted = since(start);
  const Stamp ran;
  paint(view);
  return {posted, since(ran)};
}

// Steps `first` to `first + steps` of a drag, added to `into`.
template <class Write>
void drag(InspectorView& view, int first, int steps, DragSteps& into, Write write) {
  for (int i = first; i < first + steps; ++i) {
    const Stamp start;
    write(i);
    const auto [posted, painted] = show(view);
    into.totals.add(since(start));
    into.views.add({posted.cpu + painted.cpu, posted.wall + painted.wall});
    into.posted.add(posted);
    into.paints.add(painted);
  }
}

void report(const char* name, const DragSteps& r) {
  std::printf("%-40s total cpu median %6.2f ms  worst %6.2f ms (wall median %6.2f)   view cpu median %6.2f ms  worst %6.2f ms"
              " (posted %5.2f, paint %5.2f)\n",
              name, median(r.totals.cpu), worst(r.totals.cpu), median(r.totals.wall), median(r.views.cpu),
              worst(r.views.cpu), median(r.posted.cpu), median(r.paints.cpu));
}

void report(const char* name, const Series& r) {
  std::printf("%-40s cpu median %6.2f ms  worst %6.2f ms (wall median %6.2f ms)\n", name, median(r.cpu), worst(r.cpu),
              median(r.wall));
}

std::vector<platform::UUID> clipIDs(const ViziState& state) {
  std::vector<platform::UUID> ids;
  for (const auto& clip : state.project().tracks[0].clips) ids.push_back(clip.id);
  return ids;
}

// Selection changes: a dressed clip (local grade, six effects, mixer and curve open).
void selections(ViziState& state, InspectorView& view, const std::vector<platform::UUID>& ids) {
  state.setSelectedClipID(ids[0]);
  state.setLocalGradeShape(ClipMask::Kind::radial);
  for (const auto kind : allClipEffectKinds) state.addInspectorEffect(kind);
  state.setSelectedClipID(ids[1]);
  state.setLocalGradeShape(ClipMask::Kind::radial);
  for (const auto kind : allClipEffectKinds) state.addInspectorEffect(kind);
  settle(view);
  view.gradeSection().clipGrade().mixer->disclosure().setChecked(true);
  state.addTitle();
  const auto titleID = *state.selectedTitleID();
  Series clipToClip, nothingToClip, clipToTitle;
  for (int i = 0; i < 40; ++i) {
    // The panel's share: from the written selection to painted (the state's other subscribers
    // run afterwards, in the same turn).
    const auto timed = [&](auto write) {
      write();
      const Stamp start;
      view.refresh();
      view.widget()->layout()->activate();
      paint(view);
      const auto panel = since(start);
      settle(view);
      return panel;
    };
    state.setSelectedClipID(ids[0]);
    settle(view);
    clipToClip.add(timed([&] { state.setSelectedClipID(ids[1]); }));
    state.clearSelection();
    settle(view);
    nothingToClip.add(timed([&] { state.setSelectedClipID(ids[0]); }));
    clipToTitle.add(timed([&] {
      state.setSelectedClipID(std::nullopt);
      state.setSelectedTitleID(titleID);
    }));
  }
  report("Select clip to clip (Color tab)", clipToClip);
  report("Select nothing to clip", nothingToClip);
  report("Select clip to title", clipToTitle);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string only = argc > 1 ? argv[1] : "";
  QtMainActor actor;
  platform::MainActor::setShared(&actor);
  {
    ViziState state("/nonexistent/recents.json");
    state.setProject(bench::bigProject());
    const auto ids = clipIDs(state);
    InspectorView view(state);
    view.resize(300, 950);
    view.show();
    settle(view);

    // The two selections take turns in blocks of steps, so a shift in the shared machine's load
    // falls on both alike.
    constexpr int blocks = 6;
    constexpr int blockSteps = 10;
    DragSteps exposureSteps[2], curveSteps[2];  // every clip selected, one
    for (int block = 0; block < blocks; ++block) {
      for (const bool all : {true, false}) {
        if ((only == "drag-all" && !all) || (only == "drag-one" && all)) continue;
        if (all) state.selectClipBatch(ids, ids.front());
        else state.setSelectedClipID(ids.front());
        state.setClipTab(ClipTab::look);
        settle(view);
        auto& exposure = view.gradeSection().clipGrade().sliders[0]->slider();
        drag(view, block * blockSteps, blockSteps, exposureSteps[all ? 0 : 1],
             [&](int i) { exposure.setValue(exposure.positionOf(-1 + i / 30.0)); });

        auto& canvas = view.gradeSection().clipGrade().curve->canvas();
        state.setInspectorToneCurve([] {
          ToneCurve c;
          c.points = {{0, 0}, {0.5, 0.5}, {1, 1}};
          return c;
        }());
        settle(view);
        drag(view, block * blockSteps, blockSteps, curveSteps[all ? 0 : 1],
             [&](int i) { canvas.dragKnot(1, QPointF(90, 40 + i)); });
      }
    }
    for (const bool all : {true, false}) {
      if (exposureSteps[all ? 0 : 1].views.cpu.empty()) continue;
      report(all ? "Exposure drag, 1,000 clips selected" : "Exposure drag, 1 clip selected", exposureSteps[all ? 0 : 1]);
      report(all ? "Curve knot drag, 1,000 clips selected" : "Curve knot drag, 1 clip selected", curveSteps[all ? 0 : 1]);
    }
    if (only.empty()) selections(state, view, ids);
  }
  platform::MainActor::setShared(nullptr);
  return 0;
}
