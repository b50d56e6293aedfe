/*
 * Keeps an exact double beside the integer position of a QSlider and speaks the double, not the
 * position. A user's move turns the position into a value and reports it; a value set by code
 * turns into a position and stays silent. Both paths meet in bound_, which the accessibility
 * object reads. The constructor installs that object's factory.
 */
#include "UI/Inspector/InspectorSpokenSlider.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>
#include <cmath>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

namespace {

// A slider whose value is spoken in its unit; increment and decrement are the slider's own.
class SpokenSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SpokenSliderAccessible(InspectorSpokenSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QString::fromStdString(slider()->spokenValue());
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return slider()->boundValue(); }
  // Goes through setValue with signals on, so a change made by assistive technology is clamped to
  // the ends and reported like a drag.
  void setCurrentValue(const QVariant& value) override { slider()->setValue(slider()->positionOf(value.toDouble())); }
  QVariant maximumValue() const override { return slider()->upper(); }
  QVariant minimumValue() const override { return slider()->lower(); }
  QVariant minimumStepSize() const override {
    return (slider()->upper() - slider()->lower()) / InspectorSpokenSlider::kSteps;
  }

 private:
  InspectorSpokenSlider* slider() const { return static_cast<InspectorSpokenSlider*>(widget()); }
};

// Returns null for other widgets, plain QSlider included, so Qt can go on to its other factories.
QAccessibleInterface* spokenSliderFactory(const QString& className, QObject* object) {
  // The class has no meta-object of its own, so the lookup asks for it under its base's name.
  if ((className == QLatin1String("tamrin::InspectorSpokenSlider") || className == QLatin1String("QSlider")) &&
      object && object->isWidgetType())
    if (auto* slider = dynamic_cast<InspectorSpokenSlider*>(object)) return new SpokenSliderAccessible(slider);
  return nullptr;
}

}  // namespace

void InspectorSpokenSlider::installAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(spokenSliderFactory);
    return true;
  }();
  (void)installed;
}

InspectorSpokenSlider::InspectorSpokenSlider(double lower, double upper, InspectorSliderA11y::Unit unit, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), lower_(lower), upper_(upper), unit_(unit), bound_(lower) {
  installAccessibility();
  setRange(0, kSteps);
  setSingleStep(kSteps / 100);
  setPageStep(kSteps / 10);
  connect(this, &QSlider::valueChanged, this, [this](int position) {
    bound_ = valueAt(position);
    if (onChange_) onChange_(bound_);
  });
}

double InspectorSpokenSlider::valueAt(int position) const {
  if (position <= 0) return lower_;
  if (position >= kSteps) return upper_;
  return lower_ + (upper_ - lower_) * position / kSteps;
}

int InspectorSpokenSlider::positionOf(double value) const {
  // A NaN would pass through the clamp and an empty range would divide by zero, so both yield
  // position 0.
  if (!std::isfinite(value) || upper_ <= lower_) return 0;
  const double share = std::clamp((value - lower_) / (upper_ - lower_), 0.0, 1.0);
  return platform::saturatingInt32(std::round(share * kSteps));
}

void InspectorSpokenSlider::setBounds(double lower, double upper) {
  if (lower == lower_ && upper == upper_) return;
  lower_ = lower;
  upper_ = upper;
  setBoundValue(bound_);
}

void InspectorSpokenSlider::setBoundValue(double value) {
  // Stored before the early return: 0.50001 over 0 to 1 keeps position 5000, yet must be spoken
  // exactly.
  bound_ = value;
  const int position = positionOf(value);
  if (position == this->value()) return;
  // Without the blocker, valueChanged would overwrite bound_ with the stepped value and call
  // onChange_.
  const QSignalBlocker block(this);
  setValue(position);
}

}  // namespace tamrin
