// The module's side: everything the vision layer does with OpenCV. Built into its own shared
// module (see OpenCVModule.h), never into the editor itself.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include "Platform/Vision/OpenCVModule.h"

namespace platform::opencv {
namespace {

// MARK: - Boxes

double midX(const Box& b) { return b.x + b.width / 2; }
double midY(const Box& b) { return b.y + b.height / 2; }
Box insetBy(const Box& b, double dx, double dy) { return {b.x + dx, b.y + dy, b.width - 2 * dx, b.height - 2 * dy}; }
Box offsetBy(const Box& b, double dx, double dy) { return {b.x + dx, b.y + dy, b.width, b.height}; }
bool isUsable(const Box& b) {
  return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height) && b.width > 0 &&
         b.height > 0;
}

Failure failure(Failure::Kind kind, std::string message) { return Failure{kind, std::move(message)}; }

cv::Mat matOf(const Pixels& pixels) {
  // The caller's buffers are read-only; the header only looks at them.
  return cv::Mat(pixels.height, pixels.width, pixels.channels == 1 ? CV_8UC1 : CV_8UC4,
                 const_cast<std::uint8_t*>(pixels.base), pixels.bytesPerRow);
}

// MARK: - Tracking

// The seed's grey patch is compared at no more than this many pixels on its longer side: enough
// texture to tell the object from a cover, cheap per frame.
constexpr double kPatchMaxSide = 48;
constexpr double kPatchMinSide = 4;
// Below this spread of grey levels (0…255) a patch is flat and correlates with nothing.
constexpr double kFlatDeviation = 1.0;
// How far around the filter's box the seed is looked for, in patch pixels.
constexpr double kSearchFraction = 0.25;
constexpr int kSearchMinPixels = 3;
// When the seed sits this far (frame pixels) from the filter's box and matches this well, the
// filter is lagging a moving object: it learns the object afresh where the seed is.
constexpr double kDriftPixels = 1.5;
constexpr double kRelearnCorrelation = 0.8;
// A region a person drags around an object carries a few pixels of what is behind it; learnt
// whole, a still, high-contrast background edge in that rim can hold the filter while the object
// moves off. The filter and the seed learn the box without this share of each side, and the box
// reported is grown back by it.
constexpr double kRimFraction = 0.1;

// Grey-level correlation filters with a short scale search and no colour segmentation: the
// feature set that keeps tracking within a decode's time on 480-pixel frames. HOG and colour
// names cost ten times as much per frame for no gain in the centre the path keeps.
cv::TrackerCSRT::Params trackerParams() {
  cv::TrackerCSRT::Params params;
  params.use_hog = false;
  params.use_color_names = false;
  params.use_gray = true;
  params.use_rgb = false;
  params.use_segmentation = false;
  params.number_of_scales = 3;
  return params;
}

struct Frame {
  cv::Mat bgr;
  cv::Mat grey;
};

Frame frameOf(const Pixels& pixels) {
  const cv::Mat bgra = matOf(pixels);
  Frame frame;
  cv::cvtColor(bgra, frame.bgr, cv::COLOR_BGRA2BGR);
  cv::cvtColor(bgra, frame.grey, cv::COLOR_BGRA2GRAY);
  return frame;
}

// The grey levels of `pixel` (a box in frame pixels) grown by `margin` patch pixels on every
// side, resampled so the box itself becomes `size`. Pixels outside the frame repeat its edge;
// the visible share is judged apart from this.
cv::Mat windowOf(const cv::Mat& grey, const Box& pixel, const cv::Size& size, int margin) {
  const double sx = size.width / pixel.width, sy = size.height / pixel.height;
  const cv::Size out(size.width + 2 * margin, size.height + 2 * margin);
  const cv::Size extent(std::max(1, static_cast<int>(std::lround(out.width / sx))),
                        std::max(1, static_cast<int>(std::lround(out.height / sy))));
  cv::Mat sub;
  cv::getRectSubPix(grey, extent, cv::Point2f(static_cast<float>(midX(pixel)), static_cast<float>(midY(pixel))), sub,
                    CV_32F);
  cv::Mat window;
  cv::resize(sub, window, out, 0, 0, cv::INTER_AREA);
  return window;
}

bool isFlat(const cv::Mat& patch) {
  cv::Scalar mean, deviation;
  cv::meanStdDev(patch, mean, deviation);
  return deviation[0] < kFlatDeviation;
}

// The vertex of the parabola through three samples around a peak, as an offset from the middle one.
double peakOffset(float before, float at, float after) {
  const double curvature = double(before) - 2.0 * at + after;
  if (!(curvature < 0)) return 0;
  return std::clamp(0.5 * (double(before) - after) / curvature, -0.5, 0.5);
}

struct Match {
  Box box;
  double correlation = 0;
};

// Where the seed's patch correlates best within a few patch pixels of `pixel`, to a fraction of a
// pixel: the correlation filter finds the object, the seed says exactly where it is and how sure
// that is.
Match matchSeed(const cv::Mat& grey, const Box& pixel, const cv::Mat& seed) {
  const int margin = std::max(kSearchMinPixels, static_cast<int>(std::lround(kSearchFraction * std::max(seed.cols, seed.rows))));
  const cv::Mat window = windowOf(grey, pixel, seed.size(), margin);
  cv::Mat response;
  cv::matchTemplate(window, seed, response, cv::TM_CCOEFF_NORMED);
  double best = 0;
  cv::Point at;
  cv::minMaxLoc(response, nullptr, &best, nullptr, &at);
  if (!std::isfinite(best) || best <= 0) return {pixel, 0};
  double u = at.x, v = at.y;
  if (at.x > 0 && at.x + 1 < response.cols)
    u += peakOffset(response.at<float>(at.y, at.x - 1), response.at<float>(at), response.at<float>(at.y, at.x + 1));
  if (at.y > 0 && at.y + 1 < response.rows)
    v += peakOffset(response.at<float>(at.y - 1, at.x), response.at<float>(at), response.at<float>(at.y + 1, at.x));
  const double dx = (u - margin) * pixel.width / seed.cols;
  const double dy = (v - margin) * pixel.height / seed.rows;
  return {offsetBy(pixel, dx, dy), std::min(best, 1.0)};
}

// The box to learn lies wholly outside the frame.
struct OutsideFrame {};

class CSRTTracker final : public Tracker {
 public:
  Result start(const Pixels& pixels, const Box& seed) override {
    try {
      Frame frame = frameOf(pixels);
      rimX_ = kRimFraction * seed.width;
      rimY_ = kRimFraction * seed.height;
      const Box core = this->core(seed);
      const double scale = std::min(1.0, kPatchMaxSide / std::max(core.width, core.height));
      const cv::Size patchSize(static_cast<int>(std::max(kPatchMinSide, std::round(core.width * scale))),
                               static_cast<int>(std::max(kPatchMinSide, std::round(core.height * scale))));
      seedPatch_ = windowOf(frame.grey, core, patchSize, 0);
      learn(frame.bgr, core);
      size_ = frame.bgr.size();
      previous_ = std::move(frame);
      Result result;
      result.found = true;
      result.box = seed;
      result.confidence = isFlat(seedPatch_) ? 0.0 : 1.0;
      return result;
    } catch (const OutsideFrame&) {
      return Result{failure(Failure::Kind::outsideFrame, "the box to track lies outside the frame")};
    } catch (const std::exception& e) {
      return Result{failure(Failure::Kind::failed, e.what())};
    }
  }

