#pragma once

#include <QObject>

class QWheelEvent;
class QWidget;

namespace tamrin {

// The wheel never edits a value: over a slider, a pop-up picker or a number field it scrolls
// what encloses the control (the inspector, a sheet's list), and the value stays as it was. Only a
// drag, a click or the keys change such a control, so reading a long panel with the wheel cannot
// slip an edit (and an undo step) into the project. One filter on the application covers every
// such control, made now or later. GUI thread only.
class WheelOverControls final : public QObject {
 public:
  // Installs the filter on the application once; later calls do nothing.
  static void install();
  // Whether the wheel passes over `widget` to what encloses it.
  static bool passesOver(const QObject* widget);
  // Sends `wheel`, as `widget` received it, up its parents until one takes it. For a view of
  // its own that the wheel must not scroll.
  static void passUp(QWidget& widget, const QWheelEvent& wheel);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};

}  // namespace tamrin
