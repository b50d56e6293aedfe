#include "UI/Inspector/InspectorSectionControls.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "Localization/NumberSymbols.h"
#include "Localization/StringFormat.h"
#include "Playback/PlaybackController.h"
#include "Platform/Json/SaturatingCast.h"
#include "UI/DesignSystem/Chrome.h"

namespace tamrin {

InspectorObservingSection::InspectorObservingSection(ViziState& state, PlaybackController& playback, QWidget* parent)
    : QWidget(parent), state_(state), playback_(playback) {
  const auto schedule = [this] { scheduleRefresh(); };
  subscriptions_.push_back(state_.objectWillChange.subscribe(schedule));
  subscriptions_.push_back(playback_.objectWillChange.subscribe(schedule));
}

InspectorObservingSection::~InspectorObservingSection() { subscriptions_.clear(); }

void InspectorObservingSection::scheduleRefresh() {
  if (refreshPosted_) return;
  refreshPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!refreshPosted_) return;
        refreshPosted_ = false;
        refresh();
      },
      Qt::QueuedConnection);
}

void InspectorObservingSection::refreshNow() {
  refreshPosted_ = false;
  refresh();
}

namespace InspectorControls {

std::string loc(const char* key, const char* comment) { return L10n::tr(key, {}, comment); }

namespace {
QFont captionFont(const QWidget& widget, bool small, bool bold) {
  QFont font = widget.font();
  font.setPointSizeF(small ? 10 : 11);
  font.setBold(bold);
  return font;
}
}  // namespace

QLabel* heading(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text).toUpper(), parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(captionFont(*label, false, true));
  chromeForeground(*label, ChromeTone::supportingText);
  return label;
}

QLabel* caption(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(captionFont(*label, true, false));
  chromeForeground(*label, ChromeTone::supportingText);
  return label;
}

QPushButton* button(const std::string& text, QWidget* parent, std::function<void()> action) {
  auto* b = new QPushButton(QString::fromStdString(text), parent);
  b->setFont(captionFont(*b, false, false));
  b->setAccessibleName(b->text());
  QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
  return b;
}

QComboBox* menu(const std::vector<std::string>& entries, QWidget* parent, std::function<void(int)> choose) {
  auto* box = new QComboBox(parent);
  for (const auto& entry : entries) box->addItem(QString::fromStdString(entry));
  box->setFont(captionFont(*box, false, false));
  QObject::connect(box, &QComboBox::activated, box, [choose = std::move(choose)](int index) { choose(index); });
  return box;
}

void setMenuIndex(QComboBox& menu, int index) {
  if (menu.currentIndex() == index) return;
  const QSignalBlocker blocker(menu);
  menu.setCurrentIndex(index);
}

void setText(QLabel& label, const std::string& text) {
  const auto q = QString::fromStdString(text);
  if (label.text() != q) label.setText(q);
}

namespace {

constexpr const char* kSpokenValue = "tamrin.spokenValue";

// A slider that speaks its value in a unit; an accessibility step moves it like a key press.
class SpokenSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SpokenSliderAccessible(QSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}
  QSlider* slider() const { return static_cast<QSlider*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return slider()->property(kSpokenValue).toString();
    return QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QVariant currentValue() const override { return slider()->value(); }
  void setCurrentValue(const QVariant& value) override { slider()->setValue(value.toInt()); }
  QVariant maximumValue() const override { return slider()->maximum(); }
  QVariant minimumValue() const override { return slider()->minimum(); }
  QVariant minimumStepSize() const override { return slider()->singleStep(); }
};

QAccessibleInterface* spokenSliderFactory(const QString&, QObject* object) {
  auto* slider = qobject_cast<QSlider*>(object);
  if (slider && slider->property(kSpokenValue).isValid()) return new SpokenSliderAccessible(slider);
  return nullptr;
}

}  // namespace

void setSpokenValue(QSlider& slider, const std::string& spoken) {
  static const bool installed = (QAccessible::installFactory(spokenSliderFactory), true);
  (void)installed;
  const auto text = QString::fromStdString(spoken);
  if (slider.property(kSpokenValue).toString() == text && slider.property(kSpokenValue).isValid()) return;
  slider.setProperty(kSpokenValue, text);
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(&slider, slider.value());
    QAccessible::updateAccessibility(&event);
  }
}

void setChecked(QAbstractButton& button, bool on) {
  if (button.isChecked() == on) return;
  const QSignalBlocker blocker(button);
  button.setChecked(on);
}

}  // namespace InspectorControls

InspectorSliderRow::InspectorSliderRow(const std::string& label, double minimum, double maximum, Unit unit,
                                       QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), unit_(unit) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);
  auto* line = new QHBoxLayout;
  line->setSpacing(4);
  auto* title = title_ = new QLabel(QString::fromStdString(label), this);
  title->setTextFormat(Qt::PlainText);
  QFont font = title->font();
  font.setPointSizeF(11);
  title->setFont(font);
  valueText_ = new QLabel(this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(10);
  valueText_->setFont(mono);
  chromeForeground(*valueText_, ChromeTone::supportingText);
  line->addWidget(title);
  line->addStretch(1);
  line->addWidget(valueText_);
  column->addLayout(line);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, kSteps);
  slider_->setAccessibleName(QString::fromStdString(label));
  column->addWidget(slider_);
  setValue(minimum);

  QObject::connect(slider_, &QSlider::sliderPressed, this, [this] {
    if (onEditing) onEditing(true);
  });
  QObject::connect(slider_, &QSlider::sliderReleased, this, [this] {
    if (onEditing) onEditing(false);
  });
  QObject::connect(slider_, &QSlider::valueChanged, this, [this](int position) {
    value_ = toValue(position);
    showValue();
    const bool stepped = !slider_->isSliderDown();
    if (stepped && onEditing) onEditing(true);
    if (onChange) onChange(value_);
    if (stepped && onEditing) onEditing(false);
  });
}

double InspectorSliderRow::toValue(int position) const {
  if (position <= 0) return minimum_;
  if (position >= kSteps) return maximum_;
  return minimum_ + (maximum_ - minimum_) * position / kSteps;
}

int InspectorSliderRow::toPosition(double value) const {
  const double span = maximum_ - minimum_;
  if (!(span > 0) || !std::isfinite(value)) return 0;
  const double share = std::clamp((value - minimum_) / span, 0.0, 1.0);
  return platform::saturatingInt32(std::round(share * kSteps));
}

void InspectorSliderRow::setValue(double value) {
  value_ = value;
  const int position = toPosition(value);
  if (slider_->value() != position) {
    const QSignalBlocker blocker(slider_);
    slider_->setValue(position);
  }
  showValue();
}

void InspectorSliderRow::setRange(double minimum, double maximum) {
  if (minimum == minimum_ && maximum == maximum_) return;
  minimum_ = minimum;
  maximum_ = maximum;
  setValue(value_);
}

void InspectorSliderRow::setTitleLineVisible(bool visible) {
  title_->setVisible(visible);
  valueText_->setVisible(visible);
}

std::string InspectorSliderRow::valueText(double value, Unit) {
  return formatString("%.2f", {FormatArg(value)}, NumberSymbols());
}

void InspectorSliderRow::showValue() {
  const auto text = QString::fromStdString(valueText(value_, unit_));
  if (valueText_->text() != text) valueText_->setText(text);
  InspectorControls::setSpokenValue(*slider_, InspectorSliderA11y::value(value_, unit_));
}

}  // namespace tamrin
