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
//   bench_reel_export_product export-fitted <clip A> <clip B> <output.mp4> the reel fitted and ungraded, SDR, H.264
//   bench_reel_export_product export-zooming <clip A> <clip B> <output.mp4> the same, each clip zooming from 1.5 to 0.4
//   bench_reel_export_product preview-rings <plate A> <plate B> <view w> <view h> <t1> <t2> …
//                                            the fitted reel of two zone plates as the preview composes it in
//                                            that view: the rings (see `rings`) of the frame at each time
//   bench_reel_export_product export-filled <clip A> <clip B> <output.mp4> the reel filled and ungraded, SDR, H.264
//   bench_reel_export_product decibels <luma file> <width> <height> <picture luma file> <picture w> <picture h>
//                                      <scale x> <scale y> <x> <y>
//                                            how near an 8-bit luma plane lies to an exact Lanczos-3 of the
//                                            picture's, scaled by (scale x, scale y) and its top left corner
//                                            placed at (x, y), rows top down: the peak signal-to-noise ratio in
//                                            dB, more than six pixels inside the plane
//   bench_reel_export_product resampling <clip> <fit|fill|zoom> <canvas w> <canvas h> <t> [<view w> <view h>]
//                                            one clip fitted or filled into the canvas (zoom: fitted, its scale
//                                            keyed from 1.5 at its start to 0.4 at its end), ungraded: its frame at t as
//                                            export composes it (or the preview in that view), against an exact
//                                            Lanczos-3 of the source's frame at its exact place and at the place
//                                            the product puts it (on whole pixels, where it does): PSNR of the
//                                            luma inside the picture, against that of a one-step bicubic, and the
//                                            rings (see `rings`) of both where the clip is a zone plate
//   bench_reel_export_product rings <luma file> <width> <height> <plate w> <plate h> <scale>
//                                            of an 8-bit luma plane holding a zone plate drawn at `scale` about
//                                            its middle: the standard deviation where the rings are finer than
//                                            0.7 cycles a pixel (no output holds them: a filter leaves them flat),
//                                            from 0.35 to 0.45 (the finest it holds) and coarser than 0.3

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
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

BuiltComposition build(const VideoProject& project, bool forWriter) {
  return syncWait(CompositionBuilder::build(project, forWriter, std::nullopt, MusicBedPreflightMode::autonomous()));
}

BuiltComposition build(const std::string& a, const std::string& b, DeliveryTarget target, bool forWriter) {
  return build(reel::project(a, b, target), forWriter);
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

void exportMovie(const VideoProject& project, const std::string& path, bool hlg, bool viaBGRA) {
  const auto built = build(project, true);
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

void exportMovie(const std::string& a, const std::string& b, const std::string& path, bool hlg, bool viaBGRA) {
  exportMovie(reel::project(a, b, hlg ? DeliveryTarget::hdrHLG : DeliveryTarget::sdrRec709), path, hlg, viaBGRA);
}

// The deviations of a zone plate's luma (rows top down) drawn at `scale` about the middle of the
// plane: where its rings are finer than 0.7 cycles a pixel (no output holds them: a filter leaves
// them flat), from 0.35 to 0.45 (the finest the output holds, which a second resampling blurs)
// and coarser than 0.3.
struct Rings {
  double band = 0, fine = 0, inner = 0;
};
Rings rings(const std::vector<std::uint8_t>& luma, int width, int height, CGSize plate, double scale) {
  // At a radius r of the drawn plate the rings are r / (2·R·scale²) cycles a pixel apart, R the
  // plate's half diagonal.
  const double perRadius = 1 / (2 * std::hypot(plate.width / 2, plate.height / 2) * scale * scale);
  const double halfWidth = std::min(plate.width * scale, double(width)) / 2 - 3;
  const double halfHeight = std::min(plate.height * scale, double(height)) / 2 - 3;
  double n[3] = {}, sum[3] = {}, squares[3] = {};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double dx = x + 0.5 - width / 2.0, dy = y + 0.5 - height / 2.0;
      if (std::abs(dx) > halfWidth || std::abs(dy) > halfHeight) continue;
      const double frequency = std::hypot(dx, dy) * perRadius;
      const int at = frequency >= 0.7 ? 0 : frequency > 0.35 && frequency <= 0.45 ? 1 : frequency <= 0.3 ? 2 : -1;
      if (at < 0) continue;
      const double v = luma[std::size_t(y) * std::size_t(width) + std::size_t(x)];
      n[at] += 1, sum[at] += v, squares[at] += v * v;
    }
  const auto deviation = [&](int at) {
    return n[at] > 0 ? std::sqrt(std::max(0.0, squares[at] / n[at] - sum[at] * sum[at] / (n[at] * n[at]))) : 0.0;
  };
  return {deviation(0), deviation(1), deviation(2)};
}

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
}

