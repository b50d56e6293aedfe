/*
 * Reads times and time ranges by requiring their keys and throwing on a defect, where a lenient
 * reader would substitute a default.
 */
#include "Engine/Document/StrictWireTime.h"

#include <cmath>

#include "Engine/Document/JsonFields.h"

namespace tamrin {

bool isStrictlyValid(const CodableCMTime& time) {
  return time.timescale >= 1 && std::isfinite(platform::CMTimeGetSeconds(time.cmTime()));
}

CodableCMTime strictWireTimeFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "StrictWireTime");
  const std::int64_t value = fields::requireInt64(json, "value");
  const std::int32_t timescale = fields::requireInt32(json, "timescale");
  CodableCMTime time;
  time.value = value;
  time.timescale = timescale;
  // Both integers are read before this check, so a value of 5 with timescale 0 is reported under
  // "timescale". The sign of the value is not tested.
  if (!isStrictlyValid(time)) throw DocumentCodingError::dataCorrupted("timescale", "invalid rational time");
  return time;
}

CodableCMTimeRange strictWireTimeRangeFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "StrictWireTimeRange");
  CodableCMTimeRange range;
  range.start = fields::decodeRequired(json, "start", strictWireTimeFromJson);
  range.duration = fields::decodeRequired(json, "duration", strictWireTimeFromJson);
  return range;
}

}  // namespace tamrin
