#pragma once

#include <nlohmann/json.hpp>

#include "Engine/Document/RGBColor.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The style of the project's progress bar (carried by one well-known sticker). The height is
// always inside heightRange.
class ProgressOverlay {
 public:
  static constexpr RGBColor defaultColor = RGBColor::white();
  static constexpr double defaultHeight = 0.008;
  static constexpr double minimumHeight = 0.002;
  static constexpr double maximumHeight = 0.08;
  // 70726F67-7265-7373-0000-4F564C415930
  static platform::UUID synthesizedStickerID();

  ProgressOverlay(RGBColor color, double heightFraction)
      : color(color), heightFraction_(clampedHeight(heightFraction)) {}

  static double clampedHeight(double height);

  RGBColor color;
  double heightFraction() const { return heightFraction_; }
  void setHeightFraction(double height) { heightFraction_ = clampedHeight(height); }

  bool operator==(const ProgressOverlay&) const = default;

 private:
  double heightFraction_;
};

nlohmann::json toJson(const ProgressOverlay& overlay);
// Throws only when `json` is not an object.
ProgressOverlay progressOverlayFromJson(const nlohmann::json& json);

}  // namespace tamrin
