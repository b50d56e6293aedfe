// The export services' own cost, timed by export-services.sh in one run:
//   bench_export_services service <clip A> <clip B> <out.mp4>   the reel project through
//                                  VideoExportService.exportUsingWriter (checks, staging, commit)
//   bench_export_services plain   <clip A> <clip B> <out.mp4>   the same build and pipeline run to a
//                                  plain file, nothing around them
//   bench_export_services frame   <clip A> <clip B> <out.png> <seconds>   one frame through
//                                  FrameExportService
#include <QGuiApplication>

#include <filesystem>
#include <iostream>
#include <string>

#include "../Composition/ReelProject.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Export/VideoWriterPipeline.h"
#include "Engine/ExportServices/FrameExportService.h"
#include "Engine/ExportServices/VideoExportService.h"

using namespace platform;
using namespace tamrin;

namespace {

const ExportSettings kSettings{ExportCodec::h264(20'000'000), std::nullopt, ExportFileType::mpeg4,
                               DeliveryTarget::sdrRec709};

void viaService(const VideoProject& project, const std::filesystem::path& out) {
  VideoExportService service;
  syncWait(service.exportUsingWriter(project, kSettings, out, PublishPolicy::replaceExisting, nullptr, std::nullopt,
                                     std::nullopt));
}

void plain(const VideoProject& project, const std::filesystem::path& out) {
  const auto built = syncWait(CompositionBuilder::build(project, true, std::nullopt, MusicBedPreflightMode::autonomous()));
  syncWait(VideoWriterPipeline::run(built.composition(), built.videoComposition(), built.audioMix(), kSettings,
                                    CGSize{reel::kProjectWidth, reel::kProjectHeight}, out,
                                    std::make_shared<CancelFlag>(), nullptr, nullptr, std::nullopt));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 4) {
      const auto project = reel::project(args[1], args[2], DeliveryTarget::sdrRec709);
      if (args[0] == "service") return viaService(project, args[3]), 0;
      if (args[0] == "plain") return plain(project, args[3]), 0;
      if (args[0] == "frame" && args.size() == 5) {
        syncWait(FrameExportService::exportFrame(project, CMTimeMakeWithSeconds(std::stod(args[4]), 600), args[3],
                                                 PublishPolicy::replaceExisting, nullptr, std::nullopt, std::nullopt));
        return 0;
      }
    }
    std::cerr << "usage: bench_export_services service|plain <clip A> <clip B> <out> | frame <A> <B> <out.png> <s>\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "export failed: " << error.what() << "\n";
    return 1;
  }
}
