// The panels' own costs, each beside its yardstick in the same run: the start screen's first
// frame with 20 recents against an empty one (probes and posters leave the GUI thread), one
// half-second reload of a 40-snapshot history against listing the folder with one stat per file,
// the import of a 64 MiB cube against sha256sum plus cp of it, and the create-vizi sheet's answer
// to a tick or a move (change, layout, repaint) with 300 base-track clips beside 30.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "Editor/ViziState.h"
#include "Engine/Color/InputLUTImport.h"
#include "Engine/History/ProjectHistoryStore.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "../Support/VersusCommand.h"
#include "UI/Panels/CreateViziSheet.h"
#include "UI/Panels/ProjectHistoryView.h"
#include "UI/Panels/ProjectLibraryView.h"

namespace {

using namespace tamrin;
using tamrin::bench::BenchFolder;
namespace fs = std::filesystem;

QApplication& application() {
  static int argc = 1;
  static char name[] = "bench_panels";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

struct Editor {
  BenchFolder folder;
  platform::ManualMainActor actor;
  std::unique_ptr<ViziState> state;
  Editor() {
    application();
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    platform::MainActor::setShared(&actor);
    state = std::make_unique<ViziState>(folder / "recents.json");
  }
  ~Editor() {
    state.reset();
    while (platform::WorkerPool::shared().outstanding() > 0 || actor.pendingCount() > 0) actor.runUntilIdle();
    platform::MainActor::setShared(nullptr);
  }
  // A saved project document, remembered among the recents.
  fs::path saved(const std::string& name) {
    const auto document = folder / (name + ".tamrin");
    state->modifyProject([&](VideoProject& p) { p.captionStyle.fontScale += 0.001; });
    state->saveProject(document);
    return document;
  }
};

// Construction, layout and the first paint of the start screen.
void BM_StartScreenFirstFrame(benchmark::State& run) {
  Editor editor;
  for (int i = 0; i < run.range(0); ++i) editor.saved("Project " + std::to_string(i));
  editor.state->newProject();
  for (auto _ : run) {
    ProjectLibraryView sheet(*editor.state, [] {});
    sheet.show();
    benchmark::DoNotOptimize(sheet.grab());
    run.PauseTiming();
    sheet.hide();
    while (platform::WorkerPool::shared().outstanding() > 0) editor.actor.runUntilIdle();
    editor.actor.runUntilIdle();
    run.ResumeTiming();
  }
  run.counters["recents"] = static_cast<double>(editor.state->recents().size());
}
BENCHMARK(BM_StartScreenFirstFrame)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

// One tick of the open sheet over 40 snapshots, and the folder listed with one stat per file.
void BM_HistoryReload40(benchmark::State& run) {
  Editor editor;
  const auto document = editor.saved("History");
  for (int i = 0; i < 40; ++i) editor.saved("History");
  const auto snapshots = ProjectHistoryStore::snapshots(document);
  if (snapshots.size() != 40) {
    run.SkipWithError("expected 40 snapshots");
    return;
  }
  ProjectHistoryView sheet(*editor.state, [] {});
  sheet.show();
  const fs::path folder = snapshots.front().parent_path();
  double listing = 0, reloading = 0;
  for (auto _ : run) {
    reloading += tamrin::bench::secondsOf([&] { sheet.reload(); });
    run.PauseTiming();
    listing += tamrin::bench::secondsOf([&] {
      struct stat info {};
      for (const auto& entry : fs::directory_iterator(folder)) ::stat(entry.path().c_str(), &info);
    });
    run.ResumeTiming();
  }
  const double iterations = static_cast<double>(run.iterations());
  run.counters["vs_listing"] = reloading / listing;
  run.counters["share_of_interval"] = reloading / iterations / 0.5;
}
BENCHMARK(BM_HistoryReload40)->Unit(benchmark::kMicrosecond);

// A 64 MiB 3D cube (a 17-point table padded with a comment) into a fresh store, against
// sha256sum plus cp of the same file.
void BM_CubeImport64MiB(benchmark::State& run) {
  BenchFolder folder;
  const auto cube = folder / "Camera.cube";
  {
    std::string text = "LUT_3D_SIZE 17\n";
    for (int i = 0; i < 17 * 17 * 17; ++i) text += "0.5 0.5 0.5\n";
    text += "#" + std::string(InputLUTImport::maximumBytes - text.size() - 2, 'x') + "\n";
    std::ofstream(cube, std::ios::binary) << text;
  }
  int store = 0;
  tamrin::bench::versusCommand(
      run, [&] { InputLUTImport::importFile(cube, folder / ("store" + std::to_string(++store))); },
      "sha256sum '" + cube.string() + "' > /dev/null && cp '" + cube.string() + "' '" + (folder / "copy.cube").string() +
          "'");
  for (int i = 1; i <= store; ++i) fs::remove_all(folder / ("store" + std::to_string(i)));
}
BENCHMARK(BM_CubeImport64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The create-vizi sheet over `clips` two-second clips on the base track.
struct CreateViziSheetOver {
  Editor editor;
  std::unique_ptr<CreateViziSheet> sheet;

  explicit CreateViziSheetOver(int clips) {
    editor.state->modifyProject([&](VideoProject& p) {
      VideoTrack track;
      track.id = platform::UUID::random();
      track.kind = VideoTrack::Kind::video;
      std::vector<VideoClip> made;
      for (int i = 0; i < clips; ++i)
        made.emplace_back(platform::UUID::random(),
                          MediaReference::make(editor.folder / ("clip" + std::to_string(i) + ".mp4")),
                          platform::kCMTimeZero, platform::CMTimeMake(2, 1), platform::CMTimeMake(2 * i, 1));
      track.clips = made;
      p.tracks = {track};
    });
    sheet = std::make_unique<CreateViziSheet>(*editor.state, [] {});
    sheet->show();
    editor.actor.runUntilIdle();
    QCoreApplication::processEvents();
  }
  // One step as the window meets it: the change, the posted layout, then the frame.
  template <class Step>
  void frame(Step step) {
    step();
    QCoreApplication::processEvents();
    sheet->repaint();
  }
};

void BM_CreateViziToggle(benchmark::State& run) {
  CreateViziSheetOver shown(static_cast<int>(run.range(0)));
  const auto middle = shown.sheet->orderedSelection()[shown.sheet->orderedSelection().size() / 2];
  for (auto _ : run) {
    shown.frame([&] { shown.sheet->toggle(middle); });
    shown.frame([&] { shown.sheet->toggle(middle); });
  }
  run.counters["step_ms"] = benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateViziToggle)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_CreateViziMove(benchmark::State& run) {
  CreateViziSheetOver shown(static_cast<int>(run.range(0)));
  const auto first = shown.sheet->orderedSelection().front();
  for (auto _ : run) {
    shown.frame([&] { shown.sheet->moveDown(first); });
    shown.frame([&] { shown.sheet->moveUp(first); });
  }
  run.counters["step_ms"] = benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateViziMove)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
