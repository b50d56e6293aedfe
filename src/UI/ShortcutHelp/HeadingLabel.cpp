/*
 * Gives a label the heading role for assistive technology through a factory that Qt asks for an
 * interface; the first label constructed installs it once for the process.
 */
#include "UI/ShortcutHelp/HeadingLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tamrin {
namespace {

class HeadingAccessible final : public QAccessibleWidget {
 public:
  explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* headingFactory(const QString& className, QObject* object) {
  // HeadingLabel declares no Q_OBJECT, so Qt reports its class name as QLabel; the cast below
  // tells it from plain labels, which get nullptr here and are left to Qt's other factories.
  if (className != QLatin1String("QLabel")) return nullptr;
  auto* heading = dynamic_cast<HeadingLabel*>(object);
  return heading ? new HeadingAccessible(heading) : nullptr;
}

}  // namespace

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(headingFactory);
    return true;
  }();
  (void)installed;
  // An interface made while the label was still being built took it for a plain label.
  if (QAccessible::isActive()) {
    if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(this);
        early && early->role() != QAccessible::Heading) {
      // Dropped from Qt's cache, so the next query runs the factory again.
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    }
  }
  setTextFormat(Qt::PlainText);
  setText(text);
}

}  // namespace tamrin
