// The menu bar's cost to the editor: an edit with the menus bound against the same edit without
// them (each followed by one event-loop turn, where the menus refresh), how many refreshes 100
// writes in one turn cause, and start-up to the shown window against a bare Qt window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>

#include "../Editor/BenchProject.h"
#include "App/TamrinApp.h"
#include "Editor/ViziState.h"
#include "App/BackgroundWorkSettle.h"
#include "App/QtMainActor.h"
#include "UI/Menus/EditorMenuBar.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Menus/MenuBarBinder.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/VelkaUpdater.h"

namespace {

using namespace tamrin;

std::filesystem::path scratchFolder() {
  static const std::filesystem::path folder = [] {
    char name[] = "/tmp/tamrin-bench-shell-XXXXXX";
    return std::filesystem::path(mkdtemp(name));
  }();
  return folder;
}

// The account session and the updater reduced to what costs nothing: no stored session to read,
// no update component. Start-up with them is the editor's start-up without sign-in and updater.
class NoStorage final : public velka::VelkaSessionStorage {
 public:
  std::optional<velka::SessionBytes> load(const std::string&) override { return std::nullopt; }
  bool save(const velka::SessionBytes&, const std::string&, velka::SessionSaveIntent) override { return true; }
  void remove(const std::string&) override {}
};

void withoutAccount(TamrinApp::Launch& launch) {
  velka::VelkaUpdaterSession::install([](platform::UpdaterDelegate&) {
    velka::VelkaUpdaterSession none;
    none.setAutomaticallyChecksForUpdates = [](bool) {};
    none.setSendsSystemProfile = [](bool) {};
    none.observeCanCheckForUpdates = [](std::function<void(bool)> handler) { handler(false); };
    return none;
  });
  launch.makeAuth = [] {
    return std::make_unique<velka::VelkaAuth>(velka::VelkaSupabaseConfig::velka(), "bench.account",
                                              std::make_shared<platform::URLSession>(), std::make_shared<NoStorage>());
  };
}

std::unique_ptr<TamrinApp> makeApp(bool account = true) {
  TamrinApp::Launch launch;
  if (!account) withoutAccount(launch);
  launch.recentsStoreURL = scratchFolder() / "recents.json";
  launch.makePlayback = [] { return std::make_shared<PlaybackController>(); };
  launch.handleTerminationSignals = false;
  return std::make_unique<TamrinApp>(std::move(launch));
}

void turn() { QCoreApplication::processEvents(); }

// The editor state and its window on the Qt main actor, with or without the menus bound.
struct Editor {
  QtMainActor actor;
  std::unique_ptr<ViziState> state;
  std::unique_ptr<TamrinMainWindow> window;
  std::unique_ptr<EditorMenuBar> menus;

  explicit Editor(bool bound) {
    platform::MainActor::setShared(&actor);
    state = std::make_unique<ViziState>(std::make_shared<ExportController>(), std::make_shared<PlaybackController>(),
                                        scratchFolder() / "recents.json");
    state->setProject(bench::bigProject());
    window = std::make_unique<TamrinMainWindow>(*state);
    if (bound) {
      menus = std::make_unique<EditorMenuBar>(window->menuBar(), *state,
                                              ApplicationMenuCommands::Routing{[](const char*) {}, [] {}, [] {}});
    }
  }
  ~Editor() {
    menus.reset();
    window.reset();
    state.reset();
    settleBackgroundWork(std::chrono::seconds(5));
    platform::MainActor::setShared(nullptr);
  }
};

// One edit of a 1,000-clip project, then the event-loop turn in which observers react.
void editAndTurn(ViziState& state, int n) {
  state.modifyProject([n](VideoProject& p) { p.tracks[0].clips[static_cast<std::size_t>(n % 900)].isEnabled ^= true; });
  turn();
}

void BM_EditWithoutMenus(benchmark::State& bench) {
  Editor editor(false);
  int n = 0;
  for (auto _ : bench) editAndTurn(*editor.state, n++);
}

void BM_EditWithMenus(benchmark::State& bench) {
  Editor editor(true);
  const auto before = editor.menus->binder().refreshCount();
  int n = 0;
  for (auto _ : bench) editAndTurn(*editor.state, n++);
  bench.counters["refreshesPerEdit"] =
      static_cast<double>(editor.menus->binder().refreshCount() - before) / static_cast<double>(bench.iterations());
}

// One refresh of every menu against the 1,000-clip project: what each edit adds.
void BM_MenuRefresh(benchmark::State& bench) {
  Editor editor(true);
  for (auto _ : bench) editor.menus->binder().refreshNow();
}

void BM_HundredWritesInOneTurn(benchmark::State& bench) {
  Editor editor(true);
  auto& state = *editor.state;
  turn();
  std::uint64_t refreshes = 0;
  int n = 0;
  for (auto _ : bench) {
    const auto before = editor.menus->binder().refreshCount();
    for (int i = 0; i < 100; ++i) {
      state.modifyProject([n](VideoProject& p) { p.name = std::to_string(n); });
      ++n;
    }
    turn();
    refreshes += editor.menus->binder().refreshCount() - before;
  }
  bench.counters["refreshesPerTurn"] = static_cast<double>(refreshes) / static_cast<double>(bench.iterations());
}

// Start-up as a process: this executable started again to show one window and end, either a
// bare QApplication + QMainWindow or the application object's window. Both pay the same exec
// and linking, so the difference is what the editor adds before its window shows.
std::string selfPath() {
  char path[4096] = {};
  const auto length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return std::string(path, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void startChild(const char* mode) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string self = selfPath();
    execl(self.c_str(), self.c_str(), "--startup-child", mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

int runStartupChild(int argc, char** argv, const std::string& mode) {
  QApplication application(argc, argv);
  if (mode == "bare") {
    QMainWindow window;
    window.resize(1500, 950);
    window.show();
    turn();
    return 0;
  }
  auto app = makeApp(mode != "tamrin-without-account");
  app->window().show();
  turn();
  std::_Exit(0);  // the window is shown: the measurement ends here, teardown is not start-up
}

void BM_StartupBareWindow(benchmark::State& bench) {
  for (auto _ : bench) startChild("bare");
}

void BM_StartupTamrinWindow(benchmark::State& bench) {
  for (auto _ : bench) startChild("tamrin");
}

// The same window without the sign-in session's restore and the update component.
void BM_StartupTamrinWindowWithoutAccount(benchmark::State& bench) {
  for (auto _ : bench) startChild("tamrin-without-account");
}

BENCHMARK(BM_EditWithoutMenus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditWithMenus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredWritesInOneTurn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartupBareWindow)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_StartupTamrinWindow)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_StartupTamrinWindowWithoutAccount)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc == 3 && std::string(argv[1]) == "--startup-child") return runStartupChild(argc, argv, argv[2]);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
