// The reel reference job as a user's export runs it: a project of two clips filling a 1080×1920
// canvas with a 1 s cross-dissolve and a grade, built by the composition builder, composed by the
// frame compositor, read through the composition output and written by the asset writer (H.264
// ultrafast at constant quality 20 with AAC 192 kbit/s, or HEVC Main10 for an HLG reel). Timed by
// bench/Media/reel-export.sh against the same job as an ffmpeg filter graph.
//
//   bench_reel_export_product export <clip A> <clip B> <output.mp4>       SDR, H.264
//   bench_reel_export_product export-hlg <clip A> <clip B> <output.mov>   HLG, HEVC Main10
//   bench_reel_export_product export-bgra <clip A> <clip B> <output.mp4>  SDR through BGRA frames
//   bench_reel_export_product read <clip A> <clip B>                      BGRA read-back, no encode
//   bench_reel_export_product read-bgra-sources <clip A> <clip B>         the same, each source picture converted whole to BGRA
//   bench_reel_export_product compare <clip A> <clip B> <from s> <to s>   4:2:0 frames against BGRA ones converted
//   bench_reel_export_product seek <clip A> <clip B> <t1> <t2> …          one composed frame at each time

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Compositor/ViziVideoCompositor.h"
#include "../Media/WriterPump.h"
#include "ReelProject.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/BGRAToYUV420.h"
#include "Platform/Media/SampleBuffer.h"

using namespace platform;
using namespace tamrin;

namespace {

constexpr int kWidth = 1080, kHeight = 1920;
using Clock = std::chrono::steady_clock;

BuiltComposition build(const std::string& a, const std::string& b, DeliveryTarget target, bool forWriter) {
  return syncWait(CompositionBuilder::build(reel::project(a, b, target), forWriter, std::nullopt, MusicBedPreflightMode::autonomous()));
}

// The plain compositor as it took its sources before: every picture converted whole to BGRA.
class BGRASourceCompositor final : public ViziVideoCompositor {
 public:
  bool takesYCbCr420SourceFrames() const override { return false; }
};

std::shared_ptr<AssetReaderVideoCompositionOutput> videoOutput(const BuiltComposition& built, AssetReader& reader,
                                                               FourCharCode format, bool bgraSources = false) {
  auto out = AssetReaderVideoCompositionOutput::make(built.composition()->tracks(kCMMediaType_Video),
                                                     {format, {}, {}, {}});
  out->videoComposition = built.videoComposition();
  if (bgraSources) {
    auto composition = std::make_shared<VideoComposition>(*built.videoComposition());
    composition->customVideoCompositorClass = {"ViziVideoCompositor",
                                               [] { return std::make_shared<BGRASourceCompositor>(); }};
    out->videoComposition = composition;
  }
  reader.addOutput(out);
  return out;
}

void exportMovie(const std::string& a, const std::string& b, const std::string& path, bool hlg, bool viaBGRA) {
  const auto built = build(a, b, hlg ? DeliveryTarget::hdrHLG : DeliveryTarget::sdrRec709, true);
  auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(built.composition()));
  // The composition output draws the encoder's own 4:2:0 picture (BT.709, at the output size),
  // which the writer hands to the encoder with no copy. The HLG reel reads the HDR compositor's
  // 16-bit frames, as the writer pipeline does, and the writer turns each into the encoder's
  // 10-bit planes in one pass (a bi-planar 10-bit frame between would be a second).
  // BGRA frames (converted by the writer) remain for comparing the two routes.
  const FourCharCode format = hlg       ? kCVPixelFormatType_64RGBALE
                              : viaBGRA ? kCVPixelFormatType_32BGRA
                                        : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  auto videoOut = videoOutput(built, *reader, format);
  auto audioOut = AssetReaderAudioMixOutput::make(built.composition()->tracks(kCMMediaType_Audio), {});
  audioOut->audioMix = built.audioMix();
  reader->addOutput(audioOut);

  auto writer = AssetWriter::make(path, hlg ? AVFileTypeQuickTimeMovie : AVFileTypeMPEG4);
  VideoOutputSettings settings;
  settings.codec = hlg ? AVVideoCodecTypeHEVC : AVVideoCodecTypeH264;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.colorProperties = hlg ? VideoColorProperties{"ITU_R_2020", "ITU_R_2100_HLG", "ITU_R_2020"}
                                 : VideoColorProperties{"ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2"};
  settings.compressionProperties = VideoCompressionProperties{};
  settings.compressionProperties->quality = 0.8;  // constant rate factor 20
  settings.compressionProperties->encoderPreset = "ultrafast";
  if (hlg) settings.compressionProperties->profileLevel = kVTProfileLevel_HEVC_Main10_AutoLevel;
  auto videoIn = AssetWriterInput::make(kCMMediaType_Video, settings);
  auto adaptor = AssetWriterInputPixelBufferAdaptor::make(videoIn, {format, kWidth, kHeight, {}});
  auto audioIn = AssetWriterInput::make(kCMMediaType_Audio, AudioEncoderSettings{kAudioFormatMPEG4AAC, 2, 48000.0, 192000});
  writer->addInput(videoIn);
  writer->addInput(audioIn);
  tamrin::bench::pumpIntoWriter(*reader, *videoOut, *audioOut, *writer, *adaptor, *audioIn);
}

