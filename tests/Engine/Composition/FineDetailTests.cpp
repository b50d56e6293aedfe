// A picture finer than the size it is drawn at comes down once, through a filtered scaler, in
// export and in the preview, inside a transition as outside it: a zone plate (rings whose
// frequency rises to half a cycle a pixel at the corners) fitted into a reel, a third of its size
// or exactly half, is flat grey where its rings are finer than the output holds, and keeps its
// coarse rings and the finest it holds, as a Lanczos downscale does; filled, or fitted into a
// canvas of odd sides, it keeps them too, not softened by a second resampling;
// enlarged, it is as near an exact Lanczos as the output holds, a sticker drawn larger than its
// picture too.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "Engine/ExportServices/ExportServicesFixtures.h"
#include "ExportSupport.h"
#include "Platform/Media/Asset.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using namespace platform;

struct Size {
  int width, height;
};
constexpr Size kPlate{1920, 1080}, kReel{540, 960};
// A phone's own picture and UHD, in a reel of half their size.
constexpr Size kPhonePlate{2160, 3840}, kPhoneReel{1080, 1920}, kUHDPlate{3840, 2160}, kHDReel{1920, 1080};

// A still zone plate of `size`, 10 fps, 1 s, coded losslessly in `pixelFormat` with the ffmpeg
// options `tags`; `turned`, with a rotation tag of a quarter turn.
fs::path zonePlate(const std::string& name, const std::string& pixelFormat, const std::string& tags = "",
                   Size size = kPlate, bool turned = false) {
  static test::TempDir folder("tamrin-zone-plate");
  const auto path = folder / name;
  if (!fs::exists(path)) {
    const std::string r2 = "((X+0.5-W/2)*(X+0.5-W/2)+(Y+0.5-H/2)*(Y+0.5-H/2))";
    const std::string corner = std::to_string(std::hypot(size.width / 2.0, size.height / 2.0));
    const auto coded = turned ? folder / ("unturned-" + name) : path;
    test::runCommand("ffmpeg -v error -y -f lavfi -i \"nullsrc=size=" + std::to_string(size.width) + "x" +
                     std::to_string(size.height) + ":rate=10,format=gray,geq=lum='128+100*cos(PI*" + r2 + "/(2*" +
                     corner + "))'\" -t 1 -c:v libx264 -preset ultrafast -qp 0 -g 10 -pix_fmt " +
                     pixelFormat + " " + tags + " '" + coded.string() + "'");
    // The muxer writes the tag only when it copies the stream.
    if (turned)
      test::runCommand("ffmpeg -v error -y -i '" + coded.string() + "' -c copy -metadata:s:v:0 rotate=90 '" +
                       path.string() + "'");
  }
  return path;
}

// The plate of `size` in 8-bit 4:2:0, upright.
fs::path eightBitPlate(Size size = kPlate) {
  return zonePlate("plate8-" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".mp4", "yuv420p", "", size);
}

