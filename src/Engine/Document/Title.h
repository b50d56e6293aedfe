#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/RGBColor.h"
#include "Engine/Document/TitleAnimation.h"
#include "Engine/Document/TitlePin.h"
#include "Engine/Document/TitlePosition.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// A title's manual displacement in fractions of the render size (y up); each component is
// limited to -1…1 with non-finite values as 0.
class TitleOffset {
 public:
  TitleOffset(double x, double y) : x_(clamped(x)), y_(clamped(y)) {}

  double x() const { return x_; }
  double y() const { return y_; }
  bool isZero() const { return x_ == 0 && y_ == 0; }  // -0 counts as zero

  static double clamped(double value);
  // A zero offset is no offset.
  static std::optional<TitleOffset> normalized(const std::optional<TitleOffset>& offset);

  bool operator==(const TitleOffset&) const = default;

 private:
  double x_;
  double y_;
};

// A text overlay of the project.
struct Title {
  platform::UUID id;
  std::string text;
  CodableCMTime start;
  CodableCMTime duration;
  TitlePosition position = TitlePosition::lowerThird;
  double fontScale = 0.08;
  RGBColor textColor = RGBColor::white();
  bool bold = false;
  RGBColor outlineColor = RGBColor::black();
  double outlineWidth = 0;
  RGBColor backgroundColor = RGBColor::black();
  double backgroundOpacity = 0;
  TitleAnimation animation = TitleAnimation::none;
  std::optional<std::string> fontName;
  TitleAlignment alignment = TitleAlignment::center;
  std::optional<TitlePin> pin;

  Title(const platform::UUID& id, std::string text, const platform::CMTime& start,
        const platform::CMTime& duration, TitlePosition position = TitlePosition::lowerThird,
        double fontScale = 0.08);

  // Never holds a zero offset: assigning one clears it.
  const std::optional<TitleOffset>& offset() const { return offset_; }
  void setOffset(const std::optional<TitleOffset>& offset) { offset_ = TitleOffset::normalized(offset); }
  bool hasOffset() const { return offset_.has_value(); }
  double offsetX() const { return offset_ ? offset_->x() : 0; }
  double offsetY() const { return offset_ ? offset_->y() : 0; }
  void setOffsetX(double x) { setOffset(TitleOffset(x, offsetY())); }
  void setOffsetY(double y) { setOffset(TitleOffset(offsetX(), y)); }
  platform::CGAffineTransform offsetTransform(const platform::CGSize& renderSize) const;

  platform::CMTimeRange timeRange() const;
  // A font name (even empty), an alignment other than centre or a line feed needs the rich path.
  bool needsRichLayout() const;

  bool operator==(const Title&) const = default;

 private:
  std::optional<TitleOffset> offset_;
};

nlohmann::json toJson(const TitleOffset& offset);
TitleOffset titleOffsetFromJson(const nlohmann::json& json);

nlohmann::json toJson(const Title& title);
// Throws only when `json` is not an object; every key falls back on its own (a pin that fails
// its strict form is dropped).
Title titleFromJson(const nlohmann::json& json);

}  // namespace tamrin
