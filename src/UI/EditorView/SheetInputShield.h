#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tamrin {

// Keeps a person's input from the editor content while a sheet that is a window of its own (the
// start screen) is shown over it, without making the sheet modal: the window's menu bar stays
// usable, as a sheet leaves the menus usable where menus are the application's. Pointer, wheel,
// key, shortcut, context-menu and drop events aimed at the content are dropped while the sheet
// is visible; the sheet and the windows above it are not touched. Lives as long as its parent.
// GUI thread.
class SheetInputShield final : public QObject {
 public:
  SheetInputShield(QWidget& content, QWidget& sheet);
  ~SheetInputShield() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool shields(QObject* receiver) const;

  QPointer<QWidget> content_;
  QPointer<QWidget> sheet_;
};

}  // namespace tamrin
