#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "Engine/Document/SpeedMap.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace tamrin {

struct WaveformTimelineMapping;

// One source's peak envelope: `peaks` in 0…1 (the loudest exactly 1 unless all are 0), dividing
// the audio track's time range [sourceStart, sourceStart + duration) evenly.
struct WaveformEnvelope {
  std::vector<float> peaks;
  platform::CMTime sourceStart = platform::kCMTimeZero;
  platform::CMTime duration = platform::kCMTimeZero;

  WaveformEnvelope() = default;
  WaveformEnvelope(std::vector<float> peaks, const platform::CMTime& duration, const platform::CMTime& sourceStart)
      : peaks(std::move(peaks)), sourceStart(sourceStart), duration(duration) {}

  static WaveformEnvelope empty() { return {}; }
  bool isEmpty() const { return peaks.empty(); }
  platform::CMTimeRange sourceRange() const { return platform::CMTimeRangeMake(sourceStart, duration); }

  // Clamped to 0…1; 0 on an envelope without positive duration.
  double fraction(const platform::CMTime& atSourceTime) const;
  // The two fractions, not reordered.
  std::pair<double, double> window(const platform::CMTime& sourceStart, const platform::CMTime& sourceEnd) const;
  WaveformTimelineMapping timelineMapping(const platform::CMTime& clipSourceStart, const SpeedMap& speedMap) const;

  bool operator==(const WaveformEnvelope&) const = default;
};

// A clip's extent on the timeline mapped into an envelope through the clip's speed map, so that a
// retimed clip shows the part of the waveform it plays.
struct WaveformTimelineMapping {
  platform::CMTime envelopeSourceStart;
  platform::CMTime envelopeDuration;
  platform::CMTime clipSourceStart;
  SpeedMap speedMap;

  // 0 at the clip's timeline start, 1 at its end (clamped; not finite counts as 0) to the
  // envelope fraction that plays there.
  double envelopeFraction(double atTimelineFraction) const;
  // Without retiming the mapping is the straight line between these two envelope fractions (the
  // clip's start and end); nothing for a retimed clip.
  std::optional<std::pair<double, double>> linearEnds() const;

  bool operator==(const WaveformTimelineMapping&) const = default;
};

}  // namespace tamrin
