// How far the preview's picture lies from export's for a phone's 10-bit clip, before its preview
// proxy is made (the preview reading the source) and after (the preview reading the proxy the
// proxy service builds), at frame 30 of a 2 s 3840x2160 testsrc2 clip at 30 fps in a 1080x1920
// reel; beside them ("h264") the same clip in 8-bit H.264, which has no proxy made. Export: the project built for the writer, the composed frame read whole in 16 bits.
// Preview: the project (or the proxy service's preview project) built as the player builds it,
// read as the player reads it (BGRA, sources scaled to the size they are drawn at, frames on the
// grid), at the canvas's size. PSNR over RGB, over the frame and over 4x4 block means.
//
// Usage: bench_proxy_picture [folder]   (clips are made there once; proxies are built afresh)
//   TAMRIN_PICTURE_CASES=hlg,pq,bt709   the sources (default all); TAMRIN_PICTURE_REELS=sdr,hlg
//   TAMRIN_PICTURE_CANVAS=3840x2160     another canvas (at 3840x2160 the landscape clip is drawn 1:1)
//   TAMRIN_PICTURE_WHOLE=1              also the proxy and the source drawn whole, as export draws
//   TAMRIN_PICTURE_BOUND=1              also export's picture through 8-bit 4:4:4 and 4:2:0 Y'CbCr
//   TAMRIN_PICTURE_DUMP=1               writes <case>-export/-source/-proxy.ppm, for ffmpeg's psnr
//   TAMRIN_PICTURE_SHOWN=400x711        also the preview composed at the size a view shows it
//                                       against export's frame brought down to it with Lanczos
// "picture" leaves out the bars a landscape clip has in a 9:16 reel; "mean" is the signed mean
// difference in codes (a tone or level fault shows there first).
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Proxy/ProxyService.h"
#include "Engine/SourceAccess/SourceReaderLeasePool.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/SampleBuffer.h"
#include "Platform/System/UUID.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using tamrin::DeliveryTarget;

int kW = 1080, kH = 1920;  // the canvas; TAMRIN_PICTURE_CANVAS=WxH for another

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Writes a phone's quarter-turn matrix (0 1 -1 0 2160 0) into the movie's one track header.
void turnAQuarter(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string needle = "tkhd";
  const auto it = std::search(data.begin(), data.end(), needle.begin(), needle.end());
  if (it == data.end() || it[4] != 0) throw std::runtime_error("no version-0 track header in " + file.string());
  const std::size_t matrix = std::size_t(it - data.begin()) + 4 + 40;
  const std::uint32_t values[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 2160u << 16, 0, 0x40000000};
  for (int i = 0; i < 9; ++i)
    for (int k = 0; k < 4; ++k) data[matrix + 4 * i + k] = char(values[i] >> (24 - 8 * k));
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(data.data(), std::streamsize(data.size()));
}

struct Source {
  std::string name, primaries, transfer, matrix;
  bool eightBit = false;
};

// 2 s of testsrc2 at 3840x2160, 30 fps, 10-bit HEVC; `turned` stores it with a 90° display
// rotation, as a phone records a portrait.
fs::path makeClip(const fs::path& folder, const Source& s, bool turned) {
  const auto file = folder / (s.name + (turned ? "-turned" : "") + ".mov");
  if (fs::exists(file)) return file;
  const std::string coding = s.eightBit ? "-pix_fmt yuv420p -c:v libx264 -preset ultrafast "
                                         : "-pix_fmt yuv420p10le -c:v libx265 -preset ultrafast -tag:v hvc1 "
                                           "-x265-params log-level=error:colorprim=" + s.primaries + ":transfer=" +
                                               s.transfer + ":colormatrix=" + s.matrix + " ";
  run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=3840x2160:rate=30 -t 2 " + coding +
      "-b:v 40M -color_primaries " + s.primaries + " -color_trc " + s.transfer + " -colorspace " + s.matrix + " '" +
      file.string() + "'");
  if (turned) turnAQuarter(file);
  return file;
}

