// The project bar's popovers, window drop classification and the music in-point picker, on the
// product's own code paths:
//   classify: a dropped tree of 20,000 files without media, classified, against `find` over it.
//   popovers: each popover made, laid out and painted, against one 60 Hz frame (16.7 ms).
//   picker: one drag step on the in-point strip of a 10-minute song (its real waveform from the
//     waveform store), the pointer move and the strip's repaint, against one frame.
//
//   bench_popovers [classify|popovers|picker|all]

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "App/QtMainActor.h"
#include "../Support/MedianSeconds.h"
#include "Editor/DropImport.h"
#include "Editor/ViziState.h"
#include "Playback/PlaybackController.h"
#include "UI/Popovers/BeatPopover.h"
#include "UI/Popovers/EditingPopover.h"
#include "UI/Popovers/ExportPopover.h"
#include "UI/Popovers/MusicPopover.h"
#include "UI/Popovers/MusicStartPicker.h"
#include "UI/Popovers/ProgressOverlayPopover.h"

using namespace tamrin;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// The budget is only printed beside the popover and picker times; no result is checked against it.
constexpr double kFrame = 1.0 / 60;

using bench::medianSeconds;

// The process id in the name keeps runs going on at the same time out of each other's files. The
// folder outlives this call, and main removes it at the end.
fs::path scratch() {
  const fs::path folder = fs::temp_directory_path() / ("tamrin-popover-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  return folder;
}

void benchClassify(const fs::path& folder) {
  const fs::path tree = folder / "tree";
  char name[64];
  for (int d = 0; d < 100; ++d)
    for (int f = 0; f < 200; ++f) {
      // d = 3 and f = 7 give d03/sub/f007.txt, so the 100 × 200 names are distinct and spread over
      // 100 leaf folders.
      std::snprintf(name, sizeof name, "d%02d/sub/f%03d.txt", d, f);
      fs::create_directories((tree / name).parent_path());
      // The unnamed stream creates an empty file and closes it within the statement, so no handles
      // pile up.
      std::ofstream(tree / name);
    }
  // Settle the directory cache for both.
  DropImport::classify({tree});
  // The quotes keep a temporary path with spaces as one argument, and discarding the listing keeps
  // terminal output out of the time.
  const std::string find = "find '" + tree.string() + "' > /dev/null";
  const double ours = medianSeconds(5, 1, [&] {
    // The tree holds only .txt files, so any media found means the wrong case is being timed, and
    // the run stops.
    if (!DropImport::classify({tree}).media.empty()) std::abort();
  });
  const double theirs = medianSeconds(5, 1, [&] {
    if (std::system(find.c_str()) != 0) std::abort();
  });
  std::printf("classify 20000 files: %.1f ms, find %.1f ms, ratio %.2f (limit 2)\n", ours * 1e3, theirs * 1e3,
              ours / theirs);
}

void benchPopovers(ViziState& state) {
  // Each entry is a maker rather than a finished widget, so construction falls inside the timed
  // body. The widgets have no parent, so the caller must delete them.
  const std::vector<std::pair<const char*, std::function<QWidget*()>>> makers = {
      {"beat", [&] { return new BeatPopover(state); }},
      {"music", [&] { return new MusicPopover(state); }},
      {"editing", [&] { return new EditingPopover(state); }},
      {"export", [&] { return new ExportPopover(state, [] {}); }},
      {"progress", [&] { return new ProgressOverlayPopover(state); }},
  };
  for (const auto& maker : makers) {
    const auto& make = maker.second;
    const char* name = maker.first;
    const double seconds = medianSeconds(7, 10, [&] {
      QWidget* popover = make();
      // The popover is never shown, so it is sized here before its size is used for the image.
      popover->adjustSize();
      QImage image(popover->size(), QImage::Format_ARGB32_Premultiplied);
      popover->render(&image);
      delete popover;
    });
    std::printf("popover %-8s open and paint: %.2f ms (frame %.1f ms)\n", name, seconds * 1e3, kFrame * 1e3);
  }
}

void benchPicker(ViziState& state, const fs::path& folder) {
  const fs::path song = folder / "song.wav";
  // 600 seconds of tone make the 10-minute song; the tremolo varies its loudness, so the waveform
  // is not flat.
  if (std::system(("sox -n -r 22050 -c 2 '" + song.string() + "' synth 600 sine 220 tremolo 3 50").c_str()) != 0)
    std::abort();
  MusicBed bed;
  bed.source = MediaReference::make(song);
  MusicStartPicker picker(bed, std::nullopt, state.waveforms, false, {});
  picker.resize(256, 120);
  picker.show();
  const auto loadStart = Clock::now();
  // Events are pumped while waiting so that loading can finish on this thread, and the drag steps
  // are timed only after the loading text has gone. Two minutes without that ends the run.
  while (picker.showsLoadingText()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (Clock::now() - loadStart > std::chrono::seconds(120)) std::abort();
  }
  QWidget& strip = picker.strip();
  int x = 0;
  const double seconds = medianSeconds(7, 50, [&] {
    // The remainder keeps x inside the strip: at a width of 100, 98 is followed by 5.
    x = (x + 7) % strip.width();
    // A move has no button of its own, hence NoButton; the held left button is what makes it a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 20), strip.mapToGlobal(QPointF(x, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&strip, &move);
    // A direct repaint draws before returning, whereas update() would leave the painting to a
    // later event, outside the timed step.
    strip.repaint();
  });
  std::printf("picker drag step, 10-minute song: %.3f ms (frame %.1f ms)\n", seconds * 1e3, kFrame * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin as QApplication is constructed, so this has to come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string which = argc > 1 ? argv[1] : "all";
  const fs::path folder = scratch();
  QtMainActor actor;
  platform::MainActor::setShared(&actor);
  {
    PlaybackController::Collaborators collaborators;
    collaborators.player.mainActor = &actor;
    auto playback = std::make_shared<PlaybackController>(std::move(collaborators));
    ViziState state(std::make_shared<ExportController>(), playback, folder / "recents.json");
    if (which == "classify" || which == "all") benchClassify(folder);
    if (which == "popovers" || which == "all") benchPopovers(state);
    if (which == "picker" || which == "all") benchPicker(state, folder);
  }
  // The block above has already destroyed the state and the controller, so both were torn down
  // with the actor still shared and alive.
  platform::MainActor::setShared(nullptr);
  std::error_code error;
  // With the error code passed in, a failed cleanup is ignored rather than thrown.
  fs::remove_all(folder, error);
  return 0;
}
