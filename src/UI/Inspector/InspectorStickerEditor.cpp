/*
 * Edits one sticker, identified by its ID, through the editor state. A slider or picker change
 * becomes a small function on the sticker, which edit passes to the state before refresh reads the
 * result back. The editor holds only the ID, never a copy of the sticker, so an ID the state no
 * longer knows shows as an empty editor.
 */
#include "UI/Inspector/InspectorStickerEditor.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "UI/Inspector/InspectorOverlayHeader.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorTimingText.h"
#include "UI/Inspector/InspectorTitleEditor.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {

// Describes one slider as data; the member pointer lets the same code read and write whichever
// field the row names.
struct StickerRow {
  std::string_view label;
  std::string_view comment;
  double Sticker::*field;
  double lower, upper;
  InspectorSliderA11y::Unit unit;
};

// The order here is the order on screen and also the index into sliders_. Size starts at 0.03, so
// its slider cannot shrink a sticker to nothing.
constexpr std::array<StickerRow, 5> kRows{{
    {"Pos X", "Sticker position slider", &Sticker::centerX, 0, 1, InspectorSliderA11y::Unit::percent},
    {"Pos Y", "Sticker position slider", &Sticker::centerY, 0, 1, InspectorSliderA11y::Unit::percent},
    {"Size", "Sticker size slider", &Sticker::scale, 0.03, 1, InspectorSliderA11y::Unit::percent},
    {"Rotate", "Sticker rotation slider", &Sticker::rotationDegrees, -180, 180, InspectorSliderA11y::Unit::degrees},
    {"Opacity", "Sticker opacity slider", &Sticker::opacity, 0, 1, InspectorSliderA11y::Unit::percent},
}};

}  // namespace

InspectorStickerEditor::InspectorStickerEditor(ViziState& state, std::function<void()> afterAction, QWidget* parent)
    : QWidget(parent), state_(state), afterAction_(std::move(afterAction)) {
  auto* layout = column(this, 8);
  header_ = new InspectorOverlayHeader(state_, loc("Sticker", "Sticker inspector heading"), afterAction_, this);
  layout->addWidget(header_);
  layout->addWidget(divider(this));
  fileName_ = plainLabel(QString(), this);
  fileName_->setFont(captionFont(true));
  setTextColor(*fileName_, QColor::fromRgbF(1, 1, 1, 0.8f));
  fileName_->setMinimumWidth(0);
  // With the width hint ignored, a long file name cannot widen the panel; refresh shortens the
  // text instead.
  fileName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(fileName_);
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const auto& entry = kRows[i];
    // The member pointer is captured by copy, but the inner function refers to v and field on the
    // stack, so it has to run before edit returns.
    sliders_[i] = new InspectorSlider(loc(entry.label, entry.comment), {entry.lower, entry.upper}, entry.unit,
                                      [this, field = entry.field](double v) { edit([&](Sticker& s) { s.*field = v; }); },
                                      this);
    layout->addWidget(sliders_[i]);
  }
  animation_ = titleAnimationPicker(this);
  animation_->setAccessibleName(loc("Animation", "Sticker animation picker"));
  // Qt emits activated only for a user's choice, so the selection made by refresh is not written
  // back. The index is looked up in offeredTitleAnimations, so the picker must list its entries in
  // that order.
  connect(animation_, &QComboBox::activated, this, [this](int index) {
    const auto animation = offeredTitleAnimations()[static_cast<std::size_t>(index)];
    edit([animation](Sticker& s) { s.animation = animation; });
  });
  layout->addWidget(animation_);
  remove_ = new QPushButton(loc("Remove Sticker", "Sticker inspector action"), this);
  remove_->setFont(captionFont());
  connect(remove_, &QPushButton::clicked, this, [this] {
    if (stickerID_) state_.removeSticker(*stickerID_);
    // Runs after the removal, and even when no sticker is set, so afterAction_ must hold a
    // callable.
    afterAction_();
  });
  layout->addWidget(remove_, 0, Qt::AlignLeft);
}

void InspectorStickerEditor::setStickerID(std::optional<platform::UUID> id) {
  stickerID_ = id;
  refresh();
}

// Refreshes even without an ID, which puts a moved control back to its empty state.
void InspectorStickerEditor::edit(const std::function<void(Sticker&)>& change) {
  if (stickerID_) state_.updateSticker(*stickerID_, change);
  refresh();
}

void InspectorStickerEditor::refresh() {
  const auto sticker = stickerID_ ? state_.sticker(*stickerID_) : std::nullopt;
  header_->setSubtitle(sticker ? qs(timingText(sticker->start.cmTime().seconds(), sticker->duration.cmTime().seconds()))
                               : QString());
  showIf(*fileName_, sticker.has_value());
  if (sticker) {
    const QString name = qs(sticker->fileNameForDisplay());
    // The label can still be very narrow before its first layout, so at least 40 pixels are
    // assumed. Text is shortened for the width at this moment, while the accessible name keeps the
    // full file name.
    const QString shown = fileName_->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(40, fileName_->width()));
    setText(*fileName_, shown);
    if (fileName_->accessibleName() != name) fileName_->setAccessibleName(name);
  }
  // Reads through the same member pointers the sliders write, so a row cannot show one field and
  // change another.
  for (std::size_t i = 0; i < kRows.size(); ++i) sliders_[i]->setValue(sticker ? (*sticker).*(kRows[i].field) : 0);
  showTitleAnimation(*animation_, sticker ? sticker->animation : TitleAnimation::none);
}

}  // namespace tamrin