// Placed as an import places it: fitted, turned by its track.
tamrin::VideoProject projectOf(const fs::path& file, DeliveryTarget target) {
  const auto track = Asset::make(file)->loadTracks(kCMMediaType_Video).at(0);
  tamrin::VideoClip clip(UUID::random(), tamrin::MediaReference::make(file), kCMTimeZero, CMTimeMake(2, 1),
                         kCMTimeZero);
  clip.transform().fitMode = tamrin::ClipTransform::FitMode::fit;
  if (!track->preferredTransform().isIdentity())
    clip.sourceTransform = tamrin::CodableCGAffineTransform(track->preferredTransform());
  clip.sourceNaturalSize = tamrin::CodableCGSize(track->naturalSize());
  tamrin::VideoTrack lane;
  lane.id = UUID::random();
  lane.kind = tamrin::VideoTrack::Kind::video;
  lane.clips = std::vector<tamrin::VideoClip>{clip};
  tamrin::VideoProject project;
  project.fps = 30;
  project.tracks = {lane};
  project.deliveryTarget = target;
  project.setRenderWidth(kW);
  project.setRenderHeight(kH);
  return project;
}

// RGB of one frame as floats on the 8-bit scale.
using Picture = std::vector<float>;

// `shown`: composed no larger than a view of that size, as the player composes for its view; the
// frame's size is then written there.
Picture frameAt(const tamrin::BuiltComposition& built, bool asPlayer, bool scales = true, CGSize* shown = nullptr) {
  auto reader = AssetReader::make(std::shared_ptr<const MutableComposition>(built.composition()));
  reader->setTimeRange(CMTimeRangeMake(CMTimeMake(30, 30), CMTimeMake(1, 30)));
  const FourCharCode format = asPlayer ? kCVPixelFormatType_32BGRA : kCVPixelFormatType_64RGBALE;
  auto out = AssetReaderVideoCompositionOutput::make(built.composition()->tracks(kCMMediaType_Video),
                                                     {format, {}, {}, {}});
  out->videoComposition =
      shown ? VideoComposition::fittedWithin(built.videoComposition(), *shown) : built.videoComposition();
  out->scalesSourcesToDrawnSize = asPlayer && scales;
  out->followsFrameGrid = asPlayer;
  reader->addOutput(out);
  if (!reader->startReading()) throw std::runtime_error("cannot read");
  const auto sample = out->copyNextSampleBuffer();
  if (!sample) throw std::runtime_error("no frame");
  const auto& b = *sample->imageBuffer();
  if (shown) *shown = CGSize{double(b.width()), double(b.height())};
  else if (b.width() != kW || b.height() != kH) throw std::runtime_error("frame of another size");
  const int w = b.width(), h = b.height();
  Picture rgb(std::size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = b.baseAddress() + std::size_t(y) * b.bytesPerRow();
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::size_t at = (std::size_t(y) * w + x) * 3 + c;
        if (asPlayer) {
          rgb[at] = row[x * 4 + (2 - c)];
        } else {
          const auto* p = reinterpret_cast<const std::uint16_t*>(row) + x * 4 + c;
          rgb[at] = float(*p) / 257.0f;
        }
      }
  }
  return rgb;
}

// Means of n x n blocks of a picture `w` wide, within rows [top, bottom).
Picture blocks(const Picture& p, int n, int top, int bottom) {
  Picture out;
  for (int y = top; y + n <= bottom; y += n)
    for (int x = 0; x + n <= kW; x += n)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) sum += p[(std::size_t(y + j) * kW + x + i) * 3 + c];
        out.push_back(float(sum / (n * n)));
      }
  return out;
}

Picture rows(const Picture& p, int top, int bottom) {
  return Picture(p.begin() + std::ptrdiff_t(top) * kW * 3, p.begin() + std::ptrdiff_t(bottom) * kW * 3);
}

double psnr(const Picture& a, const Picture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
  const double mse = sum / double(a.size());
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

double meanSigned(const Picture& a, const Picture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]);
  return sum / double(a.size());
}

