/*
 * Paints the bar in two fills: a translucent track over the whole widget, then, if there is a
 * range to scroll, a rounded knob cut from the rectangle the style computes for its slider.
 */
#include "UI/Timeline/TimelineScrollBar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace tamrin {

namespace {

const QColor kTrack(0, 0, 0, 64);
const QColor kKnob(255, 255, 255, 115);
const QColor kKnobPressed(255, 255, 255, 166);

}  // namespace

TimelineScrollBar::TimelineScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

QRect TimelineScrollBar::knobRect() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void TimelineScrollBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A few rows of spans: every fill stays on this thread.
  painter.fillRect(rect(), kTrack);
  // An empty range leaves the bare track.
  if (maximum() <= minimum()) return;
  const QRect knob = knobRect().adjusted(0, 3, 0, -3);
  if (knob.width() <= 0 || knob.height() <= 0) return;
  // Half the shorter side keeps the ends round: a knob 40 by 8 gets a radius of 4, and one 6 by 8
  // a radius of 3.
  const double radius = std::min(knob.height(), knob.width()) / 2.0;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(isSliderDown() ? kKnobPressed : kKnob);
  painter.drawRoundedRect(QRectF(knob), radius, radius);
}

}  // namespace tamrin
