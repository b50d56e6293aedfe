/*
 * Builds, checks, converts and stores the linear and radial masks used by local grades. Both
 * shapes share one set of fields, and the radii count only while the kind is radial. The factories
 * and the public fields accept any number; isValid is the single check of the geometry, and
 * decoding runs it before handing out a mask. The kind is private and set by the factories, so
 * changing the shape means taking a new mask from retargeted.
 */
#include "Engine/Document/ClipMask.h"

#include <cmath>

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

namespace {

constexpr double defaultRadius = 0.35;
constexpr const char* invalidGeometry = "ClipMask geometry out of range or non-finite";

// Both ends are allowed, so a centre may lie on the frame's edge and a softness may be 0.
bool inUnit(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }
// Zero is excluded here, as an ellipse with a zero radius has no area.
bool inRadiusRange(double v) { return std::isfinite(v) && v > 0 && v <= 1; }

}  // namespace

// The radii stay 0, which is harmless because a linear mask never reads them.
ClipMask ClipMask::linear(double centerX, double centerY, double angleDegrees, double softness,
                          bool isInverted) {
  ClipMask m;
  m.kind_ = Kind::linear;
  m.centerX = centerX;
  m.centerY = centerY;
  m.angleDegrees = angleDegrees;
  m.softness = softness;
  m.isInverted = isInverted;
  return m;
}

ClipMask ClipMask::radial(double centerX, double centerY, double radiusX, double radiusY,
                          double angleDegrees, double softness, bool isInverted) {
  ClipMask m = linear(centerX, centerY, angleDegrees, softness, isInverted);
  m.kind_ = Kind::radial;
  m.radiusX_ = radiusX;
  m.radiusY_ = radiusY;
  return m;
}

ClipMask ClipMask::defaultMask(Kind kind) {
  if (kind == Kind::radial) return radial(0.5, 0.5, defaultRadius, defaultRadius, 0, 0.25, false);
  return linear(0.5, 0.5, 0, 0.25, false);
}

std::optional<double> ClipMask::radialRadiusX() const {
  if (kind_ != Kind::radial) return std::nullopt;
  return radiusX_;
}

std::optional<double> ClipMask::radialRadiusY() const {
  if (kind_ != Kind::radial) return std::nullopt;
  return radiusY_;
}

// An empty value keeps the old radius and does not reset it. The number itself is not checked
// here, so isValid has to be asked after an edit.
void ClipMask::setRadialRadiusX(std::optional<double> value) {
  if (kind_ == Kind::radial && value) radiusX_ = *value;
}

void ClipMask::setRadialRadiusY(std::optional<double> value) {
  if (kind_ == Kind::radial && value) radiusY_ = *value;
}

// The angle may be any finite number, so 720 passes. Radii are tested for radial masks only; the
// zeros in a linear mask would fail the range.
bool ClipMask::isValid() const {
  if (!inUnit(centerX) || !inUnit(centerY)) return false;
  if (!std::isfinite(angleDegrees)) return false;
  if (!inUnit(softness)) return false;
  if (kind_ == Kind::radial && (!inRadiusRange(radiusX_) || !inRadiusRange(radiusY_))) return false;
  return true;
}

// Asking for the current kind returns a plain copy, radii included. Going from radial to linear
// drops the radii, so a radial mask with radius 0.2 comes back from a round trip with 0.35.
ClipMask ClipMask::retargeted(Kind kind) const {
  if (kind == kind_) return *this;
  if (kind == Kind::radial) {
    return radial(centerX, centerY, defaultRadius, defaultRadius, angleDegrees, softness,
                  isInverted);
  }
  return linear(centerX, centerY, angleDegrees, softness, isInverted);
}

// The comparison is exact, without tolerance, and a mask holding a NaN differs even from itself.
bool ClipMask::operator==(const ClipMask& o) const {
  if (kind_ != o.kind_) return false;
  const bool common = centerX == o.centerX && centerY == o.centerY &&
                      angleDegrees == o.angleDegrees && softness == o.softness &&
                      isInverted == o.isInverted;
  if (kind_ == Kind::linear) return common;
  return common && radiusX_ == o.radiusX_ && radiusY_ == o.radiusY_;
}

std::string_view rawValue(ClipMask::Kind kind) {
  return kind == ClipMask::Kind::radial ? "radial" : "linear";
}

std::optional<ClipMask::Kind> clipMaskKindFromRaw(std::string_view raw) {
  if (raw == "linear") return ClipMask::Kind::linear;
  if (raw == "radial") return ClipMask::Kind::radial;
  return std::nullopt;
}

nlohmann::json toJson(const ClipMask& mask) {
  nlohmann::json out = {
      {"kind", std::string(rawValue(mask.kind()))},
      {"centerX", mask.centerX},
      {"centerY", mask.centerY},
      {"angleDegrees", mask.angleDegrees},
      {"softness", mask.softness},
      {"isInverted", mask.isInverted},
  };
  // The kind test also guards the dereferences, since the radius accessors return nothing for a
  // linear mask.
  if (mask.kind() == ClipMask::Kind::radial) {
    out["radiusX"] = *mask.radialRadiusX();
    out["radiusY"] = *mask.radialRadiusY();
  }
  return out;
}

ClipMask clipMaskFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "ClipMask");
  const auto kind = clipMaskKindFromRaw(fields::requireString(json, "kind"));
  if (!kind) {
    throw DocumentCodingError::dataCorrupted("kind", "Cannot initialize Kind from invalid value");
  }
  const double cx = fields::requireNumber(json, "centerX");
  const double cy = fields::requireNumber(json, "centerY");
  const double angle = fields::requireNumber(json, "angleDegrees");
  const double softness = fields::requireNumber(json, "softness");
  const bool inverted = fields::requireBoolean(json, "isInverted");
  ClipMask mask = ClipMask::linear(cx, cy, angle, softness, inverted);
  // Radii are demanded only for a radial mask; in a linear one such keys are ignored.
  if (*kind == ClipMask::Kind::radial) {
    const double rx = fields::requireNumber(json, "radiusX");
    const double ry = fields::requireNumber(json, "radiusY");
    mask = ClipMask::radial(cx, cy, rx, ry, angle, softness, inverted);
  }
  // Checking the finished mask covers both shapes at once. A softness of 1.2 is thrown out here,
  // not clamped to 1.
  if (!mask.isValid()) throw DocumentCodingError::dataCorrupted("kind", invalidGeometry);
  return mask;
}

}  // namespace tamrin
