/*
 * Checks, samples and serialises the path of a tracked region. The constructor holds the path's
 * rules, and trackedPathFromJson goes through it, so decoded paths meet the same rules as those
 * built in memory. The lookup in offset depends on the strictly increasing key times that the
 * constructor enforces. Errors from the constructor are turned into DocumentCodingError while
 * reading, so a broken rule surfaces there as a decoding failure.
 */
#include "Engine/Document/TrackedPath.h"

#include <array>
#include <cmath>

#include "Engine/Document/StrictWireTime.h"

namespace tamrin {
namespace {

using Error = TrackedPath::ValidationError;

// Order is decided on the time values themselves, not on seconds as doubles, where two close times
// could round to the same number.
int compare(const CodableCMTime& a, const CodableCMTime& b) {
  return platform::CMTimeCompare(a.cmTime(), b.cmTime());
}

bool finiteOffset(const TrackedOffset& o) { return std::isfinite(o.dx) && std::isfinite(o.dy); }

double seconds(const CodableCMTime& t) { return platform::CMTimeGetSeconds(t.cmTime()); }

}  // namespace

TrackedOffset TrackedOffset::lerp(const TrackedOffset& a, const TrackedOffset& b, double t) {
  const double u = clampedFraction(t);
  return {a.dx + (b.dx - a.dx) * u, a.dy + (b.dy - a.dy) * u};
}

nlohmann::json toJson(const TrackedOffset& offset) { return {{"dx", offset.dx}, {"dy", offset.dy}}; }

std::string_view TrackedPath::ValidationError::errorDescription() const {
  // Indexed by the enum value, so the order must match Case. The entries are string literals,
  // which gives what() the terminating null it needs.
  static constexpr std::array<std::string_view, 8> names{
      "emptyPath", "nonZeroSeed", "nonFiniteOffset", "nonIncreasingTimes", "keyOutsideAnalyzedRange",
      "lossNotAfterLastKey", "invalidTolerance", "invalidAnalyzedRange"};
  return names[static_cast<std::size_t>(kind_)];
}

// The order of the checks decides which error is reported when several rules are broken. The
// fields are assigned only after the last check.
TrackedPath::TrackedPath(std::vector<Keyframe<TrackedOffset>> offsets, CodableCMTimeRange range,
                         std::optional<CodableCMTime> loss, double tolerance) {
  if (offsets.empty()) throw Error(Error::Case::emptyPath);
  const TrackedOffset& seed = offsets.front().value;
  // Written as a negated equality so that a NaN seed fails here, as nonZeroSeed, before the finite
  // check in the loop.
  if (!(seed.dx == 0 && seed.dy == 0)) throw Error(Error::Case::nonZeroSeed);
  if (!std::isfinite(tolerance) || !(tolerance > 0)) throw Error(Error::Case::invalidTolerance);
  if (!isStrictlyValid(range.start) || !isStrictlyValid(range.duration) ||
      platform::CMTimeCompare(range.duration.cmTime(), platform::kCMTimeZero) <= 0) {
    throw Error(Error::Case::invalidAnalyzedRange);
  }
  // The end is exclusive: with a start of 2 s and a duration of 3 s, a key at 2 s is inside and
  // one at 5 s is outside.
  const platform::CMTime end = platform::CMTimeAdd(range.start.cmTime(), range.duration.cmTime());
  const auto outside = [&](const CodableCMTime& t) {
    return compare(t, range.start) < 0 || platform::CMTimeCompare(t.cmTime(), end) >= 0;
  };
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const auto& key = offsets[i];
    if (!finiteOffset(key.value)) throw Error(Error::Case::nonFiniteOffset);
    if (i > 0 && compare(key.time, offsets[i - 1].time) <= 0) throw Error(Error::Case::nonIncreasingTimes);
    if (outside(key.time)) throw Error(Error::Case::keyOutsideAnalyzedRange);
  }
  // A loss must fall strictly between the last key and the exclusive end; equality with either is
  // refused.
  if (loss && (!std::isfinite(seconds(*loss)) || compare(*loss, offsets.back().time) <= 0 ||
               platform::CMTimeCompare(loss->cmTime(), end) >= 0)) {
    throw Error(Error::Case::lossNotAfterLastKey);
  }
  offsets_ = KeyframeTrack<TrackedOffset>(std::move(offsets));
  analyzedSourceRange_ = range;
  lossSourcePTS_ = loss;
  rdpTolerancePixels_ = tolerance;
}

