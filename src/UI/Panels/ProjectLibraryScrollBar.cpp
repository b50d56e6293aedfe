#include "UI/Panels/ProjectLibraryScrollBar.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

#include "UI/Panels/PanelStyle.h"

namespace tamrin {

ProjectLibraryScrollBar::ProjectLibraryScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_Hover);
}

void ProjectLibraryScrollBar::paintEvent(QPaintEvent*) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const auto area = [&](QStyle::SubControl control) {
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
  };
  // Opaque colours only: the fills are plain memory fills, nothing is blended.
  QPainter painter(this);
  painter.fillRect(rect(), PanelStyle::grey(0.13));
  const bool pressed = isSliderDown() || option.activeSubControls == QStyle::SC_ScrollBarSlider;
  const QRect handle = area(QStyle::SC_ScrollBarSlider).adjusted(3, 2, -3, -2);
  if (isEnabled() && handle.isValid() && maximum() > minimum()) {
    const QColor fill = PanelStyle::grey(pressed ? 0.55 : underMouse() ? 0.45 : 0.35);
    // Square ends with their corner pixels left out read as rounded at this width.
    painter.fillRect(handle.adjusted(1, 0, -1, 0), fill);
    painter.fillRect(handle.adjusted(0, 1, 0, -1), fill);
  }
  // The step arrows, as small filled triangles in their buttons.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(PanelStyle::grey(isEnabled() ? 0.6 : 0.3));
  for (const auto control : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
    const QRectF button = area(control);
    if (button.isEmpty()) continue;
    const QPointF c = button.center();
    const double half = std::min(button.width(), button.height()) / 4.0;
    const double tip = control == QStyle::SC_ScrollBarSubLine ? -half / 1.5 : half / 1.5;
    const QPointF triangle[] = {{c.x() - half, c.y() - tip}, {c.x() + half, c.y() - tip}, {c.x(), c.y() + tip}};
    painter.drawPolygon(triangle, 3);
  }
}

}  // namespace tamrin
