#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Engine/Document/SpeedMapError.h"
#include "Engine/Document/SpeedSpec.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace tamrin {

// The validated correspondence between a clip's timeline offsets and its source offsets. Every
// derived source time lies on the 2,400,000-ticks-per-second grid; a built map always tiles both
// times exactly from zero to its two durations. Maps are built on demand and never stored.
class SpeedMap {
 public:
  struct Segment {
    platform::CMTimeRange timelineRange;
    platform::CMTimeRange sourceRange;
    double effectiveRate = 1;

    bool operator==(const Segment& other) const;
  };

  static constexpr std::int32_t retimeTimescale = 2'400'000;
  static constexpr std::int64_t maximumRemainderTicks = 1;
  static constexpr std::int64_t maximumRampSourceErrorTicks = 1000;
  static platform::CMTime maximumRampSourceError() {
    return platform::CMTimeMake(maximumRampSourceErrorTicks, retimeTimescale);
  }
  static constexpr std::int64_t maximumRampGridRoundingTicks = 2;
  static constexpr std::int64_t maximumRampRemainderTicks =
      maximumRampSourceErrorTicks - maximumRampGridRoundingTicks;
  static constexpr std::int64_t maximumRampKeyframes = 256;
  static constexpr std::int64_t maximumRampSegments = 4096;

  // Throws SpeedMapError: the first check that fails, in the documented order.
  SpeedMap(const platform::CMTime& duration, const SpeedSpec& speed,
           const std::optional<platform::CMTime>& sourceDurationOverride);

  const std::vector<Segment>& segments() const { return segments_; }
  const platform::CMTime& timelineDuration() const { return timelineDuration_; }
  const platform::CMTime& sourceDuration() const { return sourceDuration_; }
  double nominalRate() const { return nominalRate_; }
  const platform::CMTime& nominalSourceDuration() const { return nominalSourceDuration_; }
  bool isRamp() const { return isRamp_; }
  bool isIdentity() const { return isIdentity_; }
  bool isSemanticIdentity() const { return isIdentity_; }
  const std::optional<KeyframeTrack<double>>& rampTrack() const { return rampTrack_; }

  double effectiveRate() const;
  double reportedRate() const;
  // Stored minus nominal source ticks; 0 for identity maps and when the difference overflows.
  std::int64_t remainderTicks() const;

  platform::CMTime sourceOffset(const platform::CMTime& timelineOffset) const;
  platform::CMTime timelineOffset(const platform::CMTime& sourceOffset) const;
  platform::CMTime sourceOffsetUnbounded(const platform::CMTime& timelineOffset) const;
  platform::CMTime timelineOffsetUnbounded(const platform::CMTime& sourceOffset) const;

  // The source durations the parts before and after a cut must store so that both rebuild and
  // together consume exactly `sourceDuration()`; nothing when no such pair exists.
  std::optional<std::pair<platform::CMTime, platform::CMTime>> partitioned(
      const platform::CMTime& timelineOffset) const;

  // Grid arithmetic.
  static platform::CMTime quantized(const platform::CMTime& time);
  static bool isValidSourceDurationOverride(const platform::CMTime& time);
  static std::optional<platform::CMTime> gridTime(double seconds);
  static std::optional<platform::CMTime> nominalSourceDuration(const platform::CMTime& duration,
                                                               double rate);

  // Ramp integration and segmentation.
  static std::optional<double> integratedSourceSeconds(double from, double to,
                                                       const std::vector<Keyframe<double>>& keys);
  static std::optional<platform::CMTime> nominalRampSourceDuration(
      const platform::CMTime& duration, const std::vector<Keyframe<double>>& keys);
  static std::vector<Segment> makeRampSegments(const platform::CMTime& duration,
                                               const std::vector<Keyframe<double>>& keys,
                                               const platform::CMTime& nominalSourceDuration,
                                               const platform::CMTime& sourceDuration);

  // Retiming with the remainder carried along.
  static std::optional<platform::CMTime> sourceDuration(const platform::CMTime& duration,
                                                        double rate,
                                                        std::int64_t preservingRemainder);
  static std::optional<platform::CMTime> rampSourceDuration(const platform::CMTime& duration,
                                                            const SpeedSpec& speed,
                                                            std::int64_t preservingRemainder);

  bool operator==(const SpeedMap& other) const;

 private:
  std::vector<Segment> segments_;
  platform::CMTime timelineDuration_{};
  platform::CMTime sourceDuration_{};
  double nominalRate_ = 1;
  platform::CMTime nominalSourceDuration_{};
  bool isRamp_ = false;
  bool isIdentity_ = false;
  std::optional<KeyframeTrack<double>> rampTrack_;
};

}  // namespace tamrin