// One 8-bit luma plane, rows top down.
struct Luma {
  int width = 0, height = 0;
  std::vector<std::uint8_t> values;
  double at(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The luma of the movie's frame at `seconds`, as ffmpeg decodes it, scaled by `filter` if any.
Luma lumaOf(const fs::path& movie, double seconds, int width, int height, const std::string& filter = "") {
  static test::TempDir folder("tamrin-zone-plate-frames");
  const auto raw = folder / "frame.yuv";
  test::runCommand("ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i '" + movie.string() + "' -frames:v 1 " +
                   (filter.empty() ? "" : "-vf " + filter + " ") + "-f rawvideo -pix_fmt yuv420p '" + raw.string() +
                   "'");
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Luma luma{width, height, {}};
  EXPECT_GE(bytes.size(), std::size_t(width) * height);
  if (bytes.size() >= std::size_t(width) * height) luma.values.assign(bytes.begin(), bytes.begin() + width * height);
  return luma;
}

// The green of a composed BGRA frame (the plate is grey), rows top down.
Luma lumaOf(const PixelBuffer& frame) {
  Luma luma{frame.width(), frame.height(), {}};
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      luma.values.push_back(frame.baseAddress()[std::size_t(frame.height() - 1 - y) * frame.bytesPerRow() + 4 * x + 1]);
  return luma;
}

double psnr(const Luma& a, const Luma& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.values.size(); ++i) sum += (a.values[i] - b.values[i]) * (a.values[i] - b.values[i]);
  return 10 * std::log10(255.0 * 255.0 * double(a.values.size()) / std::max(sum, 1.0));
}

// The plate (of `plate` as shown) drawn at `scale` about the middle of `luma`: the standard
// deviation over the rings finer than 0.7 cycles a pixel there (the band no output holds, which a
// filter leaves flat), over those from 0.35 to 0.45 (the finest it holds, which a second
// resampling blurs) and over those coarser than 0.3 (the picture it holds).
struct Rings {
  double band = 0, fine = 0, inner = 0;
};
Rings ringsOf(const Luma& luma, Size plate, double scale) {
  const double cx = luma.width / 2.0, cy = luma.height / 2.0;
  // At a radius r of the drawn plate the rings are r / (2·R·scale²) cycles a pixel apart.
  const double perRadius = 1 / (2 * std::hypot(plate.width / 2.0, plate.height / 2.0) * scale * scale);
  const double halfWidth = plate.width * scale / 2 - 3, halfHeight = plate.height * scale / 2 - 3;
  double sums[3][3] = {};
  for (int y = 0; y < luma.height; ++y)
    for (int x = 0; x < luma.width; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (std::abs(dx) > halfWidth || std::abs(dy) > halfHeight || x < 3 || x >= luma.width - 3) continue;
      const double frequency = std::hypot(dx, dy) * perRadius;
      const int in = frequency >= 0.7 ? 0 : frequency <= 0.3 ? 2 : frequency > 0.35 && frequency <= 0.45 ? 1 : -1;
      if (in < 0) continue;
      sums[in][0] += 1;
      sums[in][1] += luma.at(x, y);
      sums[in][2] += luma.at(x, y) * luma.at(x, y);
    }
  const auto deviation = [](const double* s) {
    return s[0] > 0 ? std::sqrt(std::max(0.0, s[2] / s[0] - (s[1] / s[0]) * (s[1] / s[0]))) : 0.0;
  };
  return {deviation(sums[0]), deviation(sums[1]), deviation(sums[2])};
}

// A Lanczos downscale of the upright 8-bit plate of `shown` at `scale`: what an output can hold of it.
Luma lanczosOf(Size shown, double scale) {
  const int w = 2 * int(std::lround(shown.width * scale / 2)), h = 2 * int(std::lround(shown.height * scale / 2));
  const auto filter = "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=lanczos";
  return lumaOf(eightBitPlate(shown), 0.5, w, h, filter);
}

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
}

// Normalised Lanczos-3 weights of the six pixels (from `first`) around index q.
struct Taps {
  long first = 0;
  double weights[6] = {};
};
Taps tapsAt(double q) {
  Taps t{long(std::floor(q)) - 2, {}};
  double sum = 0;
  for (int k = 0; k < 6; ++k) sum += t.weights[k] = lanczos3(q - double(t.first + k));
  for (double& w : t.weights) w /= sum;
  return t;
}

