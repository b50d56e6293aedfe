/*
 * Keeps input from the content widget while a sheet is shown over it. The shield filters the
 * events of the whole application and swallows those that are input and belong to the content. It
 * is a child of the sheet and goes away with it.
 */
#include "UI/EditorView/SheetInputShield.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace tamrin {
namespace {

// Events not listed, such as paint, resize and timer events, still reach the content, so it keeps
// drawing behind the sheet.
bool isInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::ToolTip:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

}  // namespace

SheetInputShield::SheetInputShield(QWidget& content, QWidget& sheet)
    : QObject(&sheet), content_(&content), sheet_(&sheet) {
  QCoreApplication::instance()->installEventFilter(this);
}

SheetInputShield::~SheetInputShield() {
  // The application object may already be gone at shutdown.
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool SheetInputShield::shields(QObject* receiver) const {
  // A shortcut or an action is the content's when the widget it belongs to is.
  QObject* owner = receiver;
  while (owner && !owner->isWidgetType()) owner = owner->parent();
  // Receivers with no widget above them, such as native window objects, are let through.
  if (!owner) return false;
  auto* widget = static_cast<QWidget*>(owner);
  // Only the content's own window: the sheet, its alerts and popups are children in name only.
  if (widget->window() != content_->window()) return false;
  // isAncestorOf() doesn't count the widget itself, hence the separate comparison.
  return widget == content_ || content_->isAncestorOf(widget);
}

bool SheetInputShield::eventFilter(QObject* watched, QEvent* event) {
  // The cheap tests come first, as this runs for every event; the parent walk is left for input
  // during a visible sheet.
  if (content_ && sheet_ && sheet_->isVisible() && isInput(event->type()) && shields(watched)) return true;
  return QObject::eventFilter(watched, event);
}

}  // namespace tamrin
