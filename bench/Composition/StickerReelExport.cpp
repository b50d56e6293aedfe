// A photo reel as a user's export runs it: one photo sticker a second on a 4K canvas, each
// `scale` of the canvas wide, through VideoExportService.exportUsingWriter (H.264). Run under
// /usr/bin/time -v for the export's peak memory; bench/Composition/sticker-reel.sh makes the photos.
//
//   bench_sticker_reel_export <scale> <out.mp4> <photo>…

#include <QGuiApplication>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Engine/ExportServices/VideoExportService.h"
#include "Platform/Concurrency/Task.h"

using namespace platform;
using namespace tamrin;

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3) {
    std::cerr << "usage: bench_sticker_reel_export <scale> <out.mp4> <photo>…\n";
    return 2;
  }
  VideoProject project;
  project.setRenderWidth(3840);
  project.setRenderHeight(2160);
  for (std::size_t i = 2; i < args.size(); ++i)
    project.stickers.push_back(Sticker(UUID::random(), MediaReference::make(std::filesystem::absolute(args[i])),
                                       CMTimeMake(std::int64_t(i - 2), 1), CMTimeMake(1, 1), 0.5, 0.5,
                                       std::stod(args[0])));
  const ExportSettings settings{ExportCodec::h264(40'000'000), std::nullopt, ExportFileType::mpeg4,
                                DeliveryTarget::sdrRec709};
  try {
    const auto start = std::chrono::steady_clock::now();
    VideoExportService service;
    syncWait(service.exportUsingWriter(project, settings, args[1], PublishPolicy::replaceExisting, nullptr,
                                       std::nullopt, std::nullopt));
    std::cout << project.stickers.size() << " photos exported in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
  } catch (const std::exception& error) {
    std::cerr << "export failed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
