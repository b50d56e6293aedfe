/*
 * Builds, checks, shifts and stores a clip's speed, which is one rate with an optional keyframe
 * ramp. The constructor is lenient about the rate and replaces an unusable one with 1, while
 * reading JSON throws DocumentCodingError instead. Reading descends from speedSpecFromJson through
 * strictTrack and strictKeyframe to strictTime, and errors gain path prefixes on the way back up.
 * Reader and writer share rampTrackIsValid, so both apply the same ramp rules.
 */
#include "Engine/Document/SpeedSpec.h"

#include <cmath>

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

namespace {

// The diagnostics of the stored speed form, kept together.
namespace text {
constexpr const char* invalidWrite = "Invalid speed rate or ramp keyframes";
constexpr const char* rateOutOfRange = "Speed rate must be finite and within 0.25...4";
constexpr const char* tooManyKeys = "Speed ramp exceeds the 256-keyframe resource limit";
constexpr const char* invalidRamp =
    "Speed ramp requires 2...256 unique, ordered, finite keyframes in 0.25...4";
constexpr const char* unordered = "Speed ramp keyframes must be strictly ordered";
constexpr const char* keyRateOutOfRange = "Speed ramp rate must be finite and within 0.25...4";
constexpr const char* badKeyTime = "Speed ramp keyframe time must be a finite rational time";
}  // namespace text

bool isFiniteKeyTime(const CodableCMTime& time) {
  const platform::CMTime t = time.cmTime();
  // A time can be valid and still infinite or indefinite, so its seconds are tested as well.
  return platform::CMTimeIsValid(t) && t.timescale > 0 && std::isfinite(platform::CMTimeGetSeconds(t));
}

CodableCMTime strictTime(const nlohmann::json& json) {
  fields::requireObject(json, "StrictTime");
  const std::int64_t value = fields::requireInt64(json, "value");
  const std::int32_t timescale = fields::requireInt32(json, "timescale");
  const CodableCMTime time(value, timescale);
  if (timescale < 1 || !isFiniteKeyTime(time)) {
    throw DocumentCodingError::dataCorrupted("timescale", text::badKeyTime);
  }
  return time;
}

Keyframe<double> strictKeyframe(const nlohmann::json& json) {
  fields::requireObject(json, "StrictKeyframe");
  const CodableCMTime time = fields::decodeRequired(json, "time", strictTime);
  const double rate = fields::requireNumber(json, "value");
  if (!std::isfinite(rate) || !SpeedSpec::isAllowedRate(rate)) {
    throw DocumentCodingError::dataCorrupted("value", text::keyRateOutOfRange);
  }
  const auto easing = keyframeEasingFromRaw(fields::requireString(json, "easing"));
  if (!easing) {
    throw DocumentCodingError::dataCorrupted("easing",
                                             "Cannot initialize KeyframeEasing from invalid value");
  }
  return Keyframe<double>(time, rate, *easing);
}

std::optional<KeyframeTrack<double>> strictTrack(const nlohmann::json& json) {
  fields::requireObject(json, "StrictTrack");
  const nlohmann::json& list = fields::require(json, "keyframes");
  if (!list.is_array()) throw DocumentCodingError::typeMismatch("keyframes", "Array");
  // Checked before any key is decoded or memory is reserved, so an oversized list costs little.
  if (list.size() > SpeedSpec::maximumRampKeyframes) {
    throw DocumentCodingError::dataCorrupted("keyframes", text::tooManyKeys);
  }
  std::vector<Keyframe<double>> keys;
  keys.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    try {
      keys.push_back(strictKeyframe(list[i]));
    } catch (const DocumentCodingError& e) {
      // The innermost prefix is added first, so the path names the list and then the index.
      throw e.prefixed("Index " + std::to_string(i)).prefixed("keyframes");
    }
  }
  // An empty list means no ramp and is not an error; a single key fails the check below.
  if (keys.empty()) return std::nullopt;

