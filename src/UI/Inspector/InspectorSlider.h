#pragma once

#include <QWidget>

#include <functional>
#include <utility>

#include "UI/Inspector/InspectorSpokenSlider.h"

class QLabel;

namespace tamrin {

// The inspector's one labelled slider row: the title with the value ("%.2f", whatever the unit
// or locale) to its right, the slider underneath speaking the value in its unit. It holds the
// caller's value only to show it: `setValue` is the refresh, `onChange` the write. A slider that
// commits on release also hears the drag through `setOnEditing`; a slider drawn without the row
// hides the title line.
class InspectorSlider : public QWidget {
 public:
  using Unit = InspectorSliderA11y::Unit;

  InspectorSlider(const QString& label, std::pair<double, double> range, Unit unit,
                  std::function<void(double)> onChange, QWidget* parent = nullptr);

  // Sets the knob and the value text without reporting anything.
  void setValue(double value);
  double value() const { return slider_->boundValue(); }
  // New ends; the knob follows the value it shows.
  void setRange(double minimum, double maximum) { slider_->setBounds(minimum, maximum); }
  double minimum() const { return slider_->lower(); }
  double maximum() const { return slider_->upper(); }
  // True at a press, false at the release; a keyboard or accessibility step counts as press,
  // change, release.
  void setOnEditing(std::function<void(bool)> onEditing) { onEditing_ = std::move(onEditing); }
  // A bare slider: no title and no value text above it.
  void setTitleLineVisible(bool visible);
  const QString& label() const { return label_; }
  QString valueText() const;
  InspectorSpokenSlider& slider() const { return *slider_; }

 private:
  void changed(double value);
  void editing(bool on) const;

  QString label_;
  QLabel* title_ = nullptr;
  QLabel* valueLabel_ = nullptr;
  InspectorSpokenSlider* slider_ = nullptr;
  std::function<void(double)> onChange_;
  std::function<void(bool)> onEditing_;
};

}  // namespace tamrin
