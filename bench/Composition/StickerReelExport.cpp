// A photo reel as a user's export runs it: one photo sticker a second on a 4K canvas, each
// `scale` of the canvas wide, through VideoExportService.exportUsingWriter (H.264). Run under
// /usr/bin/time -v for the export's peak memory; bench/Composition/sticker-reel.sh makes the photos.
//
// With --same N, N stickers of the first photo over the same 3 s instead, each placed elsewhere;
// with --over-hlg CLIP, over that HLG clip (fitted, its length) and delivered in HLG (HEVC 10-bit).
//
//   bench_sticker_reel_export [--same N] [--over-hlg CLIP] <scale> <out.mp4> <photo>…

#include <QGuiApplication>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Engine/ExportServices/VideoExportService.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetTrack.h"

using namespace platform;
using namespace tamrin;

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  int same = 0;
  std::optional<std::string> hlgClip;
  while (args.size() >= 2 && (args[0] == "--same" || args[0] == "--over-hlg")) {
    if (args[0] == "--same") same = std::stoi(args[1]);
    else hlgClip = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 3) {
    std::cerr << "usage: bench_sticker_reel_export [--same N] [--over-hlg CLIP] <scale> <out.mp4> <photo>…\n";
    return 2;
  }
  const double scale = std::stod(args[0]);
  VideoProject project;
  project.setRenderWidth(3840);
  project.setRenderHeight(2160);
  CMTime length = CMTimeMake(3, 1);
  if (hlgClip) {
    const auto file = std::filesystem::absolute(*hlgClip);
    length = Asset::make(file)->loadTracks(kCMMediaType_Video).at(0)->timeRange().duration;
    VideoTrack track;
    track.id = UUID::random();
    track.kind = VideoTrack::Kind::video;
    track.clips.emplace_back(UUID::random(), MediaReference::make(file), kCMTimeZero, length, kCMTimeZero);
    track.clips.back().color().inputSpace = InputColorSpace::hlg();
    project.tracks = {std::move(track)};
    project.deliveryTarget = DeliveryTarget::hdrHLG;
  }
  if (same > 0) {
    const auto file = std::filesystem::absolute(args[2]);
    for (int i = 0; i < same; ++i)
      project.stickers.push_back(Sticker(UUID::random(), MediaReference::make(file), kCMTimeZero, length,
                                         0.2 + 0.6 * (i % 6) / 5, 0.2 + 0.6 * (i / 6 % 5) / 4, scale));
  } else {
    for (std::size_t i = 2; i < args.size(); ++i)
      project.stickers.push_back(Sticker(UUID::random(), MediaReference::make(std::filesystem::absolute(args[i])),
                                         CMTimeMake(std::int64_t(i - 2), 1), CMTimeMake(1, 1), 0.5, 0.5, scale));
  }
  const ExportSettings settings{hlgClip ? ExportCodec::of(ExportCodec::Kind::hevc10) : ExportCodec::h264(40'000'000),
                                std::nullopt, ExportFileType::mpeg4, project.deliveryTarget};
  try {
    const auto start = std::chrono::steady_clock::now();
    VideoExportService service;
    syncWait(service.exportUsingWriter(project, settings, args[1], PublishPolicy::replaceExisting, nullptr,
                                       std::nullopt, std::nullopt));
    std::cout << project.stickers.size() << " stickers exported in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
  } catch (const std::exception& error) {
    std::cerr << "export failed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
