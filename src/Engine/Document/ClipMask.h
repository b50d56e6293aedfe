#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamrin {

// A soft-edged region in normalised frame units (origin bottom-left, y up): a linear ramp across
// the frame or an ellipse. Accessors do not validate; `isValid` says whether the geometry can be
// drawn, and decoding never produces an invalid mask.
class ClipMask {
 public:
  enum class Kind { linear, radial };

  static ClipMask linear(double centerX, double centerY, double angleDegrees, double softness,
                         bool isInverted);
  static ClipMask radial(double centerX, double centerY, double radiusX, double radiusY,
                         double angleDegrees, double softness, bool isInverted);
  static ClipMask defaultMask(Kind kind);

  Kind kind() const { return kind_; }
  double centerX = 0.5;
  double centerY = 0.5;
  double angleDegrees = 0;
  double softness = 0.25;
  bool isInverted = false;

  // Radius of a radial mask; nothing for a linear one. Setting nothing, or on a linear mask,
  // changes nothing.
  std::optional<double> radialRadiusX() const;
  std::optional<double> radialRadiusY() const;
  void setRadialRadiusX(std::optional<double> value);
  void setRadialRadiusY(std::optional<double> value);

  bool isValid() const;
  // Same centre, angle, softness and inversion in the other shape; radii 0.35 when new.
  ClipMask retargeted(Kind kind) const;

  bool operator==(const ClipMask& other) const;

 private:
  Kind kind_ = Kind::linear;
  double radiusX_ = 0;
  double radiusY_ = 0;
};

std::string_view rawValue(ClipMask::Kind kind);
std::optional<ClipMask::Kind> clipMaskKindFromRaw(std::string_view raw);

nlohmann::json toJson(const ClipMask& mask);
// Strict: every key of the kind is required, and geometry that fails `isValid` is rejected with
// "ClipMask geometry out of range or non-finite".
ClipMask clipMaskFromJson(const nlohmann::json& json);

}  // namespace tamrin
