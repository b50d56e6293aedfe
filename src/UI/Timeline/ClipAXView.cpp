/*
 * Implements the screen-reader elements for things the timeline paints instead of building as
 * widgets. The shared base finds window, parent and screen position through a guarded pointer to
 * the owning widget and answers null or empty once that widget is gone. The subclasses answer Qt's
 * queries from stored texts or callbacks and match incoming action names to the callback to run. A
 * clip element can also be updated in place or emptied, and it posts events so that assistive
 * technology reads it again.
 */
#include "UI/Timeline/ClipAXView.h"

#include <QAccessible>
#include <QWindow>

#include "Localization/L10n.h"

namespace tamrin {

QWindow* TimelineAXLeaf::window() const {
  if (owner_.isNull()) return nullptr;
  // The native window belongs to the top-level widget, and its handle is null until that window
  // has been created.
  const QWidget* top = owner_->window();
  return top ? top->windowHandle() : nullptr;
}

QAccessibleInterface* TimelineAXLeaf::parent() const {
  return owner_.isNull() ? nullptr : QAccessible::queryAccessibleInterface(owner_.data());
}

QRect TimelineAXLeaf::rect() const {
  if (owner_.isNull()) return {};
  // Only the corner is mapped to screen coordinates; the size carries over unchanged.
  return QRect(owner_->mapToGlobal(frame_.topLeft()), frame_.size());
}

void* TimelineAXLeaf::interface_cast(QAccessible::InterfaceType type) {
  // The cast must come before the conversion to void*: the action interface is a second base
  // class, and its address differs from that of the element.
  if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
  return nullptr;
}

ClipAXView::ClipAXView(QWidget* owner, ClipAXConfig config) : TimelineAXLeaf(owner), config_(std::move(config)) {
  // Titles are stored in the order of allClipActions; doAction() relies on equal positions in both
  // lists.
  for (const auto action : TimelineA11y::allClipActions) {
    customActions_.push_back(QString::fromStdString(TimelineA11y::clipActionTitle(action)));
  }
}

void ClipAXView::apply(ClipAXConfig config) {
  const auto previous = std::move(config_);
  // The new config is in place before any event goes out, so a client that reads back while
  // handling one gets the new texts.
  config_ = std::move(config);
  if (!previous || previous->label != config_->label) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  // A changed selection also goes out as a value change, even when the value text is the same.
  // After invalidate() there is no previous config, so both events are posted.
  if (!previous || previous->value != config_->value || previous->isSelected != config_->isSelected) {
    QAccessibleValueChangeEvent event(this, QString::fromStdString(config_->value));
    QAccessible::updateAccessibility(&event);
  }
}

void ClipAXView::invalidate() {
  // Already emptied: a repeated call posts no further events.
  if (!config_ && customActions_.isEmpty()) return;
  config_.reset();
  customActions_.clear();
  QAccessibleEvent named(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
  QAccessibleValueChangeEvent valued(this, QString());
  QAccessible::updateAccessibility(&valued);
}

// Returns true whenever the element still has a config, even if the callback for this action is
// empty and nothing ran.
bool ClipAXView::perform(TimelineA11y::ClipAction action) {
  if (!config_) return false;
  // A copy: the action may rebuild the timeline's elements, this one included.
  const ClipAXConfig config = *config_;
  config.perform(action);
  return true;
}

bool ClipAXView::accessibilityPerformPress() {
  if (!config_ || !config_->activate) return false;
  // Copied for the same reason as in perform(): the callback may replace or destroy this element
  // while it runs.
  const auto activate = config_->activate;
  activate();
  return true;
}

QString ClipAXView::text(QAccessible::Text kind) const {
  if (!config_) return {};
  if (kind == QAccessible::Name) return QString::fromStdString(config_->label);
  if (kind == QAccessible::Value) return QString::fromStdString(config_->value);
  return {};
}

QAccessible::Role ClipAXView::role() const { return config_ ? QAccessible::Button : QAccessible::NoRole; }

QAccessible::State ClipAXView::state() const {
  QAccessible::State s;
  if (!config_) {
    s.invisible = true;
    return s;
  }
  s.selectable = true;
  s.selected = config_->isSelected;
  return s;
}

QStringList ClipAXView::actionNames() const {
  if (!config_) return {};
  return QStringList{pressAction()} + customActions_;
}

void ClipAXView::doAction(const QString& actionName) {
  if (actionName == pressAction()) {
    accessibilityPerformPress();
    return;
  }
  // A title's position selects the action, so the second title runs the second entry of
  // allClipActions. An unknown name gives -1 and is ignored, as is every title after invalidate()
  // has cleared the list.
  const auto at = customActions_.indexOf(actionName);
  if (at < 0 || at >= static_cast<qsizetype>(TimelineA11y::allClipActions.size())) return;
  perform(TimelineA11y::allClipActions[static_cast<std::size_t>(at)]);
}

QString LaneControlAX::text(QAccessible::Text kind) const {
  if (kind == QAccessible::Name || kind == QAccessible::Description) return name_;
  return {};
}

void LaneControlAX::doAction(const QString& actionName) {
  if (actionName != pressAction() || !press_) return;
  // A local copy keeps the callable alive if pressing it destroys this element.
  const auto press = press_;
  press();
}

}  // namespace tamrin

namespace tamrin {

QString OverlayBlockAX::text(QAccessible::Text kind) const {
  if (kind == QAccessible::Name) return QString::fromStdString(config_.label);
  if (kind == QAccessible::Value) return QString::fromStdString(config_.value);
  return {};
}

QAccessible::State OverlayBlockAX::state() const {
  QAccessible::State s;
  s.selectable = true;
  s.selected = config_.isSelected;
  return s;
}

QStringList OverlayBlockAX::actionNames() const {
  return {pressAction(), QString::fromStdString(config_.removeTitle)};
}

void OverlayBlockAX::doAction(const QString& actionName) {
  // Copies: the action may rebuild the timeline's elements, this one included.
  if (actionName == pressAction()) {
    if (const auto activate = config_.activate) activate();
  } else if (actionName == QString::fromStdString(config_.removeTitle)) {
    if (const auto remove = config_.remove) remove();
  }
}

QString PlayheadAX::text(QAccessible::Text kind) const {
  if (kind == QAccessible::Name) return QString::fromStdString(L10n::tr("Playhead", {}, "VoiceOver timeline control"));
  // Asked anew at each query, so the value needs no update when the playhead moves. The callback
  // must be set, since it is called without a check.
  if (kind == QAccessible::Value) return QString::fromStdString(value_());
  return {};
}

void PlayheadAX::doAction(const QString& actionName) {
  if (actionName == increaseAction()) step_(true);
  if (actionName == decreaseAction()) step_(false);
}

}  // namespace tamrin
