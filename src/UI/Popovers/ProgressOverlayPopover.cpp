/*
 * Builds the controls for the progress overlay and ties them to the editor state in both
 * directions. A toggle, the colour dialog or a slider move writes to the state; the state's change
 * announcement then posts refresh(), which reads the values back into the widgets with their
 * signals blocked, so a read never turns into another write. While the overlay is off, an
 * explanation takes the place of the colour and height controls.
 */
#include "UI/Popovers/ProgressOverlayPopover.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

#include "Editor/ViziState.h"
#include "UI/Inspector/InspectorSliderA11y.h"
#include "UI/Popovers/SpokenSlider.h"

namespace tamrin {

ProgressOverlayPopover::ProgressOverlayPopover(ViziState& state, QWidget* parent)
    : PopoverContent(state, 260, 8, "PROGRESS", "Progress overlay popover heading", parent) {
  toggle_ = new QCheckBox(localized("Show Progress Bar", "Progress overlay toggle"), this);
  toggle_->setFont(captionFont(toggle_->font()));
  connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { state_.setProgressOverlayEnabled(on); });
  column().addWidget(toggle_);

  style_ = new QWidget(this);
  auto* styleColumn = new QVBoxLayout(style_);
  styleColumn->setContentsMargins(0, 0, 0, 0);
  styleColumn->setSpacing(8);
  auto* colorRow = new QHBoxLayout;
  colorRow->setSpacing(8);
  colorRow->addWidget(label(localized("Color", "Progress overlay color"), style_));
  well_ = new QPushButton(style_);
  well_->setFixedSize(44, 20);
  well_->setAccessibleName(localized("Color", "Progress overlay color"));
  // The dialog opens without blocking, so its result arrives later through colorSelected, which a
  // cancelled dialog doesn't emit. It deletes itself on close, hence a new one for each click.
  connect(well_, &QPushButton::clicked, this, [this] {
    auto* dialog = new QColorDialog(shownColor(), this);
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& color) { chooseColor(color); });
    dialog->open();
  });
  colorRow->addWidget(well_);
  colorRow->addStretch(1);
  styleColumn->addLayout(colorRow);

  auto* heightRow = new QHBoxLayout;
  heightRow->setSpacing(8);
  auto* heightLabel = label(localized("Height", "Progress overlay height"), style_, true);
  heightLabel->setFixedWidth(52);
  heightRow->addWidget(heightLabel);
  // The spoken percentage is computed from the state's height at the moment it is asked for, not
  // from the slider's position.
  height_ = new SpokenSlider(
      [this] {
        return QString::fromStdString(InspectorSliderA11y::value(currentHeight(), InspectorSliderA11y::Unit::percent));
      },
      style_);
  // Set before valueChanged is connected: a range that excludes the slider's initial 0 moves its
  // value, which would otherwise be written to the state as an edit.
  height_->setRange(static_cast<int>(std::lround(ProgressOverlay::minimumHeight * sliderScale)),
                    static_cast<int>(std::lround(ProgressOverlay::maximumHeight * sliderScale)));
  height_->setAccessibleName(localized("Height", "Progress overlay height"));
  connect(height_, &QSlider::valueChanged, this, [this](int position) {
    state_.setProgressOverlay(
        ViziState::ProgressOverlayField::heightField(static_cast<double>(position) / sliderScale));
  });
  heightRow->addWidget(height_, 1);
  styleColumn->addLayout(heightRow);
  auto* onExplanation = label(localized("Fills left to right over the timeline. When In and Out are both set, the "
                                        "fill covers that range.",
                                        "Progress overlay explanation"),
                              style_, true, true);
  onExplanation->setWordWrap(true);
  styleColumn->addWidget(onExplanation);
  column().addWidget(style_);

  off_ = label(localized("A bar along the bottom of the frame that fills as the playhead advances.",
                         "Progress overlay empty explanation"),
               this, true, true);
  off_->setWordWrap(true);
  column().addWidget(off_);
  // Must come last, since it dereferences the widgets made above.
  refresh();
}

double ProgressOverlayPopover::currentHeight() const {
  const auto style = state_.progressOverlayStyle();
  // Without a stored style the slider rests at unsetHeight: 0.008 * 10000 gives position 80.
  return style ? style->heightFraction() : unsetHeight;
}

QColor ProgressOverlayPopover::shownColor() const {
  const auto style = state_.progressOverlayStyle();
  if (!style) return QColor::fromRgbF(1, 1, 1);
  return QColor::fromRgbF(static_cast<float>(style->color.r), static_cast<float>(style->color.g),
                          static_cast<float>(style->color.b));
}

// Asks relative to this popover, so the answer holds even while the popover itself is hidden.
bool ProgressOverlayPopover::showsStyle() const { return style_->isVisibleTo(this); }

void ProgressOverlayPopover::chooseColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  const bool valid = rgb.isValid();
  // An invalid colour is stored as white, the same colour shownColor() gives when there is no
  // style. Alpha is not carried over.
  const RGBColor stored{valid ? rgb.redF() : 1.0, valid ? rgb.greenF() : 1.0, valid ? rgb.blueF() : 1.0};
  state_.setProgressOverlay(ViziState::ProgressOverlayField::colorField(stored));
}

void ProgressOverlayPopover::refresh() {
  const bool on = state_.hasProgressOverlay();
  {
    // Without the blocker, setChecked would emit toggled and write the value just read back to the
    // state.
    const QSignalBlocker quiet(toggle_);
    toggle_->setChecked(on);
  }
  style_->setVisible(on);
  off_->setVisible(!on);
  well_->setStyleSheet(QStringLiteral("background: %1; border: 1px solid rgba(255,255,255,90); border-radius: 4px;")
                           .arg(shownColor().name(QColor::HexRgb)));
  const QSignalBlocker quiet(height_);
  // A slider being dragged keeps its position, so a refresh arriving mid-drag can't pull the
  // handle from under the pointer. Rounding keeps a height such as 0.008 at 80 when the product
  // falls just short of it.
  if (!height_->isSliderDown()) height_->setValue(static_cast<int>(std::lround(currentHeight() * sliderScale)));
}

}  // namespace tamrin
