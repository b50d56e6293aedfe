/*
 * Turns announcements of the state and the player into queued refreshes, and wraps the shared
 * widget helpers for callers that use std::string. Each announcement sets a flag and queues a
 * call, and further ones are absorbed until that call runs. Both ways of refreshing hold the
 * layouts in a batch while the subclass sets its controls.
 */
#include "UI/Inspector/InspectorSectionControls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "Playback/PlaybackController.h"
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
  // With an unchanged revision the copy shares the set pointer, so comparing the two snapshots
  // ends at the pointer test. A new revision copies the ids into a new set.
  if (last && last->revision == revision) return *last;
  return {revision, std::make_shared<const std::set<platform::UUID>>(state.selectedClipIDs())};
}

// Ends the subscriptions before the members and the QWidget base are destroyed.
InspectorObservingSection::~InspectorObservingSection() { subscriptions_.clear(); }

void InspectorObservingSection::scheduleRefresh() {
  if (refreshPosted_) return;
  refreshPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // refreshNow() may have done the work while this call was waiting; the cleared flag then
        // makes it a no-op.
        if (!refreshPosted_) return;
        // Cleared before the refresh, so an announcement that arrives during it can queue another.
        refreshPosted_ = false;
        const InspectorLayoutBatch batch(*this);
        refresh();
      },
      Qt::QueuedConnection);
}

// Refreshes even when nothing is pending.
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

// The accessible name is taken from the text once, so a caller that changes the text later has to
// set the name too. `action` must be callable.
QPushButton* button(const std::string& text, QWidget* parent, std::function<void()> action) {
  auto* b = new QPushButton(QString::fromStdString(text), parent);
  b->setFont(InspectorWidgets::captionFont());
  b->setAccessibleName(b->text());
  QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
  return b;
}

// `activated` reports a choice by the user, even of the row already shown, and stays silent when
// code sets the index. setMenuIndex() therefore doesn't call `choose`.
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

}  // namespace tamrin
