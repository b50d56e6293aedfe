// The reel reference job as a person starts it: the reel project in the editor state, exported
// by its ExportController (share target standard) through the composition builder, the export
// service and the writer pipeline. Timed by bench/Media/reel-export.sh.
//
//   bench_reel_export_controller <clip A> <clip B> <output.mp4>
#include <QGuiApplication>

#include <chrono>
#include <iostream>

#include "../Composition/ReelProject.h"
#include "Editor/ViziState.h"
#include "Platform/Concurrency/ManualMainActor.h"

using namespace tamrin;

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 4) {
    std::cerr << "usage: bench_reel_export_controller <clip A> <clip B> <output.mp4>\n";
    return 2;
  }
  platform::ManualMainActor actor;
  platform::MainActor::setShared(&actor);
  int status = 0;
  {
    ViziState state("/nonexistent/recents.json");
    state.setProject(reel::project(argv[1], argv[2], DeliveryTarget::sdrRec709));
    auto& controller = state.exportController();
    controller.setShareTarget(ShareTarget::standard);
    controller.exportWithCurrentSettings(argv[3], PublishPolicy::replaceExisting, nullptr,
                                         ExportController::ExportInitiator::userInterface);
    actor.runUntil([&] { return !controller.isExporting.value(); }, std::chrono::hours(1));
    if (controller.jobPhase.value() != ExportJobPhase::completed) {
      std::cerr << "reel export failed: " << controller.lastExportError.value().value_or("not completed") << "\n";
      status = 1;
    }
  }
  actor.runUntilIdle();
  platform::MainActor::setShared(nullptr);
  return status;
}