// How near the luma lies to an exact Lanczos-3 of the plate's luma at `placement` (a scale and
// shift of the plate's pixels onto the frame's, y up; taps past the plate's edges read its edge
// pixels): in dB of peak signal to noise more than six pixels inside the frame, and the largest
// mean difference of a row along its top or bottom, where the plate's edges lie.
struct Nearness {
  double decibels = 0, edgeRows = 0;
};
Nearness nearLanczos(const Luma& ours, const Luma& plate, const CGAffineTransform& placement) {
  const auto inv = placement.inverted();
  std::vector<Taps> columns, rows;
  for (int x = 0; x < ours.width; ++x) columns.push_back(tapsAt(inv.a * (x + 0.5) + inv.tx - 0.5));
  // Rows top down on both sides.
  for (int y = 0; y < ours.height; ++y)
    rows.push_back(tapsAt(plate.height - (inv.d * (ours.height - y - 0.5) + inv.ty) - 0.5));
  const auto at = [&](long x, long y) {
    return plate.at(int(std::clamp(x, 0L, long(plate.width) - 1)), int(std::clamp(y, 0L, long(plate.height) - 1)));
  };
  Nearness near;
  double squares = 0, n = 0;
  for (int y = 0; y < ours.height; ++y) {
    const bool edge = y < 3 || y >= ours.height - 3;
    if (!edge && (y < 6 || y >= ours.height - 6)) continue;
    double sum = 0;
    for (int x = 6; x < ours.width - 6; ++x) {
      double v = 0;
      for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
          v += rows[y].weights[j] * columns[x].weights[i] * at(columns[x].first + i, rows[y].first + j);
      const double d = ours.at(x, y) - std::round(std::clamp(v, 0.0, 255.0));
      sum += d;
      if (!edge) squares += d * d, n += 1;
    }
    if (edge) near.edgeRows = std::max(near.edgeRows, std::abs(sum / (ours.width - 12)));
  }
  near.decibels = 10 * std::log10(255.0 * 255.0 / std::max(squares / n, 1e-12));
  return near;
}

CGSize sizeOf(Size size) { return {double(size.width), double(size.height)}; }

// An exact Lanczos-3 of the plate brought down by `placement` (a scale under 1 and a shift of its
// pixels onto the frame's, y up), its kernel widened by the scale; taps past the plate's edges
// read its edge pixels. Rows top down, as the frame's.
std::vector<double> lanczosDown(const Luma& plate, const CGAffineTransform& placement, int width, int height) {
  // The taps of each output index along one side: first source index and weights.
  const auto taps = [](double scale, double shift, int outputs, int inputs) {
    std::vector<std::pair<int, std::vector<double>>> out;
    for (int o = 0; o < outputs; ++o) {
      const double u = (o + 0.5 - shift) / scale;
      const int first = int(std::floor(u - 3 / scale)), last = int(std::ceil(u + 3 / scale));
      std::vector<double> w;
      double sum = 0;
      for (int i = first; i <= last; ++i) sum += w.emplace_back(lanczos3((i + 0.5 - u) * scale));
      for (double& v : w) v /= sum;
      out.emplace_back(first, std::move(w));
      (void)inputs;
    }
    return out;
  };
  const auto across = taps(placement.a, placement.tx, width, plate.width);
  const auto up = taps(placement.d, placement.ty, height, plate.height);
  // Across first, every plate row.
  std::vector<double> rows(std::size_t(plate.height) * std::size_t(width));
  for (int y = 0; y < plate.height; ++y)
    for (int x = 0; x < width; ++x) {
      double v = 0;
      for (std::size_t k = 0; k < across[std::size_t(x)].second.size(); ++k)
        v += across[std::size_t(x)].second[k] * plate.at(std::clamp(across[std::size_t(x)].first + int(k), 0, plate.width - 1), y);
      rows[std::size_t(y) * std::size_t(width) + std::size_t(x)] = v;
    }
  std::vector<double> out(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    const auto& [first, weights] = up[std::size_t(height - 1 - y)];  // y up
    for (int x = 0; x < width; ++x) {
      double v = 0;
      for (std::size_t k = 0; k < weights.size(); ++k) {
        const int row = plate.height - 1 - std::clamp(first + int(k), 0, plate.height - 1);
        v += weights[k] * rows[std::size_t(row) * std::size_t(width) + std::size_t(x)];
      }
      out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = v;
    }
  }
  return out;
}

// How near the frame lies to an exact Lanczos-3 of the plate (as shown, `shown`) brought down by
// `placement`, inside the picture and the frame, three pixels in: in dB of peak signal to noise.
double decibelsFromLanczos(const Luma& ours, const Luma& plate, CGSize shown, const CGAffineTransform& placement) {
  const auto exact = lanczosDown(plate, placement, ours.width, ours.height);
  const CGRect placed = CGRect{{0, 0}, shown}.applying(placement).intersection(CGRectMake(0, 0, ours.width, ours.height));
  double squares = 0, n = 0;
  for (int y = int(std::ceil(ours.height - placed.maxY())) + 3; y < int(ours.height - placed.minY()) - 3; ++y)
    for (int x = int(std::ceil(placed.minX())) + 3; x < int(placed.maxX()) - 3; ++x) {
      const double d = ours.at(x, y) - std::round(std::clamp(exact[std::size_t(y) * ours.width + std::size_t(x)], 0.0, 255.0));
      squares += d * d, n += 1;
    }
  return 10 * std::log10(255.0 * 255.0 * n / std::max(squares, 1.0));
}

