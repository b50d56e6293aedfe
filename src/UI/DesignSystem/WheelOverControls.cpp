#include "UI/DesignSystem/WheelOverControls.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace tamrin {

void WheelOverControls::install() {
  // Goes with the application that owns it.
  static QPointer<WheelOverControls> installed;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || installed) return;
  installed = new WheelOverControls(app);
  app->installEventFilter(installed);
}

bool WheelOverControls::passesOver(const QObject* widget) {
  // Scroll bars are what the wheel is for.
  if (qobject_cast<const QScrollBar*>(widget)) return false;
  return qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QAbstractSpinBox*>(widget);
}

bool WheelOverControls::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || !passesOver(watched)) return false;
  auto* wheel = static_cast<QWheelEvent*>(event);
  passUp(*static_cast<QWidget*>(watched), *wheel);
  // Taken here either way: the control itself never sees it, nor do its parents a second time.
  wheel->accept();
  return true;
}

void WheelOverControls::passUp(QWidget& widget, const QWheelEvent& wheel) {
  // Up the parents as the window system's own wheel goes, until one takes it: a scroll area
  // already at its end leaves it to the one around it.
  for (QWidget* outer = widget.parentWidget(); outer; outer = outer->parentWidget()) {
    if (passesOver(outer)) continue;
    QWheelEvent passed(widget.mapTo(outer, wheel.position()), wheel.globalPosition(), wheel.pixelDelta(),
                       wheel.angleDelta(), wheel.buttons(), wheel.modifiers(), wheel.phase(), wheel.inverted(),
                       wheel.source(), wheel.pointingDevice());
    passed.ignore();
    QCoreApplication::sendEvent(outer, &passed);
    if (passed.isAccepted() || outer->isWindow()) break;
  }
}

}  // namespace tamrin
