// One keystroke in the trend-cut sheet's filter over 208 templates: the edit, the controller's
// filtering, the grid's refresh and the repaint of the sheet, against one 60 Hz frame. The query
// is typed and erased letter by letter, so the list grows and shrinks as a person's would.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <cstdlib>
#include <memory>
#include <string>

#include "Editor/ViziState.h"
#include "Engine/Vizi/TrendCutLibrary.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "../Support/VersusCommand.h"
#include "UI/Galleries/TrendCutGalleryView.h"

namespace {

using namespace tamrin;
using tamrin::bench::BenchFolder;

QApplication& application() {
  static int argc = 1;
  static char name[] = "bench_galleries";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

// 26 rounds of the built-in pack, each round with its own names, tags and a category of its own
// every other round: 208 templates, 11 categories.
std::vector<TrendCutTemplate> catalogue() {
  std::vector<TrendCutTemplate> list;
  for (int round = 0; round < 26; ++round) {
    for (TrendCutTemplate cut : TrendCutLibrary::starterPack()) {
      cut.name += " " + std::to_string(round);
      cut.tags.push_back("round" + std::to_string(round));
      if (round % 2 && round < 10) cut.category = TrendCutCategory("set" + std::to_string(round));
      list.push_back(std::move(cut));
    }
  }
  return list;
}

void BM_TrendCutFilterKeystroke(benchmark::State& run) {
  application();
  BenchFolder folder;
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  platform::ManualMainActor actor;
  platform::MainActor::setShared(&actor);
  {
    ViziState state(folder / "recents.json");
    state.trendCut.templates.set(catalogue());
    TrendCutGalleryView sheet(state, [] {});
    sheet.show();
    QCoreApplication::processEvents();
    sheet.repaint();
    const std::string query = "city sprint 1";
    QLineEdit& field = sheet.filterField();
    std::size_t typed = 0;
    bool erasing = false;
    for (auto _ : run) {
      if (!erasing) {
        field.insert(QString(QChar::fromLatin1(query[typed++])));
        erasing = typed == query.size();
      } else {
        field.backspace();
        erasing = --typed > 0;
      }
      QCoreApplication::processEvents();
      sheet.repaint();
    }
    run.counters["templates"] = static_cast<double>(state.trendCut.templates.value().size());
    run.counters["frameBudgetMs"] = 1000.0 / 60.0;
  }
  while (platform::WorkerPool::shared().outstanding() > 0 || actor.pendingCount() > 0) actor.runUntilIdle();
  platform::MainActor::setShared(nullptr);
}
BENCHMARK(BM_TrendCutFilterKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