// The part of a frame a picture placed at `placed` (frame pixels, y up) covers, `inset` pixels in
// from its edges; `x0` and `bottom` where it lies in the frame, from its top left.
Luma inside(const Luma& frame, const CGRect& placed, int inset, int& x0, int& bottom) {
  x0 = int(std::ceil(placed.minX() - 1e-6)) + inset;
  const int x1 = int(std::floor(placed.maxX() + 1e-6)) - inset;
  const int top = int(std::ceil(frame.height - placed.maxY() - 1e-6)) + inset;
  bottom = int(std::floor(frame.height - placed.minY() + 1e-6)) - inset;
  Luma part{x1 - x0, bottom - top, {}};
  for (int y = top; y < bottom; ++y)
    for (int x = x0; x < x1; ++x) part.values.push_back(std::uint8_t(frame.at(x, y)));
  return part;
}

VideoProject reelOf(std::vector<VideoClip> clips, Size reel = kReel) {
  auto project = test::projectWith({test::trackOf(VideoTrack::Kind::video, std::move(clips))}, 10);
  project.setRenderWidth(reel.width);
  project.setRenderHeight(reel.height);
  return project;
}

// Fitted, with the track's transform and stored size taken from the file as an import takes them.
VideoClip plateClip(const fs::path& file, CMTime at = kCMTimeZero, CMTime duration = CMTimeMake(1, 1)) {
  auto clip = test::clipOf(file, at, duration);
  clip.transform().fitMode = ClipTransform::FitMode::fit;
  const auto track = Asset::make(file)->loadTracks(kCMMediaType_Video).at(0);
  clip.sourceTransform = CodableCGAffineTransform(track->preferredTransform());
  clip.sourceNaturalSize = CodableCGSize(track->naturalSize());
  return clip;
}