// The peak signal-to-noise ratio of `luma` against an exact Lanczos-3 of `picture` (each tap past
// an edge reading the edge pixel) at the placement, more than six pixels inside.
double decibels(const std::vector<std::uint8_t>& luma, int width, int height, const std::vector<std::uint8_t>& picture,
                int pictureWidth, int pictureHeight, double scaleX, double scaleY, double x0, double y0) {
  struct Taps {
    long first;
    double weights[6];
  };
  const auto tapsAt = [](double q) {
    Taps t{long(std::floor(q)) - 2, {}};
    double sum = 0;
    for (int k = 0; k < 6; ++k) sum += t.weights[k] = lanczos3(q - double(t.first + k));
    for (double& w : t.weights) w /= sum;
    return t;
  };
  std::vector<Taps> columns, rows;
  for (int x = 0; x < width; ++x) columns.push_back(tapsAt((x + 0.5 - x0) / scaleX - 0.5));
  for (int y = 0; y < height; ++y) rows.push_back(tapsAt((y + 0.5 - y0) / scaleY - 0.5));
  const auto at = [&](long x, long y) {
    return double(picture[std::size_t(std::clamp(y, 0L, long(pictureHeight) - 1)) * std::size_t(pictureWidth) +
                          std::size_t(std::clamp(x, 0L, long(pictureWidth) - 1))]);
  };
  double squares = 0, n = 0;
  for (int y = 6; y < height - 6; ++y)
    for (int x = 6; x < width - 6; ++x) {
      double v = 0;
      for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) v += rows[y].weights[j] * columns[x].weights[i] * at(columns[x].first + i, rows[y].first + j);
      const double d = luma[std::size_t(y) * std::size_t(width) + std::size_t(x)] - std::round(std::clamp(v, 0.0, 255.0));
      squares += d * d, n += 1;
    }
  return 10 * std::log10(255.0 * 255.0 / std::max(squares / n, 1e-12));
}

std::vector<std::uint8_t> lumaFile(const std::string& path, int width, int height) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> luma{std::istreambuf_iterator<char>(in), {}};
  if (luma.size() < std::size_t(width) * std::size_t(height)) throw std::runtime_error("the luma file " + path + " is short");
  return luma;
}

void printRings(const std::vector<std::uint8_t>& luma, int width, int height, CGSize plate, double scale) {
  const Rings r = rings(luma, width, height, plate, scale);
  std::cout << "band " << r.band << " fine " << r.fine << " inner " << r.inner << "\n";
}

// The frame `video` composes at `t`, read in `format`.
std::shared_ptr<SampleBuffer> composedSample(const BuiltComposition& built, std::shared_ptr<const VideoComposition> video,
                                             double t, FourCharCode format) {
  auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(built.composition()));
  auto out = videoOutput(built, *reader, format);
  out->videoComposition = std::move(video);
  reader->setTimeRange({CMTimeMakeWithSeconds(t, 600), CMTimeMake(1, 30)});
  if (!reader->startReading()) throw std::runtime_error("could not start");
  auto sample = out->copyNextSampleBuffer();
  if (!sample) throw std::runtime_error("no frame");
  reader->cancelReading();
  return sample;
}

// The fitted reel of two zone plates composed as the preview composes it in a view of `view`.
void previewRings(const std::string& a, const std::string& b, CGSize view, const std::vector<double>& times) {
  const auto built = build(reel::fittedProject(a, b), false);
  const auto fitted = VideoComposition::fittedWithin(built.videoComposition(), view);
  const CGSize plate = Asset::make(a)->loadTracks(kCMMediaType_Video).at(0)->naturalSize();
  for (double t : times) {
    const auto sample = composedSample(built, fitted, t, kCVPixelFormatType_32BGRA);
    const auto& frame = *sample->imageBuffer();
    std::vector<std::uint8_t> luma;
    for (int y = 0; y < frame.height(); ++y) {  // the plate is grey: green is its luma
      const std::uint8_t* row = frame.baseAddress() + std::size_t(frame.height() - 1 - y) * frame.bytesPerRow();
      for (int x = 0; x < frame.width(); ++x) luma.push_back(row[4 * std::size_t(x) + 1]);
    }
    std::cout << "at " << t << " s in " << frame.width() << "x" << frame.height() << ": ";
    printRings(luma, frame.width(), frame.height(), plate, frame.width() / plate.width);
  }
}

