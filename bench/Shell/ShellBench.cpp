// The menu bar's cost to the editor: an edit with the menus bound against the same edit without
// them (each followed by one event-loop turn, where the menus refresh), how many refreshes 100
// writes in one turn cause, and start-up to the first painted window against a bare Qt window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>

#include "../Editor/BenchProject.h"
#include "App/DocumentHandOver.h"
#include "App/TamrinApp.h"
#include "App/TerminationSignals.h"
#include "Editor/ViziState.h"
#include "App/BackgroundWorkSettle.h"
#include "App/QtMainActor.h"
#include "UI/Menus/EditorMenuBar.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Menus/MenuBarBinder.h"

namespace {

using namespace tamrin;

std::filesystem::path scratchFolder() {
  static const std::filesystem::path folder = [] {
    char name[] = "/tmp/tamrin-bench-shell-XXXXXX";
    return std::filesystem::path(mkdtemp(name));
  }();
  return folder;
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

// Start-up as a process: this executable started again, either a bare QApplication +
// QMainWindow or the editor as the process entry makes it (the real account session, updater,
// audio output and document hand-over, in folders of its own), each up to the end of its
// window's first paint in the event loop, then leaving at once the same way. Both pay the same
// exec and linking; timed from the fork to the child's end, under X (an Xvfb of the bench's own
// when there is no display), the two taking turns so that the machine's load falls on both alike.
std::string selfPath() {
  char path[4096] = {};
  const auto length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return std::string(path, length > 0 ? static_cast<std::size_t>(length) : 0);
}

double startChild(const char* mode) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string self = selfPath();
    execl(self.c_str(), self.c_str(), "--startup-child", mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// Ends the process once the watched window's first paint has been handed to the display.
struct FirstPaintEnds final : QObject {
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      QMetaObject::invokeMethod(
          this, [] {
            QCoreApplication::sendPostedEvents();
            std::_Exit(0);
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }
};

int runStartupChild(int argc, char** argv, const std::string& mode) {
  QApplication application(argc, argv);
  FirstPaintEnds ends;
  if (mode == "bare") {
    QMainWindow window;
    window.resize(1500, 950);
    window.installEventFilter(&ends);
    window.show();
    return QApplication::exec();
  }
  TamrinApp::Launch launch;
  launch.terminationSignals = TerminationSignals::quittingTheApplication();
  auto claimed = DocumentHandOver::claim({}, DocumentHandOver::defaultSocketPath());
  launch.handOver = std::move(std::get<std::unique_ptr<DocumentHandOver>>(claimed));
  TamrinApp app(std::move(launch));
  app.window().installEventFilter(&ends);
  return app.exec();
}

// A display for the children: the one given, or an Xvfb started here for the run.
void ensureDisplay() {
  static bool done = false;
  if (done) return;
  done = true;
  if (const char* display = std::getenv("DISPLAY"); display && *display) return;
  int pipe[2];
  if (::pipe(pipe) != 0) std::abort();
  const pid_t server = fork();
  if (server == 0) {
    close(pipe[0]);
    const std::string fd = std::to_string(pipe[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe[1]);
  char number[16] = {};
  const auto got = read(pipe[0], number, sizeof(number) - 1);
  close(pipe[0]);
  if (got <= 0) std::abort();
  static const pid_t started = server;
  std::atexit([] { kill(started, SIGTERM); });
  setenv("DISPLAY", (":" + std::string(number, std::strcspn(number, "\n"))).c_str(), 1);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_StartupToFirstPaint(benchmark::State& bench) {
  ensureDisplay();
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const auto folder = scratchFolder() / "startup";
  for (const char* name : {"data", "cache", "runtime"}) std::filesystem::create_directories(folder / name);
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
  std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
  std::vector<double> bare, editor;
  startChild("bare");
  startChild("tamrin");  // the first of each fills the page cache
  int n = 0;
  for (auto _ : bench) {
    if (n++ % 2) {
      bare.push_back(startChild("bare"));
      editor.push_back(startChild("tamrin"));
    } else {
      editor.push_back(startChild("tamrin"));
      bare.push_back(startChild("bare"));
    }
  }
  double load[3] = {};
  getloadavg(load, 3);
  bench.counters["bare_ms"] = median(bare);
  bench.counters["tamrin_ms"] = median(editor);
  bench.counters["ratio"] = median(bare) > 0 ? median(editor) / median(bare) : 0;
  bench.counters["load1"] = load[0];
  std::printf("start-up to the first painted window, medians of %zu: editor %.0f ms, bare QMainWindow %.0f ms, "
              "ratio %.2f (targets: at most 250 ms at load below 2, at most 5 x); load %.2f, %ld cores\n",
              editor.size(), median(editor), median(bare), median(bare) > 0 ? median(editor) / median(bare) : 0, load[0],
              sysconf(_SC_NPROCESSORS_ONLN));
}

BENCHMARK(BM_EditWithoutMenus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditWithMenus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredWritesInOneTurn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartupToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--startup-child") return runStartupChild(argc, argv, argv[2]);
  // The other benchmarks draw offscreen; the start-up children are given a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
