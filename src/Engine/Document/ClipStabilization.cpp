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

StabilizationSample StabilizationSample::fromJson(const nlohmann::json& json) {
  return {fields::numberOr(json, "tx", 0), fields::numberOr(json, "ty", 0),
          fields::numberOr(json, "cover", 1)};
}

nlohmann::json toJson(const StabilizationSample& s) {
  return {{"tx", s.tx}, {"ty", s.ty}, {"cover", s.cover}};
}

double ClipStabilization::coverScale() const {
  if (correction.isEmpty()) return 1;
  return correction.keyframes().front().value.cover;
}

double ClipStabilization::maxCorrectionMagnitude() const {
  double best = 0;
  for (const auto& k : correction.keyframes()) best = std::max(best, std::hypot(k.value.tx, k.value.ty));
  return best;
}

platform::CGAffineTransform ClipStabilization::affine(const platform::CMTime& sourceTime,
                                                      const platform::CGSize& size) const {
  const double w = size.width;
  const double h = size.height;
  if (!enabled || correction.isEmpty() || !(w > 0) || !(h > 0)) {
    return platform::CGAffineTransformIdentity;
  }
  if (strength <= 0) return platform::CGAffineTransformIdentity;
  const double e = !(strength < 1) ? 1.0 : strength;
  const auto sample = correction.sample(sourceTime);
  if (!sample) return platform::CGAffineTransformIdentity;
  const double z = 1 + e * (sample->cover - 1);
  platform::CGAffineTransform zoom = platform::CGAffineTransformMakeTranslation(w / 2, h / 2);
  zoom = platform::CGAffineTransformScale(zoom, z, z);
  zoom = platform::CGAffineTransformTranslate(zoom, -w / 2, -h / 2);
  const auto shift = platform::CGAffineTransformMakeTranslation(w * (e * sample->tx), h * (e * sample->ty));
  return platform::CGAffineTransformConcat(zoom, shift);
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
