#pragma once

#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/KeyframeTrack.h"

namespace tamrin {

// How far a tracked region's centre moved from the anchor frame, in raw-frame fractions.
struct TrackedOffset {
  double dx = 0;
  double dy = 0;

  static constexpr TrackedOffset zero() { return {}; }
  static TrackedOffset lerp(const TrackedOffset& a, const TrackedOffset& b, double t);
  bool operator==(const TrackedOffset&) const = default;
};

nlohmann::json toJson(const TrackedOffset& offset);

template <>
struct KeyframeValueCoding<TrackedOffset> {
  static nlohmann::json encode(const TrackedOffset& v) { return toJson(v); }
  static TrackedOffset decode(const nlohmann::json& json) {
    fields::requireObject(json, "TrackedOffset");
    return {fields::requireNumber(json, "dx"), fields::requireNumber(json, "dy")};
  }
};

// A tracking run's result, in source time. Made only through the checking constructor, so every
// path in memory starts with a zero seed, has strictly increasing finite keys inside its
// analysed range and a positive tolerance.
class TrackedPath {
 public:
  class ValidationError : public std::exception {
   public:
    enum class Case {
      emptyPath, nonZeroSeed, nonFiniteOffset, nonIncreasingTimes, keyOutsideAnalyzedRange,
      lossNotAfterLastKey, invalidTolerance, invalidAnalyzedRange,
    };
    explicit ValidationError(Case kind) : kind_(kind) {}
    Case kind() const { return kind_; }
    std::string_view errorDescription() const;  // the case name
    const char* what() const noexcept override { return errorDescription().data(); }

   private:
    Case kind_;
  };

  TrackedPath(std::vector<Keyframe<TrackedOffset>> offsets, CodableCMTimeRange analyzedSourceRange,
              std::optional<CodableCMTime> lossSourcePTS, double rdpTolerancePixels);

  const KeyframeTrack<TrackedOffset>& offsets() const { return offsets_; }
  const CodableCMTimeRange& analyzedSourceRange() const { return analyzedSourceRange_; }
  const std::optional<CodableCMTime>& lossSourcePTS() const { return lossSourcePTS_; }
  double rdpTolerancePixels() const { return rdpTolerancePixels_; }
  bool isLost() const { return lossSourcePTS_.has_value(); }

  // The offset at a source time: zero before the seed, the last value held after the last key.
  std::optional<TrackedOffset> offset(const platform::CMTime& atSource) const;

  bool operator==(const TrackedPath&) const = default;

 private:
  KeyframeTrack<TrackedOffset> offsets_;
  CodableCMTimeRange analyzedSourceRange_;
  std::optional<CodableCMTime> lossSourcePTS_;
  double rdpTolerancePixels_ = 0;
};

// Every key is written with easing "linear".
nlohmann::json toJson(const TrackedPath& path);
// Strict; a rule the path breaks fails with "invalid tracked path: <case>".
TrackedPath trackedPathFromJson(const nlohmann::json& json);

}  // namespace tamrin
