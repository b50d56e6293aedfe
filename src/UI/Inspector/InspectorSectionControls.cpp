#include "UI/Inspector/InspectorSectionControls.h"

#include <QAbstractButton>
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
#include "UI/Inspector/InspectorLayoutBatch.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

InspectorObservingSection::InspectorObservingSection(ViziState& state, PlaybackController& playback, QWidget* parent)
    : QWidget(parent), state_(state), playback_(playback) {
  const auto schedule = [this] { scheduleRefresh(); };
  subscriptions_.push_back(state_.objectWillChange.subscribe(schedule));
  subscriptions_.push_back(playback_.objectWillChange.subscribe(schedule));
}

PanelSelectionSnapshot PanelSelectionSnapshot::of(const ViziState& state, const PanelSelectionSnapshot* last) {
  const auto revision = state.currentSelectionRevision();
  if (last && last->revision == revision) return *last;
  return {revision, std::make_shared<const std::set<platform::UUID>>(state.selectedClipIDs())};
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
        const InspectorLayoutBatch batch(*this);
        refresh();
      },
      Qt::QueuedConnection);
}

void InspectorObservingSection::refreshNow() {
  refreshPosted_ = false;
  const InspectorLayoutBatch batch(*this);
  refresh();
}

namespace InspectorControls {

std::string loc(const char* key, const char* comment) { return L10n::tr(key, {}, comment); }

QLabel* heading(const std::string& text, QWidget* parent) {
  return InspectorWidgets::sectionTitle(QString::fromStdString(text), parent);
}

QLabel* caption(const std::string& text, QWidget* parent) {
  return InspectorWidgets::supportingNote(QString::fromStdString(text), parent);
}

QPushButton* button(const std::string& text, QWidget* parent, std::function<void()> action) {
  auto* b = new QPushButton(QString::fromStdString(text), parent);
  b->setFont(InspectorWidgets::captionFont());
  b->setAccessibleName(b->text());
  QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
  return b;
}

QComboBox* menu(const std::vector<std::string>& entries, QWidget* parent, std::function<void(int)> choose) {
  auto* box = new QComboBox(parent);
  for (const auto& entry : entries) box->addItem(QString::fromStdString(entry));
  box->setFont(InspectorWidgets::captionFont());
  QObject::connect(box, &QComboBox::activated, box, [choose = std::move(choose)](int index) { choose(index); });
  return box;
}

void setMenuIndex(QComboBox& menu, int index) { InspectorWidgets::setCurrentIndex(menu, index); }

void setText(QLabel& label, const std::string& text) { InspectorWidgets::setText(label, QString::fromStdString(text)); }

void setChecked(QAbstractButton& button, bool on) { InspectorWidgets::setChecked(button, on); }

}  // namespace InspectorControls

InspectorSliderRow::InspectorSliderRow(const std::string& label, double minimum, double maximum, Unit unit,
                                       QWidget* parent)
    : QWidget(parent), unit_(unit) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);
  auto* line = new QHBoxLayout;
  line->setSpacing(4);
  title_ = new QLabel(QString::fromStdString(label), this);
  title_->setTextFormat(Qt::PlainText);
  QFont font = title_->font();
  font.setPointSizeF(11);
  title_->setFont(font);
  valueText_ = new QLabel(this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(10);
  valueText_->setFont(mono);
  chromeForeground(*valueText_, ChromeTone::supportingText);
  line->addWidget(title_);
  line->addStretch(1);
  line->addWidget(valueText_);
  column->addLayout(line);
  slider_ = new InspectorSpokenSlider(minimum, maximum, unit, this);
  slider_->setAccessibleName(QString::fromStdString(label));
  column->addWidget(slider_);
  showValue();

  QObject::connect(slider_, &QSlider::sliderPressed, this, [this] {
    if (onEditing) onEditing(true);
  });
  QObject::connect(slider_, &QSlider::sliderReleased, this, [this] {
    if (onEditing) onEditing(false);
  });
  slider_->setOnChange([this](double value) {
    showValue();
    const bool stepped = !slider_->isSliderDown();
    if (stepped && onEditing) onEditing(true);
    if (onChange) onChange(value);
    if (stepped && onEditing) onEditing(false);
  });
}

void InspectorSliderRow::setValue(double value) {
  slider_->setBoundValue(value);
  showValue();
}

void InspectorSliderRow::setRange(double minimum, double maximum) { slider_->setBounds(minimum, maximum); }

void InspectorSliderRow::setTitleLineVisible(bool visible) {
  title_->setVisible(visible);
  valueText_->setVisible(visible);
}

std::string InspectorSliderRow::valueText(double value, Unit) {
  return formatString("%.2f", {FormatArg(value)}, NumberSymbols());
}

void InspectorSliderRow::showValue() {
  const auto text = QString::fromStdString(valueText(slider_->boundValue(), unit_));
  if (valueText_->text() != text) valueText_->setText(text);
}

}  // namespace tamrin
