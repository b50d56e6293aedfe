#pragma once

#include <QWidget>

#include <functional>
#include <utility>

#include "UI/Inspector/InspectorSpokenSlider.h"

class QLabel;

namespace tamrin {

// The inspector's labelled slider row: the title with the value ("%.2f", whatever the unit or
// locale) to its right, the slider underneath speaking the value in its unit. It holds the
// caller's value only to show it: `setValue` is the refresh, `onChange` the write.
class InspectorSlider : public QWidget {
 public:
  InspectorSlider(const QString& label, std::pair<double, double> range, InspectorSliderA11y::Unit unit,
                  std::function<void(double)> onChange, QWidget* parent = nullptr);

  void setValue(double value);
  double value() const { return slider_->boundValue(); }
  const QString& label() const { return label_; }
  QString valueText() const;
  InspectorSpokenSlider& slider() const { return *slider_; }

 private:
  QString label_;
  QLabel* valueLabel_ = nullptr;
  InspectorSpokenSlider* slider_ = nullptr;
};

}  // namespace tamrin