// The luma plane of the source's frame at t as ffmpeg decodes it (4:2:0, whose luma comes first),
// rows top down.
std::vector<std::uint8_t> sourceLuma(const std::string& clip, double t, int width, int height) {
  const std::string command = "ffmpeg -nostdin -v error -ss " + std::to_string(t) + " -i '" + clip +
                              "' -frames:v 1 -f rawvideo -pix_fmt yuv420p -";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("could not run ffmpeg");
  std::vector<std::uint8_t> luma(std::size_t(width) * std::size_t(height));
  const std::size_t got = std::fread(luma.data(), 1, luma.size(), pipe);
  for (char rest[4096]; std::fread(rest, 1, sizeof rest, pipe) > 0;) {
  }
  pclose(pipe);
  if (got != luma.size()) throw std::runtime_error("ffmpeg gave a short frame");
  return luma;
}

// A resampling kernel and how far it reaches, in source pixels at the source's own size.
struct Kernel {
  double (*weight)(double);
  double support;
};
// Lanczos-3; and the scaler's bicubic (B = 0, C = 0.6), what a one-step filtered downscale gives.
const Kernel kLanczos{[](double x) {
                        x = std::abs(x);
                        if (x < 1e-12) return 1.0;
                        if (x >= 3) return 0.0;
                        return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
                      },
                      3};
const Kernel kBicubic{[](double x) {
                        constexpr double B = 0, C = 0.6;
                        x = std::abs(x);
                        if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
                        if (x < 2)
                          return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
                        return 0.0;
                      },
                      2};

// The taps of each of `count` output pixels whose centres map onto a source of `size` pixels
// through `origin` + `length` (output pixels the source spans): the kernel widened by the
// downscale, taps beyond the source clamped to its edge.
std::vector<std::vector<std::pair<int, double>>> resamplingTaps(const Kernel& kernel, int count, int size, double origin,
                                                                double length) {
  const double scale = length / size, f = std::min(1.0, scale), support = kernel.support / f;
  std::vector<std::vector<std::pair<int, double>>> taps(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double u = (i + 0.5 - origin) / scale;
    double sum = 0;
    for (int j = int(std::floor(u - support)); j <= int(std::ceil(u + support)); ++j) {
      const double w = kernel.weight((j + 0.5 - u) * f);
      if (w == 0) continue;
      taps[std::size_t(i)].push_back({std::clamp(j, 0, size - 1), w});
      sum += w;
    }
    for (auto& tap : taps[std::size_t(i)]) tap.second /= sum;
  }
  return taps;
}

// An exact resampling of a luma plane onto `rect` (top-left coordinates) of a canvas of
// width × height.
std::vector<double> resampled(const Kernel& kernel, const std::vector<std::uint8_t>& source, int sw, int sh,
                              const CGRect& rect, int width, int height) {
  const auto columns = resamplingTaps(kernel, width, sw, rect.minX(), rect.width());
  const auto rows = resamplingTaps(kernel, height, sh, rect.minY(), rect.height());
  std::vector<double> across(std::size_t(sh) * std::size_t(width)), out(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < width; ++x) {
      double v = 0;
      for (const auto& [j, w] : columns[std::size_t(x)]) v += w * source[std::size_t(y) * std::size_t(sw) + std::size_t(j)];
      across[std::size_t(y) * std::size_t(width) + std::size_t(x)] = v;
    }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double v = 0;
      for (const auto& [j, w] : rows[std::size_t(y)]) v += w * across[std::size_t(j) * std::size_t(width) + std::size_t(x)];
      out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = v;
    }
  return out;
}

