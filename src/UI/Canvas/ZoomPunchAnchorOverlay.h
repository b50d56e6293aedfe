#pragma once

#include <QPointF>
#include <QWidget>

#include <optional>

#include "Engine/Document/ZoomPunchAnchor.h"
#include "Platform/Geometry/CGSize.h"

class QPainter;

namespace tamrin {

class ViziState;

// The selected clip's punch anchor as a mark over the preview picture; while the clip's anchor
// is being picked, a click on the picture sets it and ends the pick. Outside a pick it takes no
// pointer events. Sized to the picture by its owner. GUI thread only.
class ZoomPunchAnchorOverlay : public QWidget {
 public:
  explicit ZoomPunchAnchorOverlay(ViziState& state, QWidget* parent = nullptr);

  bool isPickingLive() const;
  // The anchor shown: while picking, the clip's own or the centre; otherwise the clip's own when
  // its transition punches.
  std::optional<ZoomPunchAnchor> currentAnchor() const;

  // The anchor's place in an overlay of `view` points (one scale from the widths, y flipped).
  static QPointF anchorPoint(const ZoomPunchAnchor& anchor, const QSizeF& view, const platform::CGSize& renderSize);
  // The anchor a click at `point` sets, the point held inside the picture first; none without a
  // positive render size.
  static std::optional<ZoomPunchAnchor> anchorForClick(const QPointF& point, const QSizeF& view,
                                                       const platform::CGSize& renderSize);
  // A circle with a cross, yellow while active, white at 0.85 otherwise.
  static void punchMark(QPainter& painter, const QPointF& at, bool active);

  // Re-reads whether it takes clicks and repaints.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  platform::CGSize renderSize() const;

  ViziState& state_;
};

}  // namespace tamrin
