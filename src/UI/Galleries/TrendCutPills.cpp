/*
 * Measures and draws small text pills, either as widgets of their own or straight into another
 * widget's painter. The static size() is the one source of the box: sizeHint() and paint() both go
 * through it, so the room a layout gives and the shape drawn agree. AudioBadgePill adds only the
 * words and colour, which it takes from TrendCutTexts once, at construction.
 */
#include "UI/Galleries/TrendCutPills.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>

#include "UI/Galleries/TrendCutTexts.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {
namespace {
constexpr int kInsetX = 6;
constexpr int kInsetY = 2;
constexpr double kRadius = 4;
}  // namespace

TrendCutPill::TrendCutPill(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
  // Set on the widget itself, so sizeHint() and paintEvent() later read one and the same font
  // through font().
  setFont(pillFont(*this));
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont TrendCutPill::pillFont(const QWidget& base) { return PanelStyle::font(PanelStyle::Font::caption2, base); }

QColor TrendCutPill::textColor() { return PanelStyle::white(0.7); }

QSize TrendCutPill::size(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  // The insets count on both sides: a text 40 wide in a font 12 high gives 52 by 16.
  return {metrics.horizontalAdvance(text) + 2 * kInsetX, metrics.height() + 2 * kInsetY};
}

QSize TrendCutPill::paint(QPainter& painter, QPointF origin, const QString& text, const QFont& font,
                          const QColor& color) {
  const QSize made = size(font, text);
  const QRectF box(origin, QSizeF(made));
  // The painter may belong to a caller in the middle of other drawing, so its font, pen and render
  // hint are put back at the end.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(box, kRadius, kRadius);
  painter.fillPath(shape, PanelStyle::grey(0.2));
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(box.adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY), Qt::AlignLeft | Qt::AlignVCenter, text);
  painter.restore();
  return made;
}

QSize TrendCutPill::sizeHint() const { return size(font(), text_); }

void TrendCutPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QPointF(0, 0), text_, font(), color_);
}

// The static overloads that take a badge can run here, before the base class exists.
AudioBadgePill::AudioBadgePill(const TrendCutGalleryController::AudioBadge& badge, QWidget* parent)
    : TrendCutPill(text(badge), color(badge), parent) {}

QString AudioBadgePill::text(const TrendCutGalleryController::AudioBadge& badge) {
  return QString::fromStdString(TrendCutTexts::badgeText(badge));
}

QColor AudioBadgePill::color(const TrendCutGalleryController::AudioBadge& badge) {
  return TrendCutTexts::badgeWarns(badge) ? PanelStyle::orange() : textColor();
}

}  // namespace tamrin
