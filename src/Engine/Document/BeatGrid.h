#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"

namespace tamrin {

// The project's tempo map: a constant tempo, the timeline time of beat 0 and the bar length.
// The tempo itself is not clamped here (the tempo commands limit it to 30…300).
struct BeatGrid {
  static constexpr std::size_t maximumBeats = 100'000;

  double bpm = 120;
  CodableCMTime offset;
  std::int64_t beatsPerBar = 4;

  BeatGrid() = default;
  // beatsPerBar below 1 becomes 1.
  BeatGrid(double bpm, const platform::CMTime& offset, std::int64_t beatsPerBar);

  double period() const { return bpm > 0 ? 60.0 / bpm : 0.0; }

  // The beats inside the range (both ends within 1e-9 s), ascending, never before beat 0 and
  // never more than maximumBeats.
  std::vector<platform::CMTime> beatTimes(const platform::CMTimeRange& range, std::int32_t timescale) const;
  // Every n-th of those, counted from the first beat inside the range.
  std::vector<platform::CMTime> beatTimes(const platform::CMTimeRange& range, std::int64_t everyN,
                                          std::int32_t timescale) const;
  platform::CMTime nearestBeat(const platform::CMTime& time, std::int32_t timescale) const;

  bool operator==(const BeatGrid&) const = default;
};

nlohmann::json toJson(const BeatGrid& grid);
// Throws only when `json` is not an object.
BeatGrid beatGridFromJson(const nlohmann::json& json);

}  // namespace tamrin
