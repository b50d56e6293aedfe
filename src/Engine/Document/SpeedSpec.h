#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/KeyframeTrack.h"

namespace tamrin {

// A clip's speed: a constant rate (source seconds per timeline second) or a ramp of rates keyed
// on the clip's own timeline time. Its stored form is written only when valid and read strictly:
// any defect in a stored speed fails the read of the whole document.
struct SpeedSpec {
  static constexpr double minimumRate = 0.25;
  static constexpr double maximumRate = 4.0;
  static constexpr std::size_t maximumRampKeyframes = 256;

  double rate = 1.0;
  std::optional<KeyframeTrack<double>> keyframes;

  SpeedSpec() = default;
  // Normalising: the rate goes through `normalized`, an empty key list becomes absent. Keys are
  // not validated here.
  explicit SpeedSpec(double rate, std::optional<KeyframeTrack<double>> keyframes = std::nullopt);

  // The rate itself when finite and within 0.25…4, else 1.
  static double normalized(double rate);
  static bool isAllowedRate(double rate) {
    return rate >= minimumRate && rate <= maximumRate;  // false for NaN
  }
  // 2…256 keys with positive-timescale finite times, allowed rates, strictly increasing instants.
  static bool rampTrackIsValid(const std::vector<Keyframe<double>>& keys);

  bool hasRamp() const { return keyframes && !keyframes->isEmpty(); }
  bool isIdentity() const { return !hasRamp() && rate == 1.0; }
  bool hasValidConstantRate() const { return !hasRamp() && isAllowedRate(rate); }

  // The speed of a clip whose first frame moves to `oldRelativeStart` of the old clip: every key
  // shifted, none dropped. Nothing when a key cannot be shifted exactly.
  std::optional<SpeedSpec> rebasedPreservingAllKeys(const platform::CMTime& oldRelativeStart) const;

  bool operator==(const SpeedSpec&) const = default;
};

// Throws DocumentCodingError (invalid value, "Invalid speed rate or ramp keyframes") for a rate
// outside the limits or an invalid ramp.
nlohmann::json toJson(const SpeedSpec& speed);
// Strict; the errors carry the exact descriptions of the stored format.
SpeedSpec speedSpecFromJson(const nlohmann::json& json);

}  // namespace tamrin
