#include "UI/Canvas/SafeZoneOverlay.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"

namespace tamrin {
namespace {

QFont labelFont(const QFont& base) {
  QFont font = base;
  font.setPointSizeF(10);
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace

SafeZoneOverlay::Layout SafeZoneOverlay::layout(SafeZone zone, const QSizeF& size) {
  const auto unit = SafeZones::safeRect(zone);
  const QRectF outline(unit.origin.x * size.width(), unit.origin.y * size.height(), unit.size.width * size.width(),
                       unit.size.height * size.height());
  const std::string name = SafeZones::displayName(zone);
  const QString label =
      QString::fromStdString(L10n::trf("%@ safe area", std::nullopt, {name}, "Preview safe-zone label"));
  return {outline, QPointF(outline.center().x(), std::max(outline.top() - 9, 8.0)), label};
}

SafeZoneOverlay::SafeZoneOverlay(SafeZone zone, QWidget* parent) : QWidget(parent), zone_(zone) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void SafeZoneOverlay::setZone(SafeZone zone) {
  if (zone_ == zone) return;
  zone_ = zone;
  update();
}

void SafeZoneOverlay::paintEvent(QPaintEvent*) {
  const Layout shown = layout(zone_, QSizeF(size()));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Dashes count in line widths: 6 on and 4 off at 1.5 points.
  QPen pen(toQColor(SystemColors::withOpacity(SystemColors::green, 0.85)), 1.5, Qt::CustomDashLine, Qt::FlatCap,
           Qt::MiterJoin);
  pen.setMiterLimit(10);
  pen.setDashPattern({6 / 1.5, 4 / 1.5});
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(shown.outline);

  const QFont font = labelFont(this->font());
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  // A picture narrower than the label gets it on as many lines as it needs, and the label is
  // kept inside the picture: cut at the picture's edge, it could not be read.
  const double room = std::max(1.0, width() - 8.0);
  int flags = Qt::AlignCenter | Qt::TextWordWrap;
  QSizeF text(metrics.horizontalAdvance(shown.label), metrics.height());
  if (text.width() > room) text = metrics.boundingRect(QRectF(0, 0, room, 1e6), flags, shown.label).size();
  // A word wider than the picture is broken where it must be.
  if (text.width() > room) {
    flags = Qt::AlignCenter | Qt::TextWrapAnywhere;
    text = metrics.boundingRect(QRectF(0, 0, room, 1e6), flags, shown.label).size();
  }
  QRectF box(shown.labelCentre.x() - text.width() / 2 - 4, shown.labelCentre.y() - text.height() / 2 - 1,
             text.width() + 8, text.height() + 2);
  box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, width() - box.width())));
  box.moveTop(std::clamp(box.top(), 0.0, std::max(0.0, height() - box.height())));
  painter.setPen(Qt::NoPen);
  painter.fillRect(box, QColor(0, 0, 0, 128));
  painter.setPen(QColor::fromRgbF(1, 1, 1, 0.9f));
  painter.drawText(box.adjusted(4, 1, -4, -1), flags, shown.label);
}

}  // namespace tamrin