std::optional<TrackedOffset> TrackedPath::offset(const platform::CMTime& t) const {
  const auto& k = offsets_.keyframes();
  const std::size_t n = k.size();
  if (n == 0) return std::nullopt;
  if (n == 1) return k.front().value;
  if (platform::CMTimeCompare(t, k.front().time.cmTime()) <= 0) return k.front().value;
  if (platform::CMTimeCompare(t, k.back().time.cmTime()) >= 0) return k.back().value;
  std::size_t lo = 0;
  std::size_t hi = n - 1;
  // Bisection that keeps k[lo].time <= t < k[hi].time, which the two early returns above
  // establish. With keys at 0, 1, 2 and 3 s and t = 1.5 s, lo becomes 1, then hi becomes 2, and
  // the segment is 1 to 2.
  while (lo + 1 < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (platform::CMTimeCompare(k[mid].time.cmTime(), t) <= 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const auto& a = k[lo];
  const auto& b = k[lo + 1];
  const double span = seconds(b.time) - seconds(a.time);
  // Distinct times can still give equal seconds as doubles; the zero fraction then avoids a
  // division by zero.
  const double u = span > 0 ? (platform::CMTimeGetSeconds(t) - seconds(a.time)) / span : 0.0;
  // The easing of the segment's left key shapes the whole segment.
  const double w = clampedFraction(apply(a.easing, u));
  return TrackedOffset{a.value.dx + (b.value.dx - a.value.dx) * w, a.value.dy + (b.value.dy - a.value.dy) * w};
}

nlohmann::json toJson(const TrackedPath& path) {
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& key : path.offsets().keyframes()) {
    // The offset is written flat beside the time, the shape wireKeyFromJson reads, and not as a
    // nested value object.
    keys.push_back({{"time", toJson(key.time)}, {"dx", key.value.dx}, {"dy", key.value.dy}, {"easing", "linear"}});
  }
  nlohmann::json json = {{"keys", std::move(keys)},
                         {"analyzedSourceRange", toJson(path.analyzedSourceRange())},
                         {"rdpTolerancePixels", path.rdpTolerancePixels()}};
  // The key is left out when tracking was not lost, instead of being written as null.
  if (path.lossSourcePTS()) json["lossSourcePTS"] = toJson(*path.lossSourcePTS());
  return json;
}

namespace {

Keyframe<TrackedOffset> wireKeyFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "WireKey");
  Keyframe<TrackedOffset> key;
  key.time = fields::decodeRequired(json, "time", strictWireTimeFromJson);
  key.value = {fields::requireNumber(json, "dx"), fields::requireNumber(json, "dy")};
  if (fields::requireString(json, "easing") != "linear") {
    throw DocumentCodingError::dataCorrupted("easing", "tracked keys must be linear");
  }
  key.easing = KeyframeEasing::linear;
  return key;
}

}  // namespace

TrackedPath trackedPathFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "TrackedPath");
  const auto& list = fields::require(json, "keys");
  if (!list.is_array()) throw DocumentCodingError::typeMismatch("keys", "Array");
  std::vector<Keyframe<TrackedOffset>> keys;
  keys.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    try {
      keys.push_back(wireKeyFromJson(list[i]));
    } catch (const DocumentCodingError& e) {
      // The inner prefix goes on first, so the list name ends up outside the index.
      throw e.prefixed("Index " + std::to_string(i)).prefixed("keys");
    }
  }
  const auto range = fields::decodeRequired(json, "analyzedSourceRange", strictWireTimeRangeFromJson);
  const auto loss = fields::decodeOptionalStrict(json, "lossSourcePTS", strictWireTimeFromJson);
  const double tolerance = fields::requireNumber(json, "rdpTolerancePixels");
  try {
    return TrackedPath(std::move(keys), range, loss, tolerance);
  } catch (const TrackedPath::ValidationError& e) {
    // Reported under "keys" whichever rule failed, even one about the range or the tolerance; the
    // case name in the message tells them apart.
    throw DocumentCodingError::dataCorrupted("keys", "invalid tracked path: " + std::string(e.errorDescription()));
  }
}

}  // namespace tamrin
