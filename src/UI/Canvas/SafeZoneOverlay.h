#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

#include "Engine/Document/SafeZone.h"

namespace tamrin {

// The area a platform's own interface leaves clear, dashed in green over the preview picture and
// named above it. Draws only: every click passes to what lies beneath. GUI thread only.
class SafeZoneOverlay : public QWidget {
 public:
  struct Layout {
    QRectF outline;
    QPointF labelCentre;
    QString label;
  };
  // The outline and the label's centre for an overlay of `size`, in its own points.
  static Layout layout(SafeZone zone, const QSizeF& size);

  explicit SafeZoneOverlay(SafeZone zone, QWidget* parent = nullptr);
  SafeZone zone() const { return zone_; }
  void setZone(SafeZone zone);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SafeZone zone_;
};

}  // namespace tamrin