TEST(FineDetail, APictureFinerThanItsOutputExportsFilteredOnEveryRoad) {
  const double fitted = double(kReel.width) / kPlate.width;
  struct Case {
    const char* name;
    fs::path plate;
    double scale;  // output pixels per pixel of the plate
    std::function<void(VideoClip&)> set;
    // The share of a Lanczos downscale's contrast kept in the coarse rings (0: not measured; a
    // tone-mapped plate has rings of another contrast), and in the finest the output holds.
    double keepsInner = 0.8;
    Size shown = kPlate;  // the plate as it stands upright
    Size reel = kReel;
    double keepsFine = 0;
    // At least this near an exact Lanczos of the plate where it is placed; 0: not measured.
    double decibels = 0;
  };
  const auto eightBit = eightBitPlate();
  const auto asShot = [](VideoClip&) {};
  const auto zoomedOut = [](VideoClip& clip) {
    clip.transform().fitMode = ClipTransform::FitMode::fill;
    ClipTransform from = clip.transform(), to = clip.transform();
    from.scale = 0.3;
    to.scale = 0.4;
    clip.transformKeyframes() = KeyframeTrack<ClipTransform>(
        {{CMTimeMake(0, 1), from, KeyframeEasing::linear}, {CMTimeMake(1, 1), to, KeyframeEasing::linear}});
  };
  const auto filled = [](VideoClip& clip) { clip.transform().fitMode = ClipTransform::FitMode::fill; };
  const std::vector<Case> cases = {
      // 303.75 rows from 328.125 down: resampled a second time a quarter of a pixel over, the
      // finest rings kept 83 % of Lanczos's contrast.
      {"8-bit, fitted", eightBit, fitted, asShot, 0.8, kPlate, kReel, 0.85},
      // At 0.89 of its size, sampled with no filter: 91 % in the coarse rings.
      {"8-bit, filled", eightBit, double(kReel.height) / kPlate.height, filled, 0.95},
      {"8-bit, fitted over its blurred fill", eightBit, fitted,
       [](VideoClip& clip) { clip.frameFill() = ClipCompositorInstructions::FrameFill::blurredSource; }},
      // Moving, it keeps its place to a fraction of a pixel: moved there with two bilinear taps
      // after the reader's scaler, it kept 91 % of Lanczos's contrast in the coarse rings and
      // 73 % in the finest.
      {"8-bit, filled and keyframed out to about a third", eightBit, 0.35 * kReel.height / kPlate.height, zoomedOut,
       0.95, kPlate, kReel, 0.8},
      {"8-bit 4:2:2, fitted", zonePlate("plate422.mp4", "yuv422p"), fitted, asShot},
      {"10-bit, fitted", zonePlate("plate10.mp4", "yuv420p10le"), fitted, asShot},
      {"10-bit HLG, fitted and tone-mapped",
       zonePlate("plate-hlg.mov", "yuv420p10le",
                 "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc"),
       fitted, [](VideoClip& clip) { clip.color().inputSpace = InputColorSpace::hlg(); }, 0},
      {"a phone's own picture, fitted at exactly half", eightBitPlate(kPhonePlate), 0.5, asShot, 0.8, kPhonePlate, kPhoneReel},
      {"UHD turned a quarter by its tag, fitted at exactly half", zonePlate("plate-turned.mp4", "yuv420p", "", kUHDPlate, true),
       0.5, asShot, 0.8, kPhonePlate, kPhoneReel},
      {"UHD in HD, fitted at exactly half", eightBitPlate(kUHDPlate), 0.5, asShot, 0.8, kUHDPlate, kHDReel},
      // The commonest road for 1080p footage: its picture enlarged, every pixel's detail with it.
      {"8-bit, filled into a portrait 1080p reel (1.78x up)", eightBit, double(kPlate.width) / kPlate.height,
       [](VideoClip& clip) { clip.transform().fitMode = ClipTransform::FitMode::fill; }, 0.8, kPlate, kPhoneReel, 0, 40},
  };
  test::TempDir out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clip = plateClip(c.plate);
    c.set(clip);
    const auto built = syncWait(CompositionBuilder::build(reelOf({clip}, c.reel), true));
    const auto movie = out / (std::to_string(&c - cases.data()) + ".mp4");
    ASSERT_EQ(test::exportMovie(built, movie), "");
    const Luma exported = lumaOf(movie, 0.5, c.reel.width, c.reel.height);
    const Rings ours = ringsOf(exported, c.shown, c.scale);
    if (c.decibels > 0) {
      const auto placement = clip.transform().affine(sizeOf(c.shown), sizeOf(c.reel));
      const auto near = nearLanczos(exported, lumaOf(c.plate, 0.5, c.shown.width, c.shown.height), placement);
      EXPECT_GE(near.decibels, c.decibels) << "softer than Lanczos where the picture is enlarged";
      EXPECT_LT(near.edgeRows, 1.5) << "codes darker or lighter along the picture's edges";
    }
    const Luma downscaled = lanczosOf(c.shown, c.scale);
    const Rings lanczos = ringsOf(downscaled, c.shown, c.scale);
    EXPECT_LT(ours.band, 6) << "false rings where the plate is finer than the output";
    if (c.keepsInner > 0) {
      EXPECT_GT(ours.inner, c.keepsInner * lanczos.inner) << "Lanczos keeps " << lanczos.inner;
    }
    if (c.keepsFine > 0) {
      EXPECT_GT(ours.fine, c.keepsFine * lanczos.fine) << "Lanczos keeps " << lanczos.fine;
    }
    // Where the plate fills the reel, the whole picture is close to Lanczos's: a 2 × 2 mean, or
    // a blur that leaves no false rings, is 25 dB from it.
    if (downscaled.width == c.reel.width && downscaled.height == c.reel.height) {
      EXPECT_GT(psnr(exported, downscaled), 32);
    }
  }
}

