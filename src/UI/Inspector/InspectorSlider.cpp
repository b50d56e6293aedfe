/*
 * Joins a title, a value text and a slider, and reports the user's changes to the host. Values
 * from the host enter through setValue(), while the user's come back through changed(), which
 * updates the text before calling onChange. Press and release reach the optional editing callback
 * around them.
 */
#include "UI/Inspector/InspectorSlider.h"

#include <QLabel>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

InspectorSlider::InspectorSlider(const QString& label, std::pair<double, double> range, Unit unit,
                                 std::function<void(double)> onChange, QWidget* parent)
    : QWidget(parent), label_(label), onChange_(std::move(onChange)) {
  auto* layout = column(this, 1);
  auto* top = row(4);
  title_ = plainLabel(label, this);
  title_->setFont(captionFont());
  setTextColor(*title_, QColor::fromRgbF(1, 1, 1, 0.7f));
  top->addWidget(title_);
  top->addStretch();
  valueLabel_ = plainLabel(QString(), this);
  valueLabel_->setFont(caption2Font(true));
  chromeForeground(*valueLabel_, ChromeTone::supportingText);
  top->addWidget(valueLabel_);
  layout->addLayout(top);
  slider_ = new InspectorSpokenSlider(range.first, range.second, unit, this);
  slider_->setAccessibleName(label);
  connect(slider_, &QSlider::sliderPressed, this, [this] { editing(true); });
  connect(slider_, &QSlider::sliderReleased, this, [this] { editing(false); });
  slider_->setOnChange([this](double v) { changed(v); });
  layout->addWidget(slider_);
  // Gives the value text its first content; until the host sets a value, the row shows the lower
  // end.
  setValue(range.first);
}

// Formats what the slider holds, so setValue() has to set the slider before the text. A value of
// 0.5 reads "0.50".
QString InspectorSlider::valueText() const { return qs(fmt::format("{:.2f}", slider_->boundValue())); }

void InspectorSlider::setValue(double value) {
  slider_->setBoundValue(value);
  setText(*valueLabel_, valueText());
}

void InspectorSlider::setTitleLineVisible(bool visible) {
  title_->setVisible(visible);
  valueLabel_->setVisible(visible);
}

void InspectorSlider::changed(double value) {
  setText(*valueLabel_, valueText());
  // A drag is bracketed by the press and the release; a step comes alone, so it brings its own.
  const bool stepped = !slider_->isSliderDown();
  // `stepped` is fixed before the callbacks run, so the opening and closing calls stay paired
  // whatever onChange_ does to the slider.
  if (stepped) editing(true);
  if (onChange_) onChange_(value);
  if (stepped) editing(false);
}

void InspectorSlider::editing(bool on) const {
  if (onEditing_) onEditing_(on);
}

}  // namespace tamrin
