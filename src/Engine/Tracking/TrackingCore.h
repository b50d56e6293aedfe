#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Engine/Document/TrackedPath.h"
#include "Engine/Document/TrackingFingerprint.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// Turns an object tracker's per-frame boxes into a pinned title's tracked path: each box is
// accepted, held as a soft failure or loses the object for good, accepted centres are kept as
// displacements from the drawn region, and the result is simplified into keyframes. Every box,
// centre and displacement is in the normalised space of the stored source frame, x from the
// left edge and y from the bottom edge. Plain values and pure functions.
struct TrackingCore {
  struct RawObservation {
    platform::CMTime sourcePTS;
    std::optional<platform::CGRect> boundingBox;  // none: the tracker had no usable result
    double confidence = 0;
    bool operator==(const RawObservation&) const = default;
  };

  struct Thresholds {
    double acceptConfidence = 0.5;       // below: a soft failure
    double hardLossConfidence = 0.2;     // below: lost at once
    double minVisibleAreaFraction = 0.5; // a smaller share inside the frame: a soft failure
    std::int64_t consecutiveSoftFailuresForLoss = 3;

    // The set the analyzer uses.
    static Thresholds v1() { return {}; }
    bool operator==(const Thresholds&) const = default;
  };

  struct Verdict {
    enum class Kind { lost, accepted, softHeld, ignoredOutOfOrder };
    Kind kind = Kind::ignoredOutOfOrder;
    platform::CMTime lossSourcePTS = platform::kCMTimeInvalid;  // for `lost` only

    static Verdict lost(const platform::CMTime& sourcePTS) { return {Kind::lost, sourcePTS}; }
    static Verdict accepted() { return {Kind::accepted}; }
    static Verdict softHeld() { return {Kind::softHeld}; }
    static Verdict ignoredOutOfOrder() { return {Kind::ignoredOutOfOrder}; }

    // Whether the observation goes back to the tracker as its next input.
    bool chainForVision() const { return kind == Kind::accepted || kind == Kind::softHeld; }
    bool operator==(const Verdict& other) const {
      return kind == other.kind && (kind != Kind::lost || lossSourcePTS == other.lossSourcePTS);
    }
  };

  // One run's judge and sample store. The seed sample (the anchor time, displacement 0) is
  // always first; once lost, the builder stays lost and every later observation is ignored.
  class PathBuilder {
   public:
    PathBuilder(const NormalizedSourceRect& seedROI, const platform::CMTime& anchorSourcePTS,
                const platform::CGSize& analysisDimensions, const Thresholds& thresholds);

    Verdict ingest(const RawObservation& observation);
    // Throws TrackedPath::ValidationError; leaves the builder as it is.
    TrackedPath finish(const platform::CMTimeRange& analyzedSourceRange, double rdpTolerancePixels) const;

    std::int64_t acceptedCount() const { return static_cast<std::int64_t>(times_.size()); }
    bool isLost() const { return lossSourcePTS_.has_value(); }
    const std::optional<platform::CMTime>& lossSourcePTS() const { return lossSourcePTS_; }
    const Thresholds& thresholds() const { return thresholds_; }

   private:
    Verdict lose(const platform::CMTime& at);

    Thresholds thresholds_;
    double seedCenterX_ = 0, seedCenterY_ = 0;
    double analysisWidth_ = 1, analysisHeight_ = 1;
    std::vector<platform::CMTime> times_;
    std::vector<double> dxs_, dys_;
    std::int64_t consecutiveSoftFailures_ = 0;
    std::optional<platform::CMTime> firstSoftFailurePTS_;
    platform::CMTime lastStreamPTS_;
    std::optional<platform::CMTime> lossSourcePTS_;
  };

  // The share of the box's area inside the unit square, 0…1; 0 for a degenerate box.
  static double visibleAreaFraction(const platform::CGRect& box);

  // A builder fed `observations` in order, stopping right after the first loss, then finished.
  // Returns the path and one verdict per observation judged.
  static std::pair<TrackedPath, std::vector<Verdict>> buildPath(
      const NormalizedSourceRect& seedROI, const platform::CMTime& anchorSourcePTS,
      const platform::CGSize& analysisDimensions, const std::vector<RawObservation>& observations,
      const platform::CMTimeRange& analyzedSourceRange, const Thresholds& thresholds, double rdpTolerancePixels);
};

}  // namespace tamrin