  Result track(const Pixels& pixels, const Box& input, bool relearn) override {
    Result result;
    try {
      Frame frame = frameOf(pixels);
      if (frame.bgr.size() != size_)
        return Result{failure(Failure::Kind::invalidImage, "the frames of one sequence must keep their size")};
      try {
        if (relearn) learn(previous_.bgr, core(input));
        cv::Rect box;
        const bool found = csrt_->update(frame.bgr, box);
        const Box outPixels{box.x + rounding_.x, box.y + rounding_.y, box.width + rounding_.width,
                            box.height + rounding_.height};
        if (isUsable(outPixels)) {
          const Match match = found ? matchSeed(frame.grey, outPixels, seedPatch_) : Match{outPixels, 0};
          if (match.correlation >= kRelearnCorrelation &&
              std::hypot(midX(match.box) - midX(outPixels), midY(match.box) - midY(outPixels)) > kDriftPixels)
            learn(frame.bgr, match.box);
          // r²: the share of the seed's grey-level variance the box explains. Chance matches of
          // the search window stay under the loss threshold, a held object well above acceptance.
          result.found = true;
          result.box = whole(match.box);
          result.confidence = match.correlation * match.correlation;
        }
      } catch (const cv::Exception&) {
        // A correlation filter that breaks down on the frame has no box to give: an empty result.
        result = Result{};
      }
      previous_ = std::move(frame);
      return result;
    } catch (const OutsideFrame&) {
      return Result{failure(Failure::Kind::outsideFrame, "the box to track lies outside the frame")};
    } catch (const std::exception& e) {
      return Result{failure(Failure::Kind::failed, e.what())};
    }
  }

