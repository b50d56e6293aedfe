// Splitting and retiming: new stored source durations that keep every part valid, keep the total
// source exact and carry the remainder along.

#include <algorithm>
#include <cmath>

#include "Engine/Document/SpeedGrid.h"
#include "Engine/Document/SpeedMap.h"

namespace tamrin {

using namespace speedgrid;
using platform::CMTime;

namespace {

// Runs the whole constructor for its checks and discards the map. Exceptions other than
// SpeedMapError pass through.
bool builds(const CMTime& duration, const SpeedSpec& speed, const CMTime& source) {
  try {
    SpeedMap map(duration, speed, source);
    return true;
  } catch (const SpeedMapError&) {
    return false;
  }
}

// The nominal duration plus a carried remainder, when that stays a positive tick count.
std::optional<CMTime> withRemainder(const std::optional<CMTime>& nominal, std::int64_t remainder) {
  if (!nominal) return std::nullopt;
  const auto n = ticks(*nominal);
  const auto total = n ? checkedAdd(*n, remainder) : std::nullopt;
  if (!total || *total <= 0) return std::nullopt;
  return onGrid(*total);
}

}  // namespace

// Yields the left and right source durations. A constant rate splits the leftover ticks evenly; a
// ramp gives the left part its share, clamped so that both remainders fit, and the right part what
// is left.
std::optional<std::pair<CMTime, CMTime>> SpeedMap::partitioned(const CMTime& t) const {
  const CMTime D = timelineDuration_;
  const CMTime S = sourceDuration_;
  const CMTime c = clamped(t, zero(), D);
  // A cut outside the clip is clamped to an end, where one part takes the whole source and the
  // other gets zero.
  if (compare(c, zero()) == 0) return std::pair{zero(), S};
  if (compare(c, D) == 0) return std::pair{S, zero()};
  const CMTime rest = platform::CMTimeSubtract(D, c);

  if (!isRamp_) {
    // At rate 1 the parts keep their timeline lengths, without rounding to the grid.
    if (nominalRate_ == 1.0) return std::pair{c, rest};
    const auto v = nominalSourceDuration(c, nominalRate_);
    const auto w = nominalSourceDuration(rest, nominalRate_);
    if (!v || !w) return std::nullopt;
    const auto sT = ticks(S);
    const auto vT = ticks(*v);
    const auto wT = ticks(*w);
    if (!sT || !vT || !wT) return std::nullopt;
    const auto both = checkedAdd(*vT, *wT);
    const auto Q = both ? checkedSub(*sT, *both) : std::nullopt;
    // Each part may carry one tick at most, so two is the most that both can absorb.
    if (!Q || *Q < -2 || *Q > 2) return std::nullopt;
    // Of an odd remainder the last tick goes to the right part.
    const std::int64_t R = *Q / 2;
    // Division truncates toward zero: Q = 1 gives 0 and 1, Q = −1 gives 0 and −1, and Q = 2 gives
    // 1 and 1.
    const auto left = checkedAdd(*vT, R);
    const auto right = checkedAdd(*wT, *Q - R);
    if (!left || !right || *left < 1 || *right < 1) return std::nullopt;
    return std::pair{onGrid(*left), onGrid(*right)};
  }

  if (!rampTrack_) return std::nullopt;
  const KeyframeTrack<double>& K = *rampTrack_;
  const double X = SpeedSpec::normalized(nominalRate_);
  const SpeedSpec leftSpeed(X, K);
  // Both parts keep every key, with the right part's times shifted back by the cut. The interval
  // that the cut falls in thus keeps its slope on both sides.
  const auto rightSpeed = leftSpeed.rebasedPreservingAllKeys(c);
  if (!rightSpeed || !rightSpeed->hasRamp()) return std::nullopt;

  const auto vL = nominalRampSourceDuration(c, K.keyframes());
  const auto vR = nominalRampSourceDuration(rest, rightSpeed->keyframes->keyframes());
  if (!vL || !vR) return std::nullopt;
  const auto sT = ticks(S);
  const auto lT = ticks(*vL);
  const auto rT = ticks(*vR);
  if (!sT || !lT || !rT) return std::nullopt;
  const auto partial = checkedSub(*sT, *lT);
  // H is what the two remainders must add up to. It can differ from the map's own remainder
  // because each part's nominal duration is rounded separately.
  const auto H = partial ? checkedSub(*partial, *rT) : std::nullopt;
  if (!H) return std::nullopt;
  // Both parts must keep a remainder within the ramp budget.
  const auto hMinus = checkedSub(*H, maximumRampRemainderTicks);
  const auto hPlus = checkedAdd(*H, maximumRampRemainderTicks);
  if (!hMinus || !hPlus) return std::nullopt;
  // Limits the left remainder so that it and H minus it both stay within ±998. For H = 1500 the
  // range is 502 to 998; for H = 2000 it is empty and no split exists.
  const std::int64_t lo = std::max(*hMinus, -maximumRampRemainderTicks);
  const std::int64_t hi = std::min(*hPlus, maximumRampRemainderTicks);
  if (lo > hi) return std::nullopt;

  const double ratio = seconds(c) / seconds(D);
  if (!std::isfinite(ratio)) return std::nullopt;
  const auto share = roundedTicks(ratio * static_cast<double>(remainderTicks()));
  if (!share) return std::nullopt;
  // Prefers the share proportional to the cut: a remainder of 600 cut at a quarter gives 150.
  const std::int64_t rL = std::clamp(*share, lo, hi);
  const auto left = checkedAdd(*lT, rL);
  if (!left || *left <= 0 || *left >= *sT) return std::nullopt;

  // The cut must agree with the map's own mapping within the ramp's error budget.
  const auto mapped = ticks(sourceOffset(c));
  const auto drift = mapped ? checkedSub(*left, *mapped) : std::nullopt;
  if (!drift || *drift < -maximumRampSourceErrorTicks || *drift > maximumRampSourceErrorTicks) {
    return std::nullopt;
  }

  const CMTime leftTime = onGrid(*left);
  // Subtracting, not rounding a second value, makes the two parts add up to the stored source
  // exactly.
  const CMTime rightTime = platform::CMTimeSubtract(S, leftTime);
  // The budget checks above do not cover segmentation, which can still fail for either part.
  if (!builds(c, leftSpeed, leftTime) || !builds(rest, *rightSpeed, rightTime)) {
    return std::nullopt;
  }
  return std::pair{leftTime, rightTime};
}

// A remainder beyond one tick is refused, not clamped.
std::optional<CMTime> SpeedMap::sourceDuration(const CMTime& duration, double rate,
                                               std::int64_t remainder) {
  if (remainder < -maximumRemainderTicks || remainder > maximumRemainderTicks) return std::nullopt;
  return withRemainder(nominalSourceDuration(duration, rate), remainder);
}

std::optional<CMTime> SpeedMap::rampSourceDuration(const CMTime& duration, const SpeedSpec& speed,
                                                   std::int64_t remainder) {
  if (remainder < -maximumRampRemainderTicks || remainder > maximumRampRemainderTicks) {
    return std::nullopt;
  }
  // The integral relies on ordered keys, so the track is checked before it is used.
  if (!speed.hasRamp() || !SpeedSpec::rampTrackIsValid(speed.keyframes->keyframes())) {
    return std::nullopt;
  }
  return withRemainder(nominalRampSourceDuration(duration, speed.keyframes->keyframes()), remainder);
}

}  // namespace tamrin