// Export's picture through 8-bit BT.709 video-range Y'CbCr and back: chroma kept whole, or as
// 2x2 means read back at the nearest sample.
Picture through8Bit(const Picture& p, bool subsampled) {
  const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  std::vector<double> Y(std::size_t(kW) * kH), Cb(Y.size()), Cr(Y.size());
  for (std::size_t i = 0; i < Y.size(); ++i) {
    const double r = p[i * 3] / 255, g = p[i * 3 + 1] / 255, b = p[i * 3 + 2] / 255;
    const double y = kr * r + kg * g + kb * b;
    Y[i] = std::round(16 + 219 * y);
    Cb[i] = (b - y) / (2 * (1 - kb));
    Cr[i] = (r - y) / (2 * (1 - kr));
  }
  if (subsampled)
    for (int y = 0; y + 1 < kH; y += 2)
      for (int x = 0; x + 1 < kW; x += 2)
        for (auto* c : {&Cb, &Cr}) {
          auto& v = *c;
          const std::size_t a = std::size_t(y) * kW + x;
          const double m = (v[a] + v[a + 1] + v[a + kW] + v[a + kW + 1]) / 4;
          v[a] = v[a + 1] = v[a + kW] = v[a + kW + 1] = m;
        }
  Picture out(p.size());
  for (std::size_t i = 0; i < Y.size(); ++i) {
    const double y = (Y[i] - 16) / 219, cb = (std::round(128 + 224 * Cb[i]) - 128) / 224,
                 cr = (std::round(128 + 224 * Cr[i]) - 128) / 224;
    const double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb, g = (y - kr * r - kb * b) / kg;
    out[i * 3] = float(std::clamp(r, 0.0, 1.0) * 255);
    out[i * 3 + 1] = float(std::clamp(g, 0.0, 1.0) * 255);
    out[i * 3 + 2] = float(std::clamp(b, 0.0, 1.0) * 255);
  }
  return out;
}

// Export's frame brought down to w x h with Lanczos.
Picture broughtDown(const Picture& p, int w, int h) {
  std::vector<std::uint16_t> in(p.size()), out(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < p.size(); ++i) in[i] = std::uint16_t(std::lround(std::clamp(p[i], 0.0f, 255.0f) * 257));
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_RGB48LE, w, h, AV_PIX_FMT_RGB48LE,
                                   SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr,
                                   nullptr, nullptr);
  if (!sws) throw std::runtime_error("no scaler");
  const std::uint8_t* const from[1] = {reinterpret_cast<const std::uint8_t*>(in.data())};
  const int fromStride[1] = {kW * 6}, toStride[1] = {w * 6};
  std::uint8_t* const to[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
  sws_scale(sws, from, fromStride, 0, kH, to, toStride);
  sws_freeContext(sws);
  Picture rgb(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) rgb[i] = float(out[i]) / 257.0f;
  return rgb;
}

// The preview composed for a view of `view`'s size against export's frame brought down to it.
void reportShown(const char* label, const Picture& exported, const tamrin::BuiltComposition& preview, CGSize view,
                 int top, int bottom) {
  const auto shown = frameAt(preview, true, true, &view);
  const int w = int(view.width), h = int(view.height);
  const auto reference = broughtDown(exported, w, h);
  const auto band = [&](const Picture& p) {
    const int from = top * h / kH, to = bottom * h / kH;
    return Picture(p.begin() + std::ptrdiff_t(from) * w * 3, p.begin() + std::ptrdiff_t(to) * w * 3);
  };
  std::printf("  %-13s shown %dx%d: frame %5.1f dB  picture %5.1f dB  (against export brought down, Lanczos)\n",
              label, w, h, psnr(shown, reference), psnr(band(shown), band(reference)));
}

void writePPM(const fs::path& file, const Picture& p) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << kW << " " << kH << "\n255\n";
  for (float v : p) out.put(char(std::clamp(int(std::lround(v)), 0, 255)));
}

tamrin::BuiltComposition build(const tamrin::VideoProject& project, bool forExport) {
  if (forExport) return syncWait(tamrin::CompositionBuilder::build(project, true));
  return syncWait(tamrin::CompositionBuilder::build(project, false, project, std::make_shared<tamrin::CropSuspension>(),
                                                    tamrin::MusicBedPreflightMode::autonomous(), {},
                                                    tamrin::SourceReaderLeasePool::shared()));
}

