/*
 * Routes edit actions and unmodified keys to the text widget that has the focus. Both paths rest
 * on the same test of widget classes. An action is invoked by name on the focus widget or the
 * nearest ancestor that has it, while deletion is played out as a Backspace key press. The key
 * filter sits on the application object from its construction to its destruction.
 */
#include "UI/Menus/TextFocusRouting.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cstring>

namespace tamrin::TextFocusRouting {
namespace {

bool isEditable(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
  return false;
}

}  // namespace

bool isTextWidget(const QWidget* widget) {
  if (!widget) return false;
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
         qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

bool sendAction(QWidget* focus, const char* action) {
  if (!focus) return false;
  if (std::strcmp(action, "deleteBackward") == 0) {
    if (!isTextWidget(focus)) return false;
    // A read-only text widget takes the action without deleting anything, so the caller does not
    // go on to treat it as unhandled.
    if (!isEditable(focus)) return true;
    // The widget's own Backspace: it deletes the selection, or the character before the cursor.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &press);
    QCoreApplication::sendEvent(focus, &release);
    return true;
  }
  // The method lookup needs the signature, "copy()" for "copy", while invokeMethod takes the bare
  // name.
  const QByteArray signature = QByteArray(action) + "()";
  for (QWidget* w = focus; w; w = w->parentWidget()) {
    if (w->metaObject()->indexOfMethod(signature.constData()) >= 0) {
      return QMetaObject::invokeMethod(w, action, Qt::DirectConnection);
    }
  }
  return false;
}

BareKeysToTextWidgets::BareKeysToTextWidgets(QObject* parent) : QObject(parent) {
  QCoreApplication::instance()->installEventFilter(this);
}

BareKeysToTextWidgets::~BareKeysToTextWidgets() {
  // The application may already be gone when the filter is destroyed; the constructor, in
  // contrast, needs it to exist.
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool BareKeysToTextWidgets::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  constexpr auto commandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  // Shift is not in the mask, so Shift+J still types a capital.
  if (key->modifiers() & commandModifiers) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget != QApplication::focusWidget() || !isTextWidget(widget)) return false;
  // Accepting the override hands the key to the widget instead of the shortcut.
  key->accept();
  return true;
}

}  // namespace tamrin::TextFocusRouting