// A picture that moves (a keyed zoom) comes down once, from where it lies to a fraction of a
// pixel, onto the canvas pixels it covers: as near an exact Lanczos of it there as a one-step
// scaler comes, where bilinear or Lanczos taps halfway between the pixels of the picture the
// reader had brought down resampled it a second time (24-31 dB from Lanczos over the zoom), and
// so for a picture stored turned a quarter.
// Its edges, between pixels, cover the pixels they run through by their share.
TEST(FineDetail, APictureThatMovesComesDownOnceWithItsEdgesWhereTheyLie) {
  test::TempDir out;
  const auto keyed = [](VideoClip& clip, ClipTransform from, ClipTransform to) {
    clip.transformKeyframes() = KeyframeTrack<ClipTransform>(
        {{CMTimeMake(0, 1), from, KeyframeEasing::linear}, {CMTimeMake(1, 1), to, KeyframeEasing::linear}});
  };
  const auto placedAt = [](const VideoClip& clip, int frame) {
    return clip.transformKeyframes()->sample(CMTimeMake(frame, 10))->affine(sizeOf(kPlate), sizeOf(kReel));
  };
  // A plate fitted and zooming from 1.5 to 0.4 of that, against an exact Lanczos of it upright.
  const auto zoomsOnce = [&](const fs::path& file, Size shown, Size reel, const std::string& name, double decibelsAtLeast) {
    SCOPED_TRACE(name);
    auto zooming = plateClip(file);
    ClipTransform large = zooming.transform(), small = zooming.transform();
    large.scale = 1.5, small.scale = 0.4;
    keyed(zooming, large, small);
    const auto zoomed = out / (name + ".mp4");
    ASSERT_EQ(test::exportMovie(syncWait(CompositionBuilder::build(reelOf({zooming}, reel), true)), zoomed), "");
    const Luma plate = lumaOf(eightBitPlate(shown), 0.5, shown.width, shown.height);
    for (const int frame : {2, 5, 8}) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      const auto placement = zooming.transformKeyframes()->sample(CMTimeMake(frame, 10))->affine(sizeOf(shown), sizeOf(reel));
      const Luma ours = lumaOf(zoomed, frame / 10.0, reel.width, reel.height);
      EXPECT_GE(decibelsFromLanczos(ours, plate, sizeOf(shown), placement), decibelsAtLeast) << "resampled a second time";
    }
  };
  zoomsOnce(eightBitPlate(), kPlate, kReel, "landscape", 33);
  // UHD stored turned a quarter, in a portrait reel of half its size: 33.6-36.8 dB, where it was
  // 26.5 and 28.8 at the zoom's first and last moments.
  zoomsOnce(zonePlate("plate-turned.mp4", "yuv420p", "", kUHDPlate, true), kPhonePlate, kPhoneReel, "turned", 32);

  // A flat grey picture at half the fit, moving right by 1.08 pixels a frame.
  const auto grey = out / "grey.mp4";
  test::runCommand("ffmpeg -v error -y -f lavfi -i \"color=c=0xC0C0C0:size=1920x1080:rate=10\" -t 1 -c:v libx264 "
                   "-preset ultrafast -qp 0 -pix_fmt yuv420p '" + grey.string() + "'");
  auto moving = plateClip(grey);
  ClipTransform left = moving.transform(), right = moving.transform();
  left.scale = right.scale = 0.5;
  left.offsetY = right.offsetY = 0.0123;
  right.offsetX = 0.02;
  keyed(moving, left, right);
  const auto moved = out / "moving.mp4";
  ASSERT_EQ(test::exportMovie(syncWait(CompositionBuilder::build(reelOf({moving}), true)), moved), "");
  for (int frame = 1; frame <= 8; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const CGRect placed = CGRect{{0, 0}, sizeOf(kPlate)}.applying(placedAt(moving, frame));
    const Luma luma = lumaOf(moved, frame / 10.0, kReel.width, kReel.height);
    const int middleX = int(placed.midX()), middleY = kReel.height - int(placed.midY());
    const double full = luma.at(middleX, middleY) - 16;
    const auto covered = [&](int x, int y) { return std::clamp((luma.at(x, y) - 16) / full, 0.0, 1.0); };
    // Each edge where the shares of the pixels it runs through put it.
    double leftEdge = std::floor(placed.minX()) - 3, topEdge = std::floor(kReel.height - placed.maxY()) - 3;
    for (int x = int(leftEdge); x < middleX; ++x) leftEdge += 1 - covered(x, middleY);
    for (int y = int(topEdge); y < middleY; ++y) topEdge += 1 - covered(middleX, y);
    EXPECT_NEAR(leftEdge, placed.minX(), 0.15);
    EXPECT_NEAR(topEdge, kReel.height - placed.maxY(), 0.15);
  }
}

