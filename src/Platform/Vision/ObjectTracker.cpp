#include "Platform/Vision/ObjectTracker.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include "Platform/Media/PixelBuffer.h"
#include "Platform/Vision/VisionCoordinates.h"

namespace platform {

namespace {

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

Frame frameOf(const PixelBuffer& buffer) {
  if (buffer.pixelFormatType() != kCVPixelFormatType_32BGRA || buffer.width() < 1 || buffer.height() < 1)
    throw VisionError(VisionError::Code::invalidImage, "object tracking takes BGRA frames");
  // The reader's buffers are read-only; the header only looks at them.
  const cv::Mat bgra(buffer.height(), buffer.width(), CV_8UC4, const_cast<std::uint8_t*>(buffer.baseAddress()),
                     buffer.bytesPerRow());
  Frame frame;
  cv::cvtColor(bgra, frame.bgr, cv::COLOR_BGRA2BGR);
  cv::cvtColor(bgra, frame.grey, cv::COLOR_BGRA2GRAY);
  return frame;
}

bool isUsable(const CGRect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height) && r.width() > 0 && r.height() > 0;
}

// The grey levels of `pixel` (a box in frame pixels) grown by `margin` patch pixels on every
// side, resampled so the box itself becomes `size`. Pixels outside the frame repeat its edge;
// the visible share is judged apart from this.
cv::Mat windowOf(const cv::Mat& grey, const CGRect& pixel, const cv::Size& size, int margin) {
  const double sx = size.width / pixel.width(), sy = size.height / pixel.height();
  const cv::Size out(size.width + 2 * margin, size.height + 2 * margin);
  const cv::Size extent(std::max(1, static_cast<int>(std::lround(out.width / sx))),
                        std::max(1, static_cast<int>(std::lround(out.height / sy))));
  cv::Mat sub;
  cv::getRectSubPix(grey, extent, cv::Point2f(static_cast<float>(pixel.midX()), static_cast<float>(pixel.midY())), sub,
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
  CGRect box;
  double correlation = 0;
};

// Where the seed's patch correlates best within a few patch pixels of `pixel`, to a fraction of a
// pixel: the correlation filter finds the object, the seed says exactly where it is and how sure
// that is.
Match matchSeed(const cv::Mat& grey, const CGRect& pixel, const cv::Mat& seed) {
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
  const double dx = (u - margin) * pixel.width() / seed.cols;
  const double dy = (v - margin) * pixel.height() / seed.rows;
  return {pixel.offsetBy(dx, dy), std::min(best, 1.0)};
}

}  // namespace

struct ObjectTracker::State {
  cv::Ptr<cv::TrackerCSRT> csrt;
  cv::Size size;
  Frame previous;
  cv::Mat seedPatch;
  // The tracker works on whole pixels: what the learnt box lost to rounding is added back to
  // every box it reports.
  CGRect rounding;
  // What the rim takes off each side of the seed, in frame pixels.
  double rimX = 0, rimY = 0;
  std::optional<CGRect> lastOutput;

  CGRect core(const CGRect& pixel) const { return pixel.insetBy(rimX, rimY); }
  CGRect whole(const CGRect& pixel) const { return pixel.insetBy(-rimX, -rimY); }

  void learn(const cv::Mat& bgr, const CGRect& pixel) {
    const cv::Rect box(static_cast<int>(std::lround(pixel.minX())), static_cast<int>(std::lround(pixel.minY())),
                       std::max(1, static_cast<int>(std::lround(pixel.width()))),
                       std::max(1, static_cast<int>(std::lround(pixel.height()))));
    if ((box & cv::Rect(0, 0, bgr.cols, bgr.rows)).area() <= 0)
      throw VisionError(VisionError::Code::trackingFailed, "the box to track lies outside the frame");
    csrt = cv::TrackerCSRT::create(trackerParams());
    csrt->init(bgr, box);
    rounding = CGRectMake(pixel.minX() - box.x, pixel.minY() - box.y, pixel.width() - box.width,
                          pixel.height() - box.height);
  }
};

ObjectTracker::ObjectTracker(DetectedObjectObservation seed) : inputObservation(seed) {}
ObjectTracker::~ObjectTracker() = default;

std::optional<DetectedObjectObservation> ObjectTracker::perform(const PixelBuffer& buffer) {
  if (finished_) return std::nullopt;
  Frame frame = frameOf(buffer);
  const CGSize pixels{static_cast<double>(frame.bgr.cols), static_cast<double>(frame.bgr.rows)};
  const CGRect input = inputObservation.boundingBox.standardized();
  if (!isUsable(input)) throw VisionError(VisionError::Code::trackingFailed, "the box to track is degenerate");
  const CGRect inputPixels = pixelRectFromNormalized(input, pixels);

  std::optional<DetectedObjectObservation> result;
  try {
    if (!state_) {
      // The seed belongs to the first frame: learn it there; the object is where the seed says.
      auto state = std::make_unique<State>();
      state->size = frame.bgr.size();
      state->rimX = kRimFraction * inputPixels.width();
      state->rimY = kRimFraction * inputPixels.height();
      const CGRect core = state->core(inputPixels);
      const double scale = std::min(1.0, kPatchMaxSide / std::max(core.width(), core.height()));
      const cv::Size patchSize(static_cast<int>(std::max(kPatchMinSide, std::round(core.width() * scale))),
                               static_cast<int>(std::max(kPatchMinSide, std::round(core.height() * scale))));
      state->seedPatch = windowOf(frame.grey, core, patchSize, 0);
      state->learn(frame.bgr, core);
      state_ = std::move(state);
      result = DetectedObjectObservation{input, isFlat(state_->seedPatch) ? 0.0f : 1.0f};
    } else {
      if (frame.bgr.size() != state_->size)
        throw VisionError(VisionError::Code::invalidImage, "the frames of one sequence must keep their size");
      if (!state_->lastOutput || !(*state_->lastOutput == input))
        state_->learn(state_->previous.bgr, state_->core(inputPixels));
      cv::Rect box;
      const bool found = state_->csrt->update(frame.bgr, box);
      const CGRect& r = state_->rounding;
      const CGRect outPixels = CGRectMake(box.x + r.origin.x, box.y + r.origin.y, box.width + r.size.width,
                                          box.height + r.size.height);
      if (isUsable(outPixels)) {
        const Match match = found ? matchSeed(frame.grey, outPixels, state_->seedPatch) : Match{outPixels, 0};
        if (match.correlation >= kRelearnCorrelation &&
            std::hypot(match.box.midX() - outPixels.midX(), match.box.midY() - outPixels.midY()) > kDriftPixels)
          state_->learn(frame.bgr, match.box);
        // r²: the share of the seed's grey-level variance the box explains. Chance matches of
        // the search window stay under the loss threshold, a held object well above acceptance.
        const double confidence = match.correlation * match.correlation;
        result = DetectedObjectObservation{normalizedRectFromPixels(state_->whole(match.box), pixels),
                                           static_cast<float>(confidence)};
      }
    }
  } catch (const cv::Exception& e) {
    // A correlation filter that breaks down on the frame has no box to give: an empty result.
    if (!state_) throw VisionError(VisionError::Code::trackingFailed, e.what());
    result.reset();
  }
  state_->previous = std::move(frame);
  state_->lastOutput = result ? std::optional<CGRect>(result->boundingBox) : std::nullopt;
  if (isLastFrame) {
    state_.reset();
    finished_ = true;
  }
  return result;
}

}  // namespace platform
