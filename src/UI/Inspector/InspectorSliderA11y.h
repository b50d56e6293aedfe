#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrin {

// The text a screen reader speaks for a slider's value in its unit. Pure; any thread.
class InspectorSliderA11y {
 public:
  enum class Unit { decimal, percent, seconds, degrees, stops, multiplier };

  // `percent` speaks value × 100 without decimals, every other unit two decimals; numbers are
  // written for the identifier's locale (the current one without it), and a value that rounds to
  // zero is never spoken with a minus sign.
  static std::string value(double value, Unit unit, std::optional<std::string_view> localeID = std::nullopt);

  InspectorSliderA11y() = delete;
};

}  // namespace tamrin