// Two plates fitted, 1 s each, with a half-second transition of `kind` between them (0.5…1 s).
VideoProject twoPlatesThrough(TransitionKind kind) {
  const auto plate = eightBitPlate();
  auto first = plateClip(plate);
  first.transitionToNext = CodableCMTime(CMTimeMake(1, 2));
  first.transitionKind = kind;
  return reelOf({first, plateClip(plate, CMTimeMake(1, 1))});
}

// A zoom between two clips places each picture through its own move: midway through a zoom in
// between two copies of the plate fitted into the reel, both stand at 1.15 of their fit about the
// reel's middle, brought down once from the plate: 35.6 dB from an exact Lanczos-3 of it there.
// Drawn on canvases the zoom enlarged after, they were resampled three times (at 1.3 of the fit,
// at the fit, and the canvas at 1.15): 23.3 dB.
TEST(FineDetail, AZoomBetweenTwoClipsBringsEachPictureDownOnce) {
  const auto file = eightBitPlate();
  const auto project = twoPlatesThrough(TransitionKind::zoomIn);
  const auto& first = project.tracks[0].clips[0];
  const auto built = syncWait(CompositionBuilder::build(project, true));
  const auto frame = test::composedFrame(built, built.videoComposition(), CMTimeMake(3, 4), project.frameDuration());
  ASSERT_TRUE(frame);
  // The plate's video-range luma as the full-range green of a composed frame.
  Luma plate = lumaOf(file, 0.5, kPlate.width, kPlate.height);
  for (auto& v : plate.values) v = std::uint8_t(std::clamp(std::lround((v - 16) * 255.0 / 219), 0L, 255L));
  const auto zoom = CGAffineTransform::makeTranslation(-kReel.width / 2.0, -kReel.height / 2.0)
                        .concatenating(CGAffineTransform::makeScale(1.15, 1.15))
                        .concatenating(CGAffineTransform::makeTranslation(kReel.width / 2.0, kReel.height / 2.0));
  const auto placement = first.transform().affine(sizeOf(kPlate), sizeOf(kReel)).concatenating(zoom);
  EXPECT_GE(decibelsFromLanczos(lumaOf(*frame), plate, sizeOf(kPlate), placement), 32) << "resampled more than once";
}

TEST(FineDetail, ThePreviewBringsATransitionsPicturesDownAsItDoesOthers) {
  // Two plates, 1 s each, with a half-second dissolve between them (0.5…1 s), in a view of 300 x
  // 533: each fitted 168.75 rows tall from 182.1 down, which a second resampling softened to 89 %
  // of Lanczos's contrast in the coarse rings and 62 % in the finest.
  const auto project = twoPlatesThrough(TransitionKind::dissolve);
  const auto built = syncWait(CompositionBuilder::build(project));
  const auto view = VideoComposition::fittedWithin(built.videoComposition(), CGSize{300, 533});
  const auto outside = test::composedFrame(built, view, CMTimeMake(2, 10), project.frameDuration());
  const auto inside = test::composedFrame(built, view, CMTimeMake(7, 10), project.frameDuration());
  ASSERT_TRUE(outside && inside);
  const double scale = outside->width() / double(kPlate.width);
  const Rings before = ringsOf(lumaOf(*outside), kPlate, scale), during = ringsOf(lumaOf(*inside), kPlate, scale);
  EXPECT_LT(before.band, 10);
  EXPECT_NEAR(during.band, before.band, 10);
  // The preview's green is full range, the downscale's luma video range.
  const Rings lanczos = ringsOf(lanczosOf(kPlate, scale), kPlate, scale);
  const double range = 255.0 / 219;
  EXPECT_GT(before.inner, 0.9 * range * lanczos.inner);
  EXPECT_GT(before.fine, 0.85 * range * lanczos.fine);
}

