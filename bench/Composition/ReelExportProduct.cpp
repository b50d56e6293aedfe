// The reel reference job as a user's export runs it: a project of two clips filling a 1080×1920
// canvas with a 1 s cross-dissolve and a grade, built by the composition builder, composed by the
// frame compositor, read through the composition output and written by the asset writer (H.264
// ultrafast at constant quality 20 with AAC 192 kbit/s, or HEVC Main10 for an HLG reel). Timed by
// bench/Media/reel-export.sh against the same job as an ffmpeg filter graph.
//
//   bench_reel_export_product export <clip A> <clip B> <output.mp4>       SDR, H.264
//   bench_reel_export_product export-hlg <clip A> <clip B> <output.mov>   HLG, HEVC Main10
//   bench_reel_export_product read <clip A> <clip B>                      BGRA read-back, no encode
//   bench_reel_export_product seek <clip A> <clip B> <t1> <t2> …          one composed frame at each time

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "Engine/Composition/CompositionBuilder.h"
#include "../Media/WriterPump.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/SampleBuffer.h"

using namespace platform;
using namespace tamrin;

namespace {

constexpr int kWidth = 1080, kHeight = 1920;
using Clock = std::chrono::steady_clock;

CMTime durationOf(const std::string& file) {
  return Asset::make(file)->loadTracks(kCMMediaType_Video).at(0)->timeRange().duration;
}

// The whole clip, scaled to fill the canvas and graded.
VideoClip filledClip(const std::string& file, CMTime timelineStart) {
  VideoClip clip(UUID::random(), MediaReference::make(file), kCMTimeZero, durationOf(file), timelineStart);
  clip.transform().fitMode = ClipTransform::FitMode::fill;
  clip.color().grade.exposureEV = 0.1;
  clip.color().grade.saturation = 0.2;
  return clip;
}

VideoProject reel(const std::string& a, const std::string& b, DeliveryTarget target) {
  VideoTrack track;
  track.id = UUID::random();
  track.kind = VideoTrack::Kind::video;
  track.clips.push_back(filledClip(a, kCMTimeZero));
  track.clips.back().transitionToNext = CodableCMTime(CMTimeMake(1, 1));
  track.clips.back().transitionKind = TransitionKind::dissolve;
  track.clips.push_back(filledClip(b, track.clips.back().duration.cmTime()));
  if (target != DeliveryTarget::sdrRec709) {
    for (auto& clip : track.clips) clip.color().inputSpace = InputColorSpace::hlg();
  }
  VideoProject project;
  project.name = "reel";
  project.setRenderWidth(kWidth);
  project.setRenderHeight(kHeight);
  project.fps = 30;
  project.deliveryTarget = target;
  project.tracks = {std::move(track)};
  return project;
}

BuiltComposition build(const std::string& a, const std::string& b, DeliveryTarget target, bool forWriter) {
  return syncWait(CompositionBuilder::build(reel(a, b, target), forWriter, std::nullopt, MusicBedPreflightMode::autonomous()));
}

std::shared_ptr<AssetReaderVideoCompositionOutput> videoOutput(const BuiltComposition& built, AssetReader& reader,
                                                               FourCharCode format) {
  auto out = AssetReaderVideoCompositionOutput::make(built.composition()->tracks(kCMMediaType_Video),
                                                     {format, {}, {}, {}});
  out->videoComposition = built.videoComposition();
  reader.addOutput(out);
  return out;
}

void exportMovie(const std::string& a, const std::string& b, const std::string& path, bool hlg) {
  const auto built = build(a, b, hlg ? DeliveryTarget::hdrHLG : DeliveryTarget::sdrRec709, true);
  auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(built.composition()));
  // The writer takes BGRA and 10-bit 4:2:0 without its general scaler.
  const FourCharCode format = hlg ? kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange : kCVPixelFormatType_32BGRA;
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

void readBack(const std::string& a, const std::string& b) {
  const auto built = build(a, b, DeliveryTarget::sdrRec709, false);
  const auto start = Clock::now();
  auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(built.composition()));
  auto out = videoOutput(built, *reader, kCVPixelFormatType_32BGRA);
  if (!reader->startReading()) throw std::runtime_error("could not start");
  int frames = 0;
  while (out->copyNextSampleBuffer()) ++frames;
  if (reader->status() != AssetReaderStatus::completed)
    throw std::runtime_error(reader->error() ? reader->error()->what() : "reading failed");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::cout << "frames " << frames << " seconds " << seconds << " fps " << frames / seconds << "\n";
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
    if (args.size() == 4 && (args[0] == "export" || args[0] == "export-hlg")) {
      exportMovie(args[1], args[2], args[3], args[0] == "export-hlg");
    } else if (args.size() == 3 && args[0] == "read") {
      readBack(args[1], args[2]);
    } else if (args.size() >= 4 && args[0] == "seek") {
      std::vector<double> times;
      for (std::size_t k = 3; k < args.size(); ++k) times.push_back(std::stod(args[k]));
      seekFrames(args[1], args[2], times);
    } else {
      std::cerr << "usage: bench_reel_export_product export|export-hlg|read|seek <clip A> <clip B> …\n";
      return 2;
    }
  } catch (const std::exception& error) {
    std::cerr << "reel export failed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