// The luma (BT.709, video range) of the composed frame at t drawn through `video`, rows top down.
std::vector<std::uint8_t> composedLuma(const BuiltComposition& built, std::shared_ptr<const VideoComposition> video,
                                       double t, int& width, int& height) {
  // Export's own road draws its 4:2:0 picture; a preview's, BGRA.
  const bool exported = video == built.videoComposition();
  const auto sample = composedSample(built, video, t,
                                     exported ? kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange : kCVPixelFormatType_32BGRA);
  const auto& frame = *sample->imageBuffer();
  width = frame.width(), height = frame.height();
  std::vector<std::uint8_t> luma;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (exported) {
        luma.push_back(frame.baseAddressOfPlane(0)[std::size_t(y) * frame.bytesPerRowOfPlane(0) + std::size_t(x)]);
        continue;
      }
      const std::uint8_t* p = frame.baseAddress() + std::size_t(height - 1 - y) * frame.bytesPerRow() + 4 * std::size_t(x);
      luma.push_back(std::uint8_t(std::lround(16 + 219 * (0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0]) / 255)));
    }
  return luma;
}

// One clip fitted or filled into the canvas, ungraded: its frame against an exact Lanczos of the
// source at its place.
void resampling(const std::string& clip, const std::string& mode, CGSize canvas, double t, std::optional<CGSize> view) {
  const bool fill = mode == "fill", zoom = mode == "zoom";
  auto project = reel::project(clip, clip, DeliveryTarget::sdrRec709);
  VideoClip only = reel::filledClip(clip, kCMTimeZero);
  only.transform().fitMode = fill ? ClipTransform::FitMode::fill : ClipTransform::FitMode::fit;
  only.color().grade = {};
  if (zoom) only.transformKeyframes() = reel::zoomingProject(clip, clip).tracks[0].clips[0].transformKeyframes();
  project.tracks[0].clips = {only};
  project.setRenderWidth(int(canvas.width));
  project.setRenderHeight(int(canvas.height));
  const auto built = build(project, !view);
  const auto video = view ? VideoComposition::fittedWithin(built.videoComposition(), *view) : built.videoComposition();
  int width = 0, height = 0;
  const auto ours = composedLuma(built, video, t, width, height);
  const CGSize picture = Asset::make(clip)->loadTracks(kCMMediaType_Video).at(0)->naturalSize();
  const auto source = sourceLuma(clip, t, int(picture.width), int(picture.height));
  // The picture's place on the frame, from its top left.
  const ClipTransform transform = zoom ? *project.tracks[0].clips[0].transformKeyframes()->sample(CMTimeMakeWithSeconds(t, 600))
                                        : project.tracks[0].clips[0].transform();
  const double share = width / canvas.width;
  CGRect placed = CGRect{{0, 0}, picture}.applying(transform.affine(picture, canvas));
  placed = {{placed.minX() * share, (canvas.height - placed.maxY()) * share}, {placed.width() * share, placed.height() * share}};
  // Where the product puts it: a part of the picture the reader brings to whole pixels is moved by
  // whole pixels, its middle as near its place as they allow; a picture that moves keeps its place.
  CGRect whole = placed;
  const auto instruction = video->instructionForTime(CMTimeMakeWithSeconds(t, 600));
  if (const auto drawn = zoom ? std::nullopt : ViziVideoCompositor().drawnSourceSize(*instruction, built.composition()->tracks(kCMMediaType_Video).at(0)->trackID(),
                                                               CMTimeMakeWithSeconds(t, 600), picture, video->renderSize,
                                                               video->renderScale);
      drawn && drawn->size.width == std::round(drawn->size.width) && drawn->size.height == std::round(drawn->size.height)) {
    const double kx = placed.width() / picture.width, ky = placed.height() / picture.height;
    const CGRect part = drawn->region;
    const double sx = drawn->size.width / part.width(), sy = drawn->size.height / part.height();
    const double x = std::round(placed.minX() + (part.minX() + part.width() / 2) * kx - drawn->size.width / 2);
    const double y = std::round(placed.minY() + (part.minY() + part.height() / 2) * ky - drawn->size.height / 2);
    whole = platform::CGRectMake(x - part.minX() * sx, y - part.minY() * sy, picture.width * sx, picture.height * sy);
  }
  // Inside the picture and the frame, two pixels in from the edges of both.
  const CGRect inside = placed.intersection(CGRect{{0, 0}, {double(width), double(height)}}).insetBy(2, 2);
  const auto psnr = [&](const auto& frame, const std::vector<double>& reference) {
    double sum = 0, n = 0;
    for (int y = int(std::ceil(inside.minY())); y < int(std::floor(inside.maxY())); ++y)
      for (int x = int(std::ceil(inside.minX())); x < int(std::floor(inside.maxX())); ++x) {
        const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
        const double d = std::clamp(double(frame[at]), 0.0, 255.0) - std::clamp(reference[at], 0.0, 255.0);
        sum += d * d, n += 1;
      }
    return 10 * std::log10(255.0 * 255.0 / std::max(sum / n, 1e-10));
  };
  const int sw = int(picture.width), sh = int(picture.height);
  const auto exact = resampled(kLanczos, source, sw, sh, placed, width, height);
  const auto snapped = resampled(kLanczos, source, sw, sh, whole, width, height);
  std::cout << (fill ? "filled " : "fitted ") << sw << "x" << sh << " into " << int(canvas.width) << "x"
            << int(canvas.height);
  if (zoom) std::cout << " zooming, at " << transform.scale;
  if (view) std::cout << " (preview " << width << "x" << height << ")";
  std::cout << ": " << psnr(ours, exact) << " dB from Lanczos at its exact place, " << psnr(ours, snapped)
            << " at the product's (one-step bicubic " << psnr(resampled(kBicubic, source, sw, sh, placed, width, height), exact)
            << ")";
  std::vector<std::uint8_t> reference;
  for (double v : exact) reference.push_back(std::uint8_t(std::clamp(std::lround(v), 0L, 255L)));
  const double scale = placed.width() / picture.width;
  const Rings r = rings(ours, width, height, picture, scale), lanczos = rings(reference, width, height, picture, scale);
  std::cout << "; rings band " << r.band << " fine " << r.fine << " inner " << r.inner << " (Lanczos: band "
            << lanczos.band << " fine " << lanczos.fine << " inner " << lanczos.inner << ")\n";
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
    if (args.size() == 4 && (args[0] == "export-fitted" || args[0] == "export-filled" || args[0] == "export-zooming")) {
      exportMovie(args[0] == "export-fitted"    ? reel::fittedProject(args[1], args[2])
                  : args[0] == "export-zooming" ? reel::zoomingProject(args[1], args[2])
                                                : reel::filledProject(args[1], args[2]),
                  args[3], false, false);
    } else if (args.size() == 11 && args[0] == "decibels") {
      const int width = std::stoi(args[2]), height = std::stoi(args[3]), pw = std::stoi(args[5]), ph = std::stoi(args[6]);
      std::cout << decibels(lumaFile(args[1], width, height), width, height, lumaFile(args[4], pw, ph), pw, ph,
                            std::stod(args[7]), std::stod(args[8]), std::stod(args[9]), std::stod(args[10]))
                << " dB\n";
    } else if (args.size() >= 6 && args[0] == "preview-rings") {
      std::vector<double> times;
      for (std::size_t k = 5; k < args.size(); ++k) times.push_back(std::stod(args[k]));
      previewRings(args[1], args[2], CGSize{std::stod(args[3]), std::stod(args[4])}, times);
    } else if ((args.size() == 6 || args.size() == 8) && args[0] == "resampling") {
      std::optional<CGSize> view;
      if (args.size() == 8) view = CGSize{std::stod(args[6]), std::stod(args[7])};
      resampling(args[1], args[2], CGSize{std::stod(args[3]), std::stod(args[4])}, std::stod(args[5]), view);
    } else if (args.size() == 7 && args[0] == "rings") {
      const int width = std::stoi(args[2]), height = std::stoi(args[3]);
      printRings(lumaFile(args[1], width, height), width, height, CGSize{std::stod(args[4]), std::stod(args[5])},
                 std::stod(args[6]));
    } else if (args.size() == 4 && (args[0] == "export" || args[0] == "export-hlg" || args[0] == "export-bgra")) {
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
      std::cerr << "usage: bench_reel_export_product export|export-hlg|export-bgra|export-fitted|export-filled|compare|read|"
                   "read-bgra-sources|seek|preview-rings <clip A> <clip B> …, resampling <clip> <fit|fill> <w> <h> <t> "
                   "[<view w> <view h>], rings <luma file> <width> <height> <plate w> <plate h> <scale>, or decibels "
                   "<luma file> <width> <height> <picture luma file> <picture w> <picture h> <scale x> <scale y> <x> <y>\n";
      return 2;
    }
  } catch (const std::exception& error) {
    std::cerr << "reel export failed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
