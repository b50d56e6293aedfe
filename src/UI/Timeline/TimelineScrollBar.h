#pragma once

#include <QScrollBar>

namespace tamrin {

// The lane area's horizontal scroll bar, painted as a flat track and a rounded knob where the
// style would place its slider. The style's own drawing (gradients, bevels, translucent lines)
// cost more than the lanes it scrolls on every zoom step; hit testing and dragging stay the
// style's, so the knob is grabbed where it is drawn. GUI thread only.
class TimelineScrollBar : public QScrollBar {
 public:
  explicit TimelineScrollBar(QWidget* parent = nullptr);

  // Where the knob lies, in the bar's coordinates.
  QRect knobRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tamrin
