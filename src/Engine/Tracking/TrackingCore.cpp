/*
 * Judges a stream of tracker boxes one at a time and turns the accepted ones into a keyframed path
 * of displacements. The builder drops stale times first, then looks for outright loss, then for
 * soft failures, and stores a sample only when all three tests pass. Finishing simplifies the
 * stored samples without changing them. The batch function drives the same builder, so both routes
 * give the same verdicts.
 */
#include "Engine/Tracking/TrackingCore.h"

#include <algorithm>
#include <cmath>

#include "Engine/Analysis/PathReduction.h"

namespace tamrin {

namespace {

using platform::CMTime;

bool isFinite(double v) { return std::isfinite(v); }

bool inUnitRange(double v) { return v >= 0 && v <= 1; }

// A box the judge can read at all: finite, with a positive extent either way round.
bool isReadable(const platform::CGRect& box) {
  return isFinite(box.origin.x) && isFinite(box.origin.y) && isFinite(box.width()) && isFinite(box.height()) &&
         box.width() > 0 && box.height() > 0;
}

}  // namespace

// The anchor is stored as the first sample and also as the last time seen, so an observation at
// the anchor time itself is ignored. Dimensions below 1 are raised to 1; a zero width would
// otherwise flatten all horizontal movement before simplification.
TrackingCore::PathBuilder::PathBuilder(const NormalizedSourceRect& seedROI, const CMTime& anchorSourcePTS,
                                       const platform::CGSize& analysisDimensions, const Thresholds& thresholds)
    : thresholds_(thresholds),
      seedCenterX_(seedROI.x + seedROI.width * 0.5),
      seedCenterY_(seedROI.y + seedROI.height * 0.5),
      analysisWidth_(std::max(analysisDimensions.width, 1.0)),
      analysisHeight_(std::max(analysisDimensions.height, 1.0)),
      times_{anchorSourcePTS},
      dxs_{0},
      dys_{0},
      lastStreamPTS_(anchorSourcePTS) {}

TrackingCore::Verdict TrackingCore::PathBuilder::lose(const CMTime& at) {
  lossSourcePTS_ = at;
  return Verdict::lost(at);
}

TrackingCore::Verdict TrackingCore::PathBuilder::ingest(const RawObservation& observation) {
  const CMTime& pts = observation.sourcePTS;
  if (isLost() || !pts.isValid() || !isFinite(pts.seconds())) return Verdict::ignoredOutOfOrder();
  if (platform::CMTimeCompare(pts, lastStreamPTS_) <= 0) return Verdict::ignoredOutOfOrder();
  // Moves on for held and lost observations too, not just accepted ones, so a repeated time is
  // never judged twice and stored times strictly increase.
  lastStreamPTS_ = pts;

  const auto& box = observation.boundingBox;
  // The box is tested for presence before anything reads it. A centre outside the frame loses the
  // object at once, however high the confidence.
  if (!box || !isReadable(*box) || !isFinite(observation.confidence) || !inUnitRange(box->midX()) ||
      !inUnitRange(box->midY()) || observation.confidence < thresholds_.hardLossConfidence)
    return lose(pts);

  const double visible = visibleAreaFraction(*box);
  if (observation.confidence < thresholds_.acceptConfidence || visible < thresholds_.minVisibleAreaFraction) {
    if (!firstSoftFailurePTS_) firstSoftFailurePTS_ = pts;
    ++consecutiveSoftFailures_;
    // With the default thresholds, confidences of 0.35 at 1.0, 1.1 and 1.2 s are held twice, and
    // the third loses the object with the loss dated 1.0 s.
    if (consecutiveSoftFailures_ < thresholds_.consecutiveSoftFailuresForLoss) return Verdict::softHeld();
    // Dated to the first failure of the run: the object was already slipping away there.
    return lose(*firstSoftFailurePTS_);
  }

  // One accepted box ends the run, so scattered failures never add up to a loss. Held boxes leave
  // no sample behind.
  consecutiveSoftFailures_ = 0;
  firstSoftFailurePTS_.reset();
  times_.push_back(pts);
  dxs_.push_back(box->midX() - seedCenterX_);
  dys_.push_back(box->midY() - seedCenterY_);
  return Verdict::accepted();
}

TrackedPath TrackingCore::PathBuilder::finish(const platform::CMTimeRange& analyzedSourceRange,
                                              double rdpTolerancePixels) const {
  std::vector<double> seconds, x, y;
  seconds.reserve(times_.size());
  x.reserve(times_.size());
  y.reserve(times_.size());
  for (std::size_t i = 0; i < times_.size(); ++i) {
    seconds.push_back(times_[i].seconds());
    // Simplified in analysis pixels, so the tolerance means the same on either axis.
    x.push_back(dxs_[i] * analysisWidth_);
    y.push_back(dys_[i] * analysisHeight_);
  }
  std::vector<Keyframe<TrackedOffset>> keys;
  // The simplifier returns only indices, so the keys keep the normalised displacements. On a 1920
  // pixel wide analysis frame, a displacement of 0.01 is weighed as 19.2 pixels.
  for (const std::size_t i : StabilizationAnalyzer::rdpKeepIndices(seconds, x, y, rdpTolerancePixels))
    keys.emplace_back(CodableCMTime(times_[i]), TrackedOffset{dxs_[i], dys_[i]}, KeyframeEasing::linear);
  std::optional<CodableCMTime> loss;
  if (lossSourcePTS_) loss = CodableCMTime(*lossSourcePTS_);
  return TrackedPath(std::move(keys), CodableCMTimeRange(analyzedSourceRange), loss, rdpTolerancePixels);
}

double TrackingCore::visibleAreaFraction(const platform::CGRect& box) {
  if (!isFinite(box.origin.x) || !isFinite(box.origin.y) || !isFinite(box.size.width) || !isFinite(box.size.height) ||
      !(box.width() > 0) || !(box.height() > 0))
    return 0;
  const platform::CGRect inside = box.intersection(platform::CGRectMake(0, 0, 1, 1));
  if (inside.isNull() || !(inside.width() > 0) || !(inside.height() > 0)) return 0;
  // A box from x = -0.25 with width 0.5, fully inside vertically, gives 0.5. That just meets the
  // default minimum, because only a smaller share counts as a soft failure.
  return (inside.width() * inside.height()) / (box.width() * box.height());
}

std::pair<TrackedPath, std::vector<TrackingCore::Verdict>> TrackingCore::buildPath(
    const NormalizedSourceRect& seedROI, const CMTime& anchorSourcePTS, const platform::CGSize& analysisDimensions,
    const std::vector<RawObservation>& observations, const platform::CMTimeRange& analyzedSourceRange,
    const Thresholds& thresholds, double rdpTolerancePixels) {
  PathBuilder builder(seedROI, anchorSourcePTS, analysisDimensions, thresholds);
  std::vector<Verdict> verdicts;
  for (const auto& observation : observations) {
    verdicts.push_back(builder.ingest(observation));
    if (verdicts.back().kind == Verdict::Kind::lost) break;
  }
  return {builder.finish(analyzedSourceRange, rdpTolerancePixels), std::move(verdicts)};
}

}  // namespace tamrin
