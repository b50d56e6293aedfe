#include "UI/EditorView/ClearTitlebarWindow.h"

#include <QLayout>
#include <QMainWindow>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include "UI/DesignSystem/Chrome.h"

namespace tamrin {

ClearTitlebarWindow::ClearTitlebarWindow(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(0, 0);
  // Not in a window yet while it is being made: look again on the next turn of the loop.
  QTimer::singleShot(0, this, [self = QPointer<ClearTitlebarWindow>(this)] {
    if (self) self->apply();
  });
}

void ClearTitlebarWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  apply();
}

void ClearTitlebarWindow::apply() {
  QWidget* host = window();
  if (host == this || host == nullptr) return;
  const QColor panel = toQColor(Theme::panelBG);
  // Text drawn straight on the window (its menu bar) turns light with the dark background.
  if (host->palette().color(QPalette::Window) != panel || host->palette().color(QPalette::WindowText) != Qt::white) {
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, panel);
    palette.setColor(QPalette::WindowText, Qt::white);
    host->setPalette(palette);
  }
  if (!host->autoFillBackground()) host->setAutoFillBackground(true);
  if (host->contentsMargins() != QMargins()) host->setContentsMargins(QMargins());
  if (auto* main = qobject_cast<QMainWindow*>(host)) {
    if (main->layout() && main->layout()->contentsMargins() != QMargins()) main->layout()->setContentsMargins(QMargins());
    if (QWidget* bar = main->menuWidget(); bar && bar->palette().color(QPalette::ButtonText) != Qt::white) {
      QPalette palette = bar->palette();
      palette.setColor(QPalette::ButtonText, Qt::white);
      bar->setPalette(palette);
    }
  }
}

}  // namespace tamrin
