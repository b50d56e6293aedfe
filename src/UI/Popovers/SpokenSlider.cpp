/*
 * Makes assistive technology read a slider's supplied text while still adjusting it by its integer
 * position. The slider's constructor registers a factory with Qt, which calls it when an
 * accessible interface is needed; the interface made there forwards to the slider.
 */
#include "UI/Popovers/SpokenSlider.h"

#include <QAccessibleWidget>

namespace tamrin {
namespace {

class SpokenSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SpokenSliderAccessible(SpokenSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: with two base classes, the value interface lies at a different address
    // than the object, and the caller gets only a void pointer.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return slider()->spokenValue();
    return QAccessibleWidget::text(kind);
  }
  QVariant currentValue() const override { return slider()->value(); }
  void setCurrentValue(const QVariant& value) override { slider()->setValue(value.toInt()); }
  QVariant maximumValue() const override { return slider()->maximum(); }
  QVariant minimumValue() const override { return slider()->minimum(); }
  QVariant minimumStepSize() const override { return slider()->singleStep(); }

 private:
  SpokenSlider* slider() const { return static_cast<SpokenSlider*>(widget()); }
};

QAccessibleInterface* spokenSliderFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("tamrin::SpokenSlider") && object && object->isWidgetType())
    return new SpokenSliderAccessible(static_cast<SpokenSlider*>(object));
  // Null leaves other classes to the remaining factories.
  return nullptr;
}

}  // namespace

SpokenSlider::SpokenSlider(std::function<QString()> spokenValue, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), spoken_(std::move(spokenValue)) {
  // The static initialiser runs once, so further sliders don't register the factory again.
  static const bool installed = (QAccessible::installFactory(spokenSliderFactory), true);
  (void)installed;
  setTracking(true);
}

}  // namespace tamrin
