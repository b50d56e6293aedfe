#pragma once

#include <QSlider>

#include <functional>

#include "UI/Inspector/InspectorSliderA11y.h"

namespace tamrin {

// The inspector's slider: 10,000 steps over a range of doubles (both ends exact), speaking its
// value in a unit to assistive technology. `setBoundValue` moves it without reporting; a user's
// move reports the new double through `onChange`.
class InspectorSpokenSlider : public QSlider {
 public:
  static constexpr int kSteps = 10000;

  InspectorSpokenSlider(double lower, double upper, InspectorSliderA11y::Unit unit, QWidget* parent = nullptr);

  void setOnChange(std::function<void(double)> onChange) { onChange_ = std::move(onChange); }
  // Shows a value of the model; out of range sits at the nearer end, the spoken value stays exact.
  void setBoundValue(double value);
  double boundValue() const { return bound_; }
  // New ends; the knob follows the value it shows.
  void setBounds(double lower, double upper);
  double lower() const { return lower_; }
  double upper() const { return upper_; }
  InspectorSliderA11y::Unit unit() const { return unit_; }
  std::string spokenValue() const { return InspectorSliderA11y::value(bound_, unit_); }

  double valueAt(int position) const;
  int positionOf(double value) const;

  // Installs the accessibility interface (once per process).
  static void installAccessibility();

 private:
  double lower_;
  double upper_;
  InspectorSliderA11y::Unit unit_;
  double bound_ = 0;
  std::function<void(double)> onChange_;
};

}  // namespace tamrin
