#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/KeyframeTrack.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// The correction at one analysed source instant: a shift in fractions of the source (y up) and the
// zoom that keeps the moved picture covering its frame.
struct StabilizationSample {
  double tx = 0;
  double ty = 0;
  double cover = 1;

  static StabilizationSample lerp(const StabilizationSample& a, const StabilizationSample& b, double t);
  static StabilizationSample fromJson(const nlohmann::json& json);  // never fails
  bool operator==(const StabilizationSample&) const = default;
};

nlohmann::json toJson(const StabilizationSample& sample);

// A clip's stored stabilization result, applied to the source picture before anything else.
struct ClipStabilization {
  bool enabled = true;
  bool tripod = false;
  double strength = 0.8;
  KeyframeTrack<StabilizationSample> correction;  // keyed by source time
  CodableCMTimeRange analyzedSourceRange = CodableCMTimeRange::zero();

  bool isIdentity() const { return !enabled || correction.isEmpty(); }
  double coverScale() const;
  double maxCorrectionMagnitude() const;
  platform::CGAffineTransform affine(const platform::CMTime& sourceTime,
                                     const platform::CGSize& sourceSize) const;

  // What a piece of the clip that reads only `sourceRange` keeps: the correction keys sampling
  // there reads, and the analysed range narrowed to where those keys still give the whole
  // correction, so that a later edit reaching further shows as beyond the analysis. `affine`
  // inside `sourceRange` stays as it was. A range that is not a span keeps everything.
  ClipStabilization keptFor(const platform::CMTimeRange& sourceRange) const;
  // Two pieces of one analysis whose analysed ranges meet, as one record over both ranges (the
  // settings stay this one's); nothing when they are not such pieces: another mode, or keys that
  // differ where both hold keys.
  std::optional<ClipStabilization> joinedWith(const ClipStabilization& other) const;

  bool operator==(const ClipStabilization&) const = default;
};

nlohmann::json toJson(const ClipStabilization& stabilization);
// Never fails: each key falls back to its default on its own.
ClipStabilization clipStabilizationFromJson(const nlohmann::json& json);

}  // namespace tamrin
