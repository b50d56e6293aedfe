/*
 * Keeps a copy of the stored list in `recent_` and turns it into a column of buttons. `reload()`
 * reads the store and calls `rebuild()`; being shown, a change of the primary clip's space and a
 * choice all end there. `primarySpace_` holds the space last seen, so that other state changes do
 * not rebuild the column. The subscription also works while the section is hidden, so an empty
 * section can reappear after such a change.
 */
#include "UI/Panels/InputLUTRecentsSection.h"

#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {
namespace {

std::optional<InputColorSpace> primaryInputSpace(const ViziState& state) {
  const auto clip = state.selectedClip();
  if (!clip) return std::nullopt;
  return clip->color().inputSpace;
}

}  // namespace

InputLUTRecentsSection::InputLUTRecentsSection(ViziState& state, QWidget* parent)
    : QWidget(parent), state_(state), recent_(LUTRecentStore::load()), primarySpace_(primaryInputSpace(state)) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(2);
  subscription_ = PanelStyle::refreshOnChange(*this, state_, [this] { stateChanged(); });
  rebuild();
}

void InputLUTRecentsSection::reload() {
  recent_ = LUTRecentStore::load();
  rebuild();
}

void InputLUTRecentsSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored; these do not re-read the store.
  if (!event->spontaneous()) reload();
}

void InputLUTRecentsSection::stateChanged() {
  auto space = primaryInputSpace(state_);
  // Having no clip compares as a value of its own, so selecting a first clip or clearing the
  // selection counts as a change.
  if (space == primarySpace_) return;
  primarySpace_ = std::move(space);
  reload();
}

void InputLUTRecentsSection::rebuild() {
  // Deleting a layout item does not delete its widget, so both are deleted here; otherwise the old
  // rows would remain as children of the section.
  while (auto* item = column_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (!recent_.empty()) {
    auto* heading = PanelStyle::plainLabel(
        QString::fromStdString(L10n::tr("Recent input LUTs", {}, "Input LUT MRU heading")), this,
        PanelStyle::Font::caption2, Qt::white);
    chromeForeground(*heading, ChromeTone::supportingText);
    column_->addWidget(heading);
  }
  for (const auto& entry : recent_) {
    auto* row = new QPushButton(QString::fromStdString(entry.name), this);
    row->setFlat(true);
    row->setFont(PanelStyle::font(PanelStyle::Font::caption, *row));
    row->setToolTip(QString::fromStdString(entry.path));
    // A plain button: the label alone, in the inspector's white text, not the style's button text.
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 1px 0; }"));
    PanelStyle::setForeground(*row, Qt::white);
    // The handler keeps its own copy: `entry` refers into `recent_`, which the next `reload()`
    // replaces.
    const LUTEntry chosen = LUTRecentStore::lutEntry(entry);
    connect(row, &QPushButton::clicked, this, [this, chosen] { apply(chosen); });
    column_->addWidget(row);
  }
  // Last: coming on screen reloads the list, which must find it whole.
  setVisible(!recent_.empty());
}

void InputLUTRecentsSection::apply(const LUTEntry& entry) {
  state_.setInspectorInputLUT(entry.url);
  LUTRecentStore::record(entry);
  // The primary clip's new space must not reload a second time.
  primarySpace_ = primaryInputSpace(state_);
  // Must follow `record()`, because the new order is read back from the store.
  reload();
}

}  // namespace tamrin
