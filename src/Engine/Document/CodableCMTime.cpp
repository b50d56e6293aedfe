/*
 * Converts times and time ranges between the platform's structs, the stored rational form and
 * JSON. A range is written and read through the time functions, so one unusable member leaves the
 * other intact. Equality goes through the platform's comparison rather than the stored fields, and
 * the range's defaulted equality rests on it.
 */
#include "Engine/Document/CodableCMTime.h"

#include <cmath>

#include "Engine/Document/JsonFields.h"

namespace tamrin {

namespace {

// A stored pair counts as a time only when the platform accepts it and its seconds are finite.
bool isFiniteValidTime(std::int64_t value, std::int32_t timescale) {
  const platform::CMTime t = platform::CMTimeMake(value, timescale);
  // The timescale must be positive, so a stored 1/-600 reads as 0/600.
  return timescale > 0 && platform::CMTimeIsValid(t) && std::isfinite(platform::CMTimeGetSeconds(t));
}

}  // namespace

CodableCMTime::CodableCMTime(std::int64_t value, std::int32_t timescale) {
  // Returning early keeps the member defaults: 5/0 becomes 0/600.
  if (timescale == 0) return;
  this->value = value;
  this->timescale = timescale;
}

CodableCMTime::CodableCMTime(const platform::CMTime& time) {
  // The second test catches a time that passes as valid but has no timescale to divide by.
  if (!platform::CMTimeIsValid(time) || time.timescale == 0) return;
  value = time.value;
  timescale = time.timescale;
}

platform::CMTime CodableCMTime::cmTime() const { return platform::CMTimeMake(value, timescale); }

bool CodableCMTime::operator==(const CodableCMTime& other) const {
  return platform::CMTimeCompare(cmTime(), other.cmTime()) == 0;
}

nlohmann::json toJson(const CodableCMTime& time) {
  return {{"value", time.value}, {"timescale", time.timescale}};
}

CodableCMTime codableCMTimeFromJson(const nlohmann::json& json) {
  if (!json.is_object()) return {};
  std::int64_t value = 0;
  if (const auto* v = fields::member(json, "value")) value = fields::asInt64(*v).value_or(0);
  const auto* ts = fields::member(json, "timescale");
  const auto timescale = ts ? fields::asInt32(*ts) : std::nullopt;
  // A value means nothing without its timescale, so both are dropped: 300 with no timescale reads
  // as 0/600, not 300/600.
  if (!timescale || *timescale == 0) return {};
  if (!isFiniteValidTime(value, *timescale)) return {};
  return {value, *timescale};
}

CodableCMTimeRange::CodableCMTimeRange(const platform::CMTimeRange& range)
    : start(range.start), duration(range.duration) {}

platform::CMTimeRange CodableCMTimeRange::cmTimeRange() const {
  platform::CMTimeRange range;
  range.start = start.cmTime();
  range.duration = duration.cmTime();
  return range;
}

nlohmann::json toJson(const CodableCMTimeRange& range) {
  return {{"start", toJson(range.start)}, {"duration", toJson(range.duration)}};
}

CodableCMTimeRange codableCMTimeRangeFromJson(const nlohmann::json& json) {
  // A non-object gives 0/1 members, while an empty object keeps the default 0/600 ones.
  if (!json.is_object()) return CodableCMTimeRange::zero();
  CodableCMTimeRange range;
  if (const auto* s = fields::member(json, "start")) range.start = codableCMTimeFromJson(*s);
  if (const auto* d = fields::member(json, "duration")) range.duration = codableCMTimeFromJson(*d);
  return range;
}

}  // namespace tamrin