// A sticker drawn larger than its picture (a small photo or artwork across the reel) is as near
// an exact Lanczos of it as the output holds; with bilinear taps it was 24.4 dB from it. The
// picture it is measured against is the same sticker exported at its own size, on whole pixels:
// the sticker's colour as export turns it.
TEST(FineDetail, AnEnlargedStickerExportsSharp) {
  constexpr Size kArt{240, 136};
  test::TempDir out;
  const auto art = out / "art.png";
  const std::string r2 = "((X+0.5-W/2)*(X+0.5-W/2)+(Y+0.5-H/2)*(Y+0.5-H/2))";
  test::runCommand("ffmpeg -v error -y -f lavfi -i \"nullsrc=size=240x136,format=gray,geq=lum='128+100*cos(PI*" + r2 +
                   "/(2*" + std::to_string(std::hypot(120.0, 68.0)) + "))'\" -frames:v 1 '" + art.string() + "'");
  // The reel with the sticker at `width` of its width, in the middle: its frame, and where the
  // sticker lies on it.
  const auto exported = [&](double width, CGAffineTransform& placement) {
    auto project = reelOf({plateClip(eightBitPlate())});
    project.stickers.push_back(
        Sticker(UUID::random(), MediaReference::make(art), kCMTimeZero, CMTimeMake(1, 1), 0.5, 0.5, width));
    placement = CompositionBuilder::stickerTransform(project.stickers[0], sizeOf(kArt), sizeOf(kReel));
    const auto movie = out / (std::to_string(width) + ".mp4");
    EXPECT_EQ(test::exportMovie(syncWait(CompositionBuilder::build(project, true)), movie), "");
    return lumaOf(movie, 0.5, kReel.width, kReel.height);
  };
  const auto within = [&](const Luma& frame, const CGAffineTransform& placement, int inset, int& x0, int& bottom) {
    return inside(frame, CGRect{{0, 0}, sizeOf(kArt)}.applying(placement), inset, x0, bottom);
  };
  CGAffineTransform own, enlarged;
  int x0 = 0, bottom = 0;
  // 240 of the reel's 540 pixels: at its own size.
  const Luma picture = within(exported(240.0 / 540, own), own, 0, x0, bottom);
  ASSERT_EQ(picture.width, kArt.width);
  ASSERT_EQ(picture.height, kArt.height);
  // 0.8 of the reel's width: enlarged 1.8 times.
  const Luma inside = within(exported(0.8, enlarged), enlarged, 2, x0, bottom);
  const auto near = nearLanczos(inside, picture,
                                enlarged.concatenating(CGAffineTransform::makeTranslation(-x0, -(kReel.height - bottom))));
  EXPECT_GE(near.decibels, 36) << "softer than Lanczos where the sticker is enlarged";
}

TEST(FineDetail, ThePreviewEnlargesAPictureAsExportDoes) {
  // The 1080p plate filled into a portrait 1080p reel, in a view of 720x1280: enlarged 1.19 times.
  const auto file = eightBitPlate();
  auto clip = plateClip(file);
  clip.transform().fitMode = ClipTransform::FitMode::fill;
  const auto project = reelOf({clip}, kPhoneReel);
  const auto built = syncWait(CompositionBuilder::build(project));
  const auto view = VideoComposition::fittedWithin(built.videoComposition(), CGSize{720, 1280});
  const auto frame = test::composedFrame(built, view, CMTimeMake(5, 10), project.frameDuration());
  ASSERT_TRUE(frame);
  // The plate's video-range luma as the full-range green the preview shows of it.
  Luma plate = lumaOf(file, 0.5, kPlate.width, kPlate.height);
  for (auto& v : plate.values) v = std::uint8_t(std::clamp(std::lround((v - 16) * 255.0 / 219), 0L, 255L));
  const CGSize shown{double(frame->width()), double(frame->height())};
  const auto near = nearLanczos(lumaOf(*frame), plate, clip.transform().affine(sizeOf(kPlate), shown));
  EXPECT_GE(near.decibels, 40);
  EXPECT_LT(near.edgeRows, 1.5);
}

}  // namespace
}  // namespace tamrin
