#pragma once

#include <QPointF>
#include <QWidget>

#include <optional>

#include "Platform/Geometry/CGPoint.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"
#include "UI/Canvas/PostedRefresh.h"

class QLabel;

namespace tamrin {

class ViziState;

// The region picker of a title being pinned to a tracked object: the anchor frame, a waiting
// box while it loads, the accepted region in orange, and a dashed box while the user draws one;
// each finished box goes to the target controller in render pixels. It takes the pointer over
// its whole rectangle. GUI thread only.
//
// Its coordinate mapping is shared by every preview overlay: view points (origin top-left, y
// down) against render pixels (origin bottom-left, y up), one uniform scale taken from the widths.
class TitlePinROIOverlay : public QWidget {
 public:
  // Unclamped: parts outside `videoRect` map outside the render frame. The zero rectangle when
  // the video rectangle has no area.
  static platform::CGRect viewToRender(const platform::CGRect& rect, const platform::CGRect& videoRect,
                                       const platform::CGSize& renderSize);
  // The origin when the render width is not positive.
  static platform::CGPoint renderToView(const platform::CGPoint& point, const platform::CGRect& videoRect,
                                        const platform::CGSize& renderSize);
  // The rectangle a drag from `a` to `b` hands over: cut to the picture, in render pixels; the
  // zero rectangle when nothing of it lies on the picture.
  static platform::CGRect handedOver(const QPointF& a, const QPointF& b, const platform::CGRect& videoRect,
                                     const platform::CGSize& renderSize);

  explicit TitlePinROIOverlay(ViziState& state, QWidget* parent = nullptr);
  ~TitlePinROIOverlay() override;

  const std::optional<QPointF>& dragStart() const { return dragStart_; }
  const std::optional<QPointF>& dragCurrent() const { return dragCurrent_; }
  // The waiting box while the anchor frame loads.
  QWidget* waitingBox() const;

  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool selecting() const;
  platform::CGSize renderSize() const;

  ViziState& state_;
  QWidget* waiting_ = nullptr;
  std::optional<QPointF> pressedAt_;
  bool dragging_ = false;
  std::optional<QPointF> dragStart_;
  std::optional<QPointF> dragCurrent_;
  PostedRefresh posted_{*this, [this] { refresh(); }};
};

}  // namespace tamrin
