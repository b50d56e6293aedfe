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
  if (host->palette().color(QPalette::Window) != panel) {
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, panel);
    host->setPalette(palette);
  }
  if (!host->autoFillBackground()) host->setAutoFillBackground(true);
  if (host->contentsMargins() != QMargins()) host->setContentsMargins(QMargins());
  if (auto* main = qobject_cast<QMainWindow*>(host)) {
    if (main->layout() && main->layout()->contentsMargins() != QMargins()) main->layout()->setContentsMargins(QMargins());
  }
}

}  // namespace tamrin