  // This sorted copy serves the checks alone. A smaller size reveals duplicate times, and sorting
  // first lets a list that is merely out of order reach the loop below and get its own message:
  // times 0, 2, 1 pass here and fail there.
  auto normalized = KeyframeTrack<double>::sortedDeduped(keys);
  if (normalized.size() != keys.size() || !SpeedSpec::rampTrackIsValid(normalized)) {
    throw DocumentCodingError::dataCorrupted("keyframes", text::invalidRamp);
  }
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (platform::CMTimeCompare(keys[i - 1].time.cmTime(), keys[i].time.cmTime()) >= 0) {
      throw DocumentCodingError::dataCorrupted("keyframes", text::unordered);
    }
  }
  return KeyframeTrack<double>(std::move(keys));
}

}  // namespace

// Drops an empty track but does not check the keys of others; callers that need a valid ramp call
// rampTrackIsValid.
SpeedSpec::SpeedSpec(double rate, std::optional<KeyframeTrack<double>> keyframes)
    : rate(normalized(rate)), keyframes(std::move(keyframes)) {
  // The parameter of the same name has been moved from, so this-> is needed to reach the member.
  if (this->keyframes && this->keyframes->isEmpty()) this->keyframes.reset();
}

// Falls back to 1 instead of clamping: a rate of 5 becomes 1, not 4.
double SpeedSpec::normalized(double rate) {
  return std::isfinite(rate) && isAllowedRate(rate) ? rate : 1.0;
}

bool SpeedSpec::rampTrackIsValid(const std::vector<Keyframe<double>>& keys) {
  if (keys.size() < 2 || keys.size() > maximumRampKeyframes) return false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!isFiniteKeyTime(keys[i].time)) return false;
    if (!std::isfinite(keys[i].value) || !isAllowedRate(keys[i].value)) return false;
    // Equal times fail too, which keeps each key interval longer than zero. The comparison is
    // between rational times, so 1/2 and 2/4 count as duplicates.
    if (i > 0 && platform::CMTimeCompare(keys[i - 1].time.cmTime(), keys[i].time.cmTime()) >= 0) {
      return false;
    }
  }
  return true;
}

// Moves the time origin to the given start without dropping keys: for a start of 2 s, a key at 3 s
// moves to 1 s and one at 1 s to −1 s. Returns nothing when the shift fails.
std::optional<SpeedSpec> SpeedSpec::rebasedPreservingAllKeys(
    const platform::CMTime& oldRelativeStart) const {
  if (!keyframes) return *this;
  const auto shifted = keyframes->shiftedPreservingAllKeys(
      platform::CMTimeSubtract(platform::kCMTimeZero, oldRelativeStart));
  if (!shifted) return std::nullopt;
  SpeedSpec out;
  out.rate = normalized(rate);
  if (!shifted->isEmpty()) out.keyframes = *shifted;
  return out;
}

// The fields can be assigned directly, past the constructor's normalization, so they are checked
// again before anything is written.
nlohmann::json toJson(const SpeedSpec& speed) {
  const bool rateOK = std::isfinite(speed.rate) && SpeedSpec::isAllowedRate(speed.rate);
  const bool rampOK = !speed.hasRamp() || SpeedSpec::rampTrackIsValid(speed.keyframes->keyframes());
  if (!rateOK || !rampOK) {
    throw DocumentCodingError(DocumentCodingError::Case::invalidValue, {}, text::invalidWrite);
  }
  nlohmann::json out = {{"rate", speed.rate}};
  // Left out when there is no ramp; the reader treats an absent member and null alike.
  if (speed.hasRamp()) out["keyframes"] = toJson(*speed.keyframes);
  return out;
}

SpeedSpec speedSpecFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "SpeedSpec");
  SpeedSpec speed;
  speed.rate = fields::requireNumber(json, "rate");
  if (!std::isfinite(speed.rate) || !SpeedSpec::isAllowedRate(speed.rate)) {
    throw DocumentCodingError::dataCorrupted("rate", text::rateOutOfRange);
  }
  const auto* keys = fields::member(json, "keyframes");
  if (keys && !keys->is_null()) {
    try {
      speed.keyframes = strictTrack(*keys);
    } catch (const DocumentCodingError& e) {
      // The track is an object with its own "keyframes" list, so a path to a bad key holds that
      // name twice.
      throw e.prefixed("keyframes");
    }
  }
  return speed;
}

}  // namespace tamrin
