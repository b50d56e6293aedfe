#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace tamrin {

// The one stored form of a time: an exact rational, never seconds. Anything that is not a finite
// valid time collapses to 0/600; two times are equal when they denote the same instant (1/2 ==
// 300/600). No rescaling: a time keeps the timescale it was made with.
struct CodableCMTime {
  std::int64_t value = 0;
  std::int32_t timescale = 600;

  CodableCMTime() = default;
  // A timescale of 0 gives the zero time.
  CodableCMTime(std::int64_t value, std::int32_t timescale);
  explicit CodableCMTime(const platform::CMTime& time);

  static CodableCMTime zero() { return {}; }
  platform::CMTime cmTime() const;

  bool operator==(const CodableCMTime& other) const;
};

// Both keys, always, as stored.
nlohmann::json toJson(const CodableCMTime& time);
// Never fails: a non-object, a bad timescale or a non-finite time reads as 0/600; a bad "value"
// alone reads as 0 over the stored timescale.
CodableCMTime codableCMTimeFromJson(const nlohmann::json& json);

struct CodableCMTimeRange {
  CodableCMTime start;
  CodableCMTime duration;

  CodableCMTimeRange() = default;
  CodableCMTimeRange(CodableCMTime start, CodableCMTime duration) : start(start), duration(duration) {}
  explicit CodableCMTimeRange(const platform::CMTimeRange& range);

  // 0/1 and 0/1, the platform's zero range (equal to 0/600 + 0/600, stored differently).
  static CodableCMTimeRange zero() { return {CodableCMTime(0, 1), CodableCMTime(0, 1)}; }
  platform::CMTimeRange cmTimeRange() const;

  bool operator==(const CodableCMTimeRange&) const = default;
};

nlohmann::json toJson(const CodableCMTimeRange& range);
// Never fails: a non-object reads as the zero range; each member falls back to 0/600 on its own.
CodableCMTimeRange codableCMTimeRangeFromJson(const nlohmann::json& json);

}  // namespace tamrin
