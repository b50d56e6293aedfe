/*
 * Turns a track of measured corrections into the transform that steadies a frame, and keeps that
 * track usable when a clip is split or joined. Each sample holds a shift as a fraction of the
 * frame and a zoom factor, cover, so one analysis serves every output size. affine samples the
 * track in source time and scales the result by strength. keptFor cuts the track and its analysed
 * range to a part of the source, and joinedWith merges two such parts when their common keys
 * agree.
 */
#include "Engine/Document/ClipStabilization.h"

#include <algorithm>
#include <cmath>

#include "Engine/Document/JsonFields.h"

namespace tamrin {

StabilizationSample StabilizationSample::lerp(const StabilizationSample& a,
                                              const StabilizationSample& b, double t) {
  const double u = clampedFraction(t);
  return {a.tx + (b.tx - a.tx) * u, a.ty + (b.ty - a.ty) * u, a.cover + (b.cover - a.cover) * u};
}

// The fallbacks mean no correction: no shift and a zoom of 1.
StabilizationSample StabilizationSample::fromJson(const nlohmann::json& json) {
  return {fields::numberOr(json, "tx", 0), fields::numberOr(json, "ty", 0),
          fields::numberOr(json, "cover", 1)};
}

nlohmann::json toJson(const StabilizationSample& s) {
  return {{"tx", s.tx}, {"ty", s.ty}, {"cover", s.cover}};
}

// Only the first key is read, so this stands for the whole track only where cover is the same in
// all keys; affine uses the sampled cover.
double ClipStabilization::coverScale() const {
  if (correction.isEmpty()) return 1;
  return correction.keyframes().front().value.cover;
}

// The longest shift at full strength, in frame fractions; strength and enabled play no part.
double ClipStabilization::maxCorrectionMagnitude() const {
  double best = 0;
  for (const auto& k : correction.keyframes()) best = std::max(best, std::hypot(k.value.tx, k.value.ty));
  return best;
}

platform::CGAffineTransform ClipStabilization::affine(const platform::CMTime& sourceTime,
                                                      const platform::CGSize& size) const {
  const double w = size.width;
  const double h = size.height;
  // Written as negated comparisons so that a NaN size gives the identity too.
  if (!enabled || correction.isEmpty() || !(w > 0) || !(h > 0)) {
    return platform::CGAffineTransformIdentity;
  }
  if (strength <= 0) return platform::CGAffineTransformIdentity;
  // Strengths of 1 and above count as 1, and so does NaN, which passes the test above.
  const double e = !(strength < 1) ? 1.0 : strength;
  const auto sample = correction.sample(sourceTime);
  if (!sample) return platform::CGAffineTransformIdentity;
  // Strength fades the zoom towards 1: cover 1.1 at strength 0.8 gives 1.08.
  const double z = 1 + e * (sample->cover - 1);
  // Each call puts its step in front of the earlier ones, so a point is moved by minus half the
  // size, scaled, then moved back. The frame's centre therefore stays in place.
  platform::CGAffineTransform zoom = platform::CGAffineTransformMakeTranslation(w / 2, h / 2);
  zoom = platform::CGAffineTransformScale(zoom, z, z);
  zoom = platform::CGAffineTransformTranslate(zoom, -w / 2, -h / 2);
  const auto shift = platform::CGAffineTransformMakeTranslation(w * (e * sample->tx), h * (e * sample->ty));
  // The zoom acts first, so the shift is not enlarged by it. With tx 0.02, strength 0.8 and width
  // 1920 the picture moves by 30.72.
  return platform::CGAffineTransformConcat(zoom, shift);
}

namespace {

using platform::CMTime;
using platform::CMTimeRange;

// Invalid, indefinite and infinite times are refused along with empty ranges, so the comparisons
// that follow work on ordinary numbers.
bool isSpan(const CMTimeRange& range) {
  return range.start.isNumeric() && range.duration.isNumeric() && range.duration > platform::kCMTimeZero &&
         range.end().isNumeric();
}

// The keys of `track` at instants from `from` to `to`, both included.
std::vector<Keyframe<StabilizationSample>> keysBetween(const KeyframeTrack<StabilizationSample>& track,
                                                       const CMTime& from, const CMTime& to) {
  std::vector<Keyframe<StabilizationSample>> keys;
  for (const auto& k : track.keyframes()) {
    const CMTime t = k.time.cmTime();
    if (t >= from && t <= to) keys.push_back(k);
  }
  return keys;
}

}  // namespace

// Narrows the analysed range to what the cut track can still answer for. With an analysis of 0 to
// 10 s and a source range of 3.4 to 5.6 s, keys kept at 3 s and 6 s make it 3 to 6 s.
ClipStabilization ClipStabilization::keptFor(const CMTimeRange& sourceRange) const {
  if (correction.isEmpty() || !isSpan(sourceRange)) return *this;
  ClipStabilization kept = *this;
  kept.correction = correction.cut(sourceRange);
  const CMTimeRange analyzed = analyzedSourceRange.cmTimeRange();
  if (!isSpan(analyzed)) return kept;
  // Out to a key kept beyond the range, the cut track samples as the whole one did; past it, it
  // holds that key. Where the first or last key of all stays, it held that key before too.
  CMTime from = analyzed.start;
  CMTime to = analyzed.end();
  // Reading front and back relies on cut leaving at least one key of a non-empty track.
  const CMTime front = kept.correction.keyframes().front().time.cmTime();
  const CMTime back = kept.correction.keyframes().back().time.cmTime();
  if (front < sourceRange.start) from = platform::CMTimeMaximum(from, front);
  if (back > sourceRange.end()) to = platform::CMTimeMinimum(to, back);
  if (to < from) return kept;
  kept.analyzedSourceRange = CodableCMTimeRange(platform::CMTimeRangeFromTimeToTime(from, to));
  return kept;
}

// Ranges that just touch may join: 0 to 4 s goes with 4 to 8 s but not with 5 to 8 s. The order of
// the two pieces does not matter for the checks.
std::optional<ClipStabilization> ClipStabilization::joinedWith(const ClipStabilization& other) const {
  if (tripod != other.tripod || correction.isEmpty() || other.correction.isEmpty()) return std::nullopt;
  const CMTimeRange mine = analyzedSourceRange.cmTimeRange();
  const CMTimeRange theirs = other.analyzedSourceRange.cmTimeRange();
  if (!isSpan(mine) || !isSpan(theirs) || mine.start > theirs.end() || theirs.start > mine.end()) return std::nullopt;
  // Pieces of one analysis each hold every key between their outermost ones, so where both hold
  // keys they hold the same ones; and the pieces of ranges that meet always share one.
  const auto& a = correction.keyframes();
  const auto& b = other.correction.keyframes();
  const CMTime from = platform::CMTimeMaximum(a.front().time.cmTime(), b.front().time.cmTime());
  const CMTime to = platform::CMTimeMinimum(a.back().time.cmTime(), b.back().time.cmTime());
  if (to < from) return std::nullopt;
  const auto shared = keysBetween(correction, from, to);
  // Equal keys over the common stretch are the evidence that both pieces stem from one analysis; a
  // single differing key refuses the join.
  if (shared.empty() || shared != keysBetween(other.correction, from, to)) return std::nullopt;
  // This list holds the shared keys twice, and is out of time order when the other piece comes
  // first; the track's constructor receives it like that.
  std::vector<Keyframe<StabilizationSample>> keys(a.begin(), a.end());
  keys.insert(keys.end(), b.begin(), b.end());
  // Copying this piece keeps its enabled and strength; the other's values are neither compared nor
  // kept.
  ClipStabilization joined = *this;
  joined.correction = KeyframeTrack<StabilizationSample>(std::move(keys));
  joined.analyzedSourceRange = CodableCMTimeRange(platform::CMTimeRangeGetUnion(mine, theirs));
  return joined;
}

nlohmann::json toJson(const ClipStabilization& s) {
  return {{"enabled", s.enabled},
          {"tripod", s.tripod},
          {"strength", s.strength},
          {"correction", toJson(s.correction)},
          {"analyzedSourceRange", toJson(s.analyzedSourceRange)}};
}

ClipStabilization clipStabilizationFromJson(const nlohmann::json& json) {
  ClipStabilization s;
  // A value that is not an object gives a default stabilization and no error.
  if (!json.is_object()) return s;
  s.enabled = fields::booleanOr(json, "enabled", true);
  s.tripod = fields::booleanOr(json, "tripod", false);
  s.strength = fields::numberOr(json, "strength", 0.8);
  if (const auto* c = fields::member(json, "correction")) {
    s.correction = keyframeTrackFromJson<StabilizationSample>(*c);
  }
  if (const auto* r = fields::member(json, "analyzedSourceRange")) {
    s.analyzedSourceRange = codableCMTimeRangeFromJson(*r);
  }
  return s;
}

}  // namespace tamrin