void readBack(const std::string& a, const std::string& b, bool bgraSources) {
  const auto built = build(a, b, DeliveryTarget::sdrRec709, false);
  const auto start = Clock::now();
  auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(built.composition()));
  auto out = videoOutput(built, *reader, kCVPixelFormatType_32BGRA, bgraSources);
  if (!reader->startReading()) throw std::runtime_error("could not start");
  int frames = 0;
  while (out->copyNextSampleBuffer()) ++frames;
  if (reader->status() != AssetReaderStatus::completed)
    throw std::runtime_error(reader->error() ? reader->error()->what() : "reading failed");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::cout << "frames " << frames << " seconds " << seconds << " fps " << frames / seconds << "\n";
}

// The largest difference, over a stretch of the reel, between the 4:2:0 frames the composition
// output draws and its BGRA frames converted as the writer converts them (BT.709, video range).
void compareRoutes(const std::string& a, const std::string& b, double from, double to) {
  const auto built = build(a, b, DeliveryTarget::sdrRec709, true);
  const CMTimeRange range{CMTimeMakeWithSeconds(from, 600), CMTimeMakeWithSeconds(to - from, 600)};
  auto yuvReader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(built.composition()));
  auto yuvOut = videoOutput(built, *yuvReader, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
  auto bgraReader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(built.composition()));
  auto bgraOut = videoOutput(built, *bgraReader, kCVPixelFormatType_32BGRA);
  yuvReader->setTimeRange(range);
  bgraReader->setTimeRange(range);
  if (!yuvReader->startReading() || !bgraReader->startReading()) throw std::runtime_error("could not start");
  std::vector<std::uint8_t> y(std::size_t(kWidth) * kHeight), cb(y.size() / 4), cr(y.size() / 4);
  int frames = 0, worst = 0;
  while (auto yuv = yuvOut->copyNextSampleBuffer()) {
    auto bgra = bgraOut->copyNextSampleBuffer();
    if (!bgra) throw std::runtime_error("the BGRA route ended early");
    const auto& p = *yuv->imageBuffer();
    const auto& q = *bgra->imageBuffer();
    yuv420::fromBGRA(q.baseAddress(), q.bytesPerRow(), kWidth, kHeight, {0.2126, 0.0722},
                     {y.data(), std::size_t(kWidth), cb.data(), std::size_t(kWidth / 2), cr.data(), std::size_t(kWidth / 2)});
    for (int r = 0; r < kHeight; ++r)
      for (int x = 0; x < kWidth; ++x)
        worst = std::max(worst, std::abs(int(p.baseAddressOfPlane(0)[std::size_t(r) * p.bytesPerRowOfPlane(0) + x]) -
                                         int(y[std::size_t(r) * kWidth + x])));
    for (int r = 0; r < kHeight / 2; ++r)
      for (int x = 0; x < kWidth / 2; ++x) {
        const std::uint8_t* c = p.baseAddressOfPlane(1) + std::size_t(r) * p.bytesPerRowOfPlane(1) + 2 * x;
        const std::size_t at = std::size_t(r) * (kWidth / 2) + x;
        worst = std::max({worst, std::abs(int(c[0]) - int(cb[at])), std::abs(int(c[1]) - int(cr[at]))});
      }
    ++frames;
  }
  if (bgraOut->copyNextSampleBuffer()) throw std::runtime_error("the 4:2:0 route ended early");
  std::cout << "frames " << frames << " largest difference " << worst << " codes\n";
}

void seekFrames(const std::string& a, const std::string& b, const std::vector<double>& times) {
  const auto built = build(a, b, DeliveryTarget::sdrRec709, false);
  std::vector<double> ms;
  for (double t : times) {
    const auto start = Clock::now();
    auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(built.composition()));
    auto out = videoOutput(built, *reader, kCVPixelFormatType_32BGRA);
    reader->setTimeRange({CMTimeMakeWithSeconds(t, 600), CMTimeMake(1, 30)});
    if (!reader->startReading() || !out->copyNextSampleBuffer()) throw std::runtime_error("no frame");
    reader->cancelReading();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::cout << "median " << ms[ms.size() / 2] << " ms\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 4 && (args[0] == "export" || args[0] == "export-hlg" || args[0] == "export-bgra")) {
      exportMovie(args[1], args[2], args[3], args[0] == "export-hlg", args[0] == "export-bgra");
    } else if (args.size() == 5 && args[0] == "compare") {
      compareRoutes(args[1], args[2], std::stod(args[3]), std::stod(args[4]));
    } else if (args.size() == 3 && (args[0] == "read" || args[0] == "read-bgra-sources")) {
      readBack(args[1], args[2], args[0] == "read-bgra-sources");
    } else if (args.size() >= 4 && args[0] == "seek") {
      std::vector<double> times;
      for (std::size_t k = 3; k < args.size(); ++k) times.push_back(std::stod(args[k]));
      seekFrames(args[1], args[2], times);
    } else {
      std::cerr << "usage: bench_reel_export_product export|export-hlg|export-bgra|compare|read|read-bgra-sources|seek <clip A> <clip B> …\n";
      return 2;
    }
  } catch (const std::exception& error) {
    std::cerr << "reel export failed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
