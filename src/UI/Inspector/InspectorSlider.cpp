#include "UI/Inspector/InspectorSlider.h"

#include <QLabel>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

InspectorSlider::InspectorSlider(const QString& label, std::pair<double, double> range, InspectorSliderA11y::Unit unit,
                                 std::function<void(double)> onChange, QWidget* parent)
    : QWidget(parent), label_(label) {
  auto* layout = column(this, 1);
  auto* top = row(4);
  auto* title = plainLabel(label, this);
  title->setFont(captionFont());
  title->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179);"));
  top->addWidget(title);
  top->addStretch();
  valueLabel_ = plainLabel(QString(), this);
  valueLabel_->setFont(caption2Font(true));
  chromeForeground(*valueLabel_, ChromeTone::supportingText);
  top->addWidget(valueLabel_);
  layout->addLayout(top);
  slider_ = new InspectorSpokenSlider(range.first, range.second, unit, this);
  slider_->setAccessibleName(label);
  slider_->setOnChange([this, change = std::move(onChange)](double v) {
    setText(*valueLabel_, valueText());
    change(v);
  });
  layout->addWidget(slider_);
  setValue(range.first);
}

QString InspectorSlider::valueText() const { return qs(fmt::format("{:.2f}", slider_->boundValue())); }

void InspectorSlider::setValue(double value) {
  slider_->setBoundValue(value);
  setText(*valueLabel_, valueText());
}

}  // namespace tamrin
