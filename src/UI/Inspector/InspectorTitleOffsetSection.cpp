/*
 * Shows a title's offset as two percent sliders and writes their moves back as fractions. Both
 * sliders share one write path that differs only in the setter it is handed, and each write or
 * reset ends in refresh, which reads the stored offset back. A value the title clamped therefore
 * shows as stored.
 */
#include "UI/Inspector/InspectorTitleOffsetSection.h"

#include <QPushButton>

#include "Localization/L10n.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {
// Formatted, so the doubled percent sign of the key and its translation prints as one.
QString offsetLabel(std::string_view key) {
  return QString::fromStdString(L10n::trf(key, std::nullopt, {}, "Title offset slider"));
}
}  // namespace

TitleOffsetSection::TitleOffsetSection(ViziState& state, QWidget* parent) : QWidget(parent), state_(state) {
  auto* layout = column(this, 8);
  const auto unit = InspectorSliderA11y::Unit::decimal;
  x_ = new InspectorSlider(offsetLabel("Offset X (%%)"), {-100, 100}, unit,
                           [this](double v) { write(&Title::setOffsetX, v); }, this);
  y_ = new InspectorSlider(offsetLabel("Offset Y (%%)"), {-100, 100}, unit,
                           [this](double v) { write(&Title::setOffsetY, v); }, this);
  reset_ = new QPushButton(loc("Reset", "Title offset reset"), this);
  reset_->setFont(captionFont());
  connect(reset_, &QPushButton::clicked, this, [this] {
    if (!titleID_) return;
    // Both axes are cleared in one update, so no state with only one of them reset is written.
    state_.updateTitle(*titleID_, [](Title& title) {
      title.setOffsetX(0);
      title.setOffsetY(0);
    });
    refresh();
  });
  layout->addWidget(x_);
  layout->addWidget(y_);
  layout->addWidget(reset_, 0, Qt::AlignLeft);
}

void TitleOffsetSection::setTitleID(std::optional<platform::UUID> id) {
  titleID_ = id;
  refresh();
}

void TitleOffsetSection::write(Setter setter, double percent) {
  // The sliders work in percent and the title in fractions: 25 is stored as 0.25, and refresh
  // multiplies it back to 25.
  if (titleID_) state_.updateTitle(*titleID_, [&](Title& title) { (title.*setter)(percent / 100); });
  refresh();
}

void TitleOffsetSection::refresh() {
  const auto title = titleID_ ? state_.title(*titleID_) : std::nullopt;
  x_->setValue(title ? title->offsetX() * 100 : 0);
  y_->setValue(title ? title->offsetY() * 100 : 0);
  showIf(*reset_, title && title->hasOffset());
}

}  // namespace tamrin