void report(const char* label, const Picture& exported, const Picture& shown, int top, int bottom) {
  std::printf("  %-13s frame %5.1f dB  4x4 %5.1f dB  picture %5.1f dB  picture 4x4 %5.1f dB  mean %+5.2f\n", label,
              psnr(shown, exported), psnr(blocks(shown, 4, 0, kH), blocks(exported, 4, 0, kH)),
              psnr(rows(shown, top, bottom), rows(exported, top, bottom)),
              psnr(blocks(shown, 4, top, bottom), blocks(exported, 4, top, bottom)),
              meanSigned(rows(shown, top, bottom), rows(exported, top, bottom)));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tamrin-proxy-picture";
  fs::create_directories(folder);
  const std::vector<Source> sources = {{"hlg", "bt2020", "arib-std-b67", "bt2020nc"},
                                       {"pq", "bt2020", "smpte2084", "bt2020nc"},
                                       {"bt709", "bt709", "bt709", "bt709"},
                                       {"h264", "bt709", "bt709", "bt709", true}};
  const char* only = std::getenv("TAMRIN_PICTURE_CASES");
  if (const char* canvas = std::getenv("TAMRIN_PICTURE_CANVAS")) std::sscanf(canvas, "%dx%d", &kW, &kH);
  const char* targets = std::getenv("TAMRIN_PICTURE_REELS");
  for (const auto& source : sources) {
    if (only && std::string(only).find(source.name) == std::string::npos) continue;
    for (const bool turned : {false, true}) {
      const auto file = makeClip(folder, source, turned);
      for (const auto target : {DeliveryTarget::sdrRec709, DeliveryTarget::hdrHLG}) {
        if (targets && std::string(targets).find(target == DeliveryTarget::hdrHLG ? "hlg" : "sdr") == std::string::npos)
          continue;
        const auto project = projectOf(file, target);
        std::printf("%s %s, %s reel\n", source.name.c_str(), turned ? "turned (portrait)" : "landscape",
                    target == DeliveryTarget::hdrHLG ? "HLG" : "SDR");
        // Landscape fitted into 9:16: the picture's rows, the bars left out.
        const int shownHeight = std::min(kH, kW * 9 / 16);
        const int top = turned ? 0 : (kH - shownHeight) / 2, bottom = turned ? kH : top + shownHeight;
        const auto exported = frameAt(build(project, true), false);
        if (std::getenv("TAMRIN_PICTURE_BOUND")) {
          report("8-bit 4:4:4", exported, through8Bit(exported, false), top, bottom);
          report("8-bit 4:2:0", exported, through8Bit(exported, true), top, bottom);
        }
        const auto fromSource = frameAt(build(project, false), true);
        report("from source", exported, fromSource, top, bottom);
        CGSize view;
        const char* shownSize = std::getenv("TAMRIN_PICTURE_SHOWN");
        if (shownSize && std::sscanf(shownSize, "%lfx%lf", &view.width, &view.height) == 2)
          reportShown("from source", exported, build(project, false), view, top, bottom);
        // An 8-bit source has no proxy made.
        if (source.eightBit) continue;
        const auto cache = folder / ("cache-" + source.name + (turned ? "-turned" : "") +
                                     (target == DeliveryTarget::hdrHLG ? "-hlg" : "-sdr"));
        fs::remove_all(cache);
        const auto service = tamrin::ProxyService::make(cache);
        const auto proxy = syncWait(service->ensureProxy(project.tracks[0].clips[0], target));
        if (!proxy) {
          std::printf("  no proxy\n");
          continue;
        }
        const auto proxied = syncWait(service->previewProject(project));
        if (proxied.tracks[0].clips[0].source.lastKnownPath != proxy->string()) {
          std::printf("  proxy not used\n");
          continue;
        }
        const auto fromProxy = frameAt(build(proxied, false), true);
        report("from proxy", exported, fromProxy, top, bottom);
        if (shownSize && view.width > 0) reportShown("from proxy", exported, build(proxied, false), view, top, bottom);
        if (std::getenv("TAMRIN_PICTURE_DUMP")) {
          const std::string stem =
              source.name + (turned ? "-turned" : "") + (target == DeliveryTarget::hdrHLG ? "-hlg" : "-sdr");
          writePPM(folder / (stem + "-export.ppm"), exported);
          writePPM(folder / (stem + "-proxy.ppm"), fromProxy);
          writePPM(folder / (stem + "-source.ppm"), fromSource);
        }
        if (std::getenv("TAMRIN_PICTURE_WHOLE")) {
          report("proxy whole", exported, frameAt(build(proxied, false), true, false), top, bottom);
          report("source whole", exported, frameAt(build(project, false), true, false), top, bottom);
        }
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
