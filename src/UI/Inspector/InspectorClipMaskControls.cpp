/*
 * Builds six sliders and a checkbox that edit a mask owned elsewhere. A static table gives each
 * slider its label, range, unit and a pair of read and write functions. An edit goes through
 * write, which fetches a fresh copy of the mask, changes it, hands the whole mask back and
 * refreshes. Since refresh reads the binding again, the controls show what the host kept, not what
 * was asked for.
 */
#include "UI/Inspector/InspectorClipMaskControls.h"

#include <QCheckBox>

#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {

using Unit = InspectorSliderA11y::Unit;
// Stands in when a mask has no radius of its own, so the hidden Size sliders still have a value to
// hold.
constexpr double kLinearRadius = 0.35;

// Describes one slider. read and write must reach the same field, or the slider would jump away
// from the user's value in the refresh after an edit.
struct MaskRow {
  std::string_view label;
  double lower, upper;
  Unit unit;
  std::function<double(const ClipMask&)> read;
  std::function<void(ClipMask&, double)> write;
};

// A field both kinds share.
MaskRow shared(std::string_view label, double lower, double upper, Unit unit, double ClipMask::*field) {
  return {label, lower, upper, unit, [field](const ClipMask& m) { return m.*field; },
          [field](ClipMask& m, double v) { m.*field = v; }};
}

// A radius: a linear mask reads the radial default and is written back unchanged.
MaskRow radius(std::string_view label, std::optional<double> (ClipMask::*get)() const,
               void (ClipMask::*set)(std::optional<double>)) {
  return {label, 0.01, 1, Unit::percent, [get](const ClipMask& m) { return (m.*get)().value_or(kLinearRadius); },
          [set](ClipMask& m, double v) {
            if (m.kind() == ClipMask::Kind::radial) (m.*set)(v);
          }};
}

// Built once, on first use. The order matters: the position here is also the position in rows_,
// and refresh finds the two Size rows by index.
const std::array<MaskRow, 6>& maskRows() {
  static const std::array<MaskRow, 6> rows{
      shared("Pos X", 0, 1, Unit::percent, &ClipMask::centerX),
      shared("Pos Y", 0, 1, Unit::percent, &ClipMask::centerY),
      radius("Size X", &ClipMask::radialRadiusX, &ClipMask::setRadialRadiusX),
      radius("Size Y", &ClipMask::radialRadiusY, &ClipMask::setRadialRadiusY),
      shared("Angle", -180, 180, Unit::degrees, &ClipMask::angleDegrees),
      shared("Softness", 0, 1, Unit::percent, &ClipMask::softness),
  };
  return rows;
}

}  // namespace

InspectorClipMaskControls::InspectorClipMaskControls(Binding mask, QWidget* parent)
    : QWidget(parent), mask_(std::move(mask)) {
  auto* layout = column(this, 6);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const auto& entry = maskRows()[i];
    // The callback keeps the index by value and looks the row up again when it runs; the table is
    // static, so it is still there.
    rows_[i] = new InspectorSlider(loc(entry.label, "Local grade mask slider"), {entry.lower, entry.upper}, entry.unit,
                                   [this, i](double v) { write([&](ClipMask& m) { maskRows()[i].write(m, v); }); }, this);
    layout->addWidget(rows_[i]);
  }
  invert_ = new QCheckBox(loc("Invert", "Local grade mask invert"), this);
  invert_->setFont(captionFont());
  connect(invert_, &QCheckBox::toggled, this, [this](bool on) { write([on](ClipMask& m) { m.isInverted = on; }); });
  layout->addWidget(invert_);
  // Has to come last, because refresh uses every slider and the checkbox.
  refresh();
}

void InspectorClipMaskControls::write(const std::function<void(ClipMask&)>& edit) {
  ClipMask mask = mask_.get();
  edit(mask);
  mask_.set(mask);
  refresh();
}

void InspectorClipMaskControls::refresh() {
  const ClipMask mask = mask_.get();
  const bool radial = mask.kind() == ClipMask::Kind::radial;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i]->setValue(maskRows()[i].read(mask));
    // Rows 2 and 3 are Size X and Size Y, which only a radial mask has.
    if (i == 2 || i == 3) showIf(*rows_[i], radial);
  }
  setChecked(*invert_, mask.isInverted);
}

QStringList InspectorClipMaskControls::shownRows() const {
  QStringList shown;
  for (auto* r : rows_)
    if (!r->isHidden()) shown << r->label();
  shown << invert_->text();
  return shown;
}

}  // namespace tamrin