 private:
  Box core(const Box& pixel) const { return insetBy(pixel, rimX_, rimY_); }
  Box whole(const Box& pixel) const { return insetBy(pixel, -rimX_, -rimY_); }

  void learn(const cv::Mat& bgr, const Box& pixel) {
    const cv::Rect box(static_cast<int>(std::lround(pixel.x)), static_cast<int>(std::lround(pixel.y)),
                       std::max(1, static_cast<int>(std::lround(pixel.width))),
                       std::max(1, static_cast<int>(std::lround(pixel.height))));
    if ((box & cv::Rect(0, 0, bgr.cols, bgr.rows)).area() <= 0) throw OutsideFrame{};
    csrt_ = cv::TrackerCSRT::create(trackerParams());
    csrt_->init(bgr, box);
    rounding_ = Box{pixel.x - box.x, pixel.y - box.y, pixel.width - box.width, pixel.height - box.height};
  }

  cv::Ptr<cv::TrackerCSRT> csrt_;
  cv::Size size_;
  Frame previous_;
  cv::Mat seedPatch_;
  // The tracker works on whole pixels: what the learnt box lost to rounding is added back to
  // every box it reports.
  Box rounding_;
  // What the rim takes off each side of the seed, in frame pixels.
  double rimX_ = 0, rimY_ = 0;
};

// MARK: - Registration

constexpr double kMaxSide = 4096;

// The Hann-windowed picture's complex spectrum, zero-padded to the next fast transform size.
cv::Mat windowedSpectrum(const cv::Mat& grey) {
  // One window per size: a sequence registers frame after frame at the same size.
  thread_local cv::Mat window;
  if (window.size() != grey.size()) cv::createHanningWindow(window, grey.size(), CV_32F);
  const int rows = cv::getOptimalDFTSize(grey.rows), cols = cv::getOptimalDFTSize(grey.cols);
  // Scratch kept per thread: frames come one after another at one size.
  thread_local cv::Mat windowed;
  windowed.create(rows, cols, CV_32F);
  if (rows != grey.rows || cols != grey.cols) windowed.setTo(cv::Scalar::all(0));
  cv::multiply(window, grey, windowed(cv::Rect(0, 0, grey.cols, grey.rows)));
  cv::Mat spectrum;
  cv::dft(windowed, spectrum, cv::DFT_COMPLEX_OUTPUT);
  return spectrum;
}

class Grey final : public GreyFrame {
 public:
  explicit Grey(cv::Mat pixels) : pixels_(std::move(pixels)) {}
  int width() const override { return pixels_.cols; }
  int height() const override { return pixels_.rows; }

  // Made once, by whichever registration of the frame comes first: a frame is the target of one
  // pair and the reference of the next, and the two may run at once.
  const cv::Mat& spectrum() const {
    std::call_once(made_, [this] { spectrum_ = windowedSpectrum(pixels_); });
    return spectrum_;
  }

