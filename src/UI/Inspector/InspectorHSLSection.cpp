/*
 * Shows one band of an HSL map at a time: the swatches pick the band, and three sliders edit its
 * values. A slider passes its field, the selected band and the new value to the host's setter, and
 * the host hands the resulting map back through refresh(). The section keeps the last map it was
 * given, so it can switch bands without asking the host.
 */
#include "UI/Inspector/InspectorHSLSection.h"

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "Localization/L10n.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {

// Degrees on the colour wheel, indexed by the numeric value of the band, so the order must follow
// that of the enum.
constexpr std::array<double, 8> kSwatchHues{0, 30, 60, 120, 180, 240, 270, 300};

// A 16-point colour dot; the selected band carries a white ring and the checked state.
class BandSwatch : public QAbstractButton {
 public:
  BandSwatch(double hue, QWidget* parent) : QAbstractButton(parent), hue_(hue) {
    setCheckable(true);
    setFixedSize(18, 18);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(1, 1, 16, 16);
    painter.setPen(Qt::NoPen);
    // Qt takes the hue as a fraction of a turn: 270 degrees becomes 0.75.
    painter.setBrush(QColor::fromHsvF(static_cast<float>(hue_ / 360), 0.85f, 0.95f));
    painter.drawEllipse(dot);
    painter.setBrush(Qt::NoBrush);
    if (isChecked()) {
      // The inset keeps the ring within the dot: the path starts at 2, and half of the 2-wide pen
      // reaches back to 1, where the dot begins.
      painter.setPen(QPen(Qt::white, 2));
      painter.drawEllipse(dot.adjusted(1, 1, -1, -1));
    }
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.35f), 0.5));
    painter.drawEllipse(dot);
  }

 private:
  double hue_;
};

struct HSLRow {
  std::string_view label;
  std::string_view comment;
  InspectorHSLSection::Field field;
};
constexpr std::array<HSLRow, 3> kRows{{{"Hue", "HSL adjustment", &HSLBand::hue},
                                       {"Saturation", "Color grade slider", &HSLBand::saturation},
                                       {"Luminance", "HSL adjustment", &HSLBand::luminance}}};

}  // namespace

InspectorHSLSection::InspectorHSLSection(Setter set, QWidget* parent) : QWidget(parent), set_(std::move(set)) {
  auto* layout = column(this, 6);
  // The callback uses content_, which is created further down, so it must not run before the
  // constructor gets there.
  disclosure_ = disclosureButton(false, this, [this](bool on) {
    expanded_ = on;
    showIf(*content_, on);
  });
  disclosure_->setText(loc("Color Mixer", "HSL color mixer heading").toUpper());
  disclosure_->setAccessibleName(loc("Color Mixer", "HSL color mixer heading"));
  layout->addWidget(disclosure_);

  content_ = new QWidget(this);
  auto* content = column(content_, 6);
  auto* swatches = row(5);
  for (const auto band : HSLAdjustments::allBands) {
    const auto index = static_cast<std::size_t>(band);
    auto* swatch = new BandSwatch(kSwatchHues[index], content_);
    const QString name = qs(HSLAdjustments::localizedLabel(band));
    swatch->setToolTip(name);
    swatch->setAccessibleName(name);
    // A click toggles a checkable button by itself, so a click on the selected swatch would
    // uncheck it. select() goes through refresh(), which checks it again.
    connect(swatch, &QAbstractButton::clicked, this, [this, band] { select(band); });
    swatches_[index] = swatch;
    swatches->addWidget(swatch);
  }
  swatches->addStretch();
  content->addLayout(swatches);
  editing_ = supportingNote(QString(), content_);
  content->addWidget(editing_);
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    sliders_[i] = new InspectorSlider(loc(kRows[i].label, kRows[i].comment), {-1, 1}, InspectorSliderA11y::Unit::decimal,
                                      [this, i](double v) { set_(kRows[i].field, selected_, v); }, content_);
    content->addWidget(sliders_[i]);
  }
  layout->addWidget(content_);
  content_->setVisible(false);
  // Gives the editing line and the swatches their first state before the host has passed a map.
  refresh(HSLAdjustments{});
}

// Redraws from the stored map and calls no setter, so changing the band is not an edit.
void InspectorHSLSection::select(HSLAdjustments::Band band) {
  selected_ = band;
  refresh(hsl_);
}

void InspectorHSLSection::refresh(const HSLAdjustments& hsl) {
  hsl_ = hsl;
  for (const auto band : HSLAdjustments::allBands) setChecked(swatch(band), band == selected_);
  setText(*editing_, qs(L10n::trf("Editing: %@", std::nullopt, {HSLAdjustments::localizedLabel(selected_)},
                                  "Currently selected HSL color band")));
  const HSLBand values = hsl[selected_];
  for (std::size_t i = 0; i < kRows.size(); ++i) sliders_[i]->setValue(values.*(kRows[i].field));
}

}  // namespace tamrin