 private:
  cv::Mat pixels_;  // CV_32F, 0…1
  mutable std::once_flag made_;
  mutable cv::Mat spectrum_;
};

// Phase correlation of two spectra of one size: the move that lays the target onto the reference,
// with the strength of its peak.
Alignment correlateSpectra(const cv::Mat& reference, const cv::Mat& target) {
  thread_local cv::Mat cross, surface;
  cv::mulSpectrums(reference, target, cross, 0, true);
  // Every frequency keeps its phase alone; the epsilon keeps empty frequencies at zero.
  for (int y = 0; y < cross.rows; ++y) {
    auto* row = cross.ptr<cv::Vec2f>(y);
    for (int x = 0; x < cross.cols; ++x) {
      const float magnitude = std::sqrt(row[x][0] * row[x][0] + row[x][1] * row[x][1]);
      row[x] *= magnitude / (magnitude * magnitude + FLT_EPSILON);
    }
  }
  cv::idft(cross, surface, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
  cv::Point peak;
  cv::minMaxLoc(surface, nullptr, nullptr, nullptr, &peak);
  // The peak's centre of mass over 5 × 5 samples, around the surface's wrapped edges.
  const int rows = surface.rows, cols = surface.cols;
  double sum = 0, cx = 0, cy = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    const float* row = surface.ptr<float>(((peak.y + dy) % rows + rows) % rows);
    for (int dx = -2; dx <= 2; ++dx) {
      const double value = row[((peak.x + dx) % cols + cols) % cols];
      sum += value;
      cx += dx * value;
      cy += dy * value;
    }
  }
  const double weight = sum + DBL_EPSILON;
  // Lags past the middle are negative ones.
  const double lagX = (peak.x >= cols / 2 ? peak.x - cols : peak.x) + cx / weight;
  const double lagY = (peak.y >= rows / 2 ? peak.y - rows : peak.y) + cy / weight;
  Alignment alignment;
  if (!std::isfinite(lagX) || !std::isfinite(lagY)) return alignment;
  // The peak lies at the move that lays the target onto the reference; y flips to point up.
  alignment.found = true;
  alignment.tx = lagX;
  alignment.ty = -lagY;
  alignment.confidence = static_cast<float>(std::clamp(std::isfinite(sum) ? sum : 0.0, 0.0, 1.0));
  return alignment;
}

// OpenCV reports its failures as its own exceptions; they stay on this side.
template <class Result, class Step>
Result guarded(Step step) {
  try {
    return step();
  } catch (const std::exception& e) {
    Result result;
    result.failure = failure(Failure::Kind::failed, e.what());
    return result;
  }
}

GreyResult greyFromRGBA(const float* rgba, int w, int h) {
  return guarded<GreyResult>([&] {
    cv::Mat out(h, w, CV_32F);
    for (int y = 0; y < h; ++y) {
      const float* p = rgba + static_cast<std::size_t>(y) * w * 4;
      float* o = out.ptr<float>(y);
      for (int x = 0; x < w; ++x, p += 4) o[x] = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    }
    return GreyResult{{}, std::make_shared<Grey>(std::move(out))};
  });
}

GreyResult greyFromPixels(const Pixels& pixels, double maxSide) {
  return guarded<GreyResult>([&] {
    cv::Mat grey;
    if (pixels.channels == 1) {
      // Luma is already the weighted sum the colour path computes.
      matOf(pixels).convertTo(grey, CV_32F, 1.0 / 255);
    } else {
      cv::Mat colour;
      matOf(pixels).convertTo(colour, CV_32FC4, 1.0 / 255);
      // The encoded values with Rec. 709 weights, as images are registered.
      cv::transform(colour, grey, cv::Matx14f(0.0722f, 0.7152f, 0.2126f, 0.0f));
    }
    const double scale = maxSide / std::max(pixels.width, pixels.height);
    if (scale < 1) {
      const int w = std::max(1, static_cast<int>(std::lround(pixels.width * scale)));
      const int h = std::max(1, static_cast<int>(std::lround(pixels.height * scale)));
      cv::resize(grey, grey, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    }
    if (grey.cols < 8 || grey.rows < 8 || grey.cols > kMaxSide || grey.rows > kMaxSide)
      return GreyResult{failure(Failure::Kind::invalidImage, "the frame is too small or too large to register"), nullptr};
    return GreyResult{{}, std::make_shared<Grey>(std::move(grey))};
  });
}

Alignment correlate(const GreyFrame& reference, const GreyFrame& target) {
  return guarded<Alignment>([&] {
    return correlateSpectra(static_cast<const Grey&>(reference).spectrum(), static_cast<const Grey&>(target).spectrum());
  });
}

std::unique_ptr<Tracker> makeTracker() { return std::make_unique<CSRTTracker>(); }

}  // namespace
}  // namespace platform::opencv

extern "C" __attribute__((visibility("default"))) const platform::opencv::Functions* tamrin_opencv_functions() {
  using namespace platform::opencv;
  static const Functions functions{kModuleVersion, makeTracker, greyFromRGBA, greyFromPixels, correlate};
  return &functions;
}
