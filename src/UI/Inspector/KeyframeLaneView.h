#pragma once

#include <QAccessible>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Engine/Document/CodableCMTime.h"

class QPainter;

namespace tamrin {

class KeyframeDiamondAX;

// One keyframe lane, painted in one pass: its label, the time line, the playhead marker and a
// diamond per keyframe. A diamond is a hit region for the drag gesture (a press already starts
// it) and an accessible child. The lane holds only what its owner last gave it.
class KeyframeLaneView : public QWidget {
 public:
  static constexpr double kLaneHeight = 22;
  static constexpr double kLabelWidth = 88;
  static constexpr double kLabelSpacing = 6;
  static constexpr double kDiamondWidth = 16;

  struct Diamond {
    CodableCMTime time;
    bool selected = false;
    double dx = 0;  // the drawn drag offset
  };
  struct Content {
    QString label;
    std::vector<Diamond> diamonds;
    double durationSeconds = 0.0001;  // D
    std::optional<double> playheadRel;
    bool enabled = true;
  };

  explicit KeyframeLaneView(QWidget* parent = nullptr);
  ~KeyframeLaneView() override;

  void setContent(Content content);
  const Content& content() const { return content_; }

  // Gesture callbacks: the diamond's time and the horizontal translation in points.
  std::function<void(const CodableCMTime&, double)> onChange;
  std::function<void(const CodableCMTime&, double)> onRelease;
  // The gesture ended without a release (hidden, a popup, the window inactive).
  std::function<void()> onLost;
  std::function<void(const CodableCMTime&)> onAccessibilityPress;
  // A diamond's accessible texts (name, value, description, and its identifier as user text),
  // asked for only when assistive technology reads them.
  std::function<QString(QAccessible::Text, const CodableCMTime&)> accessibleText;

  // The track area's width W and a diamond's centre in the lane.
  double trackWidth() const;
  QPointF diamondCentre(const Diamond& diamond) const;
  bool isPressing() const { return pressed_.has_value(); }

  // The accessible children, made on demand.
  const std::vector<KeyframeDiamondAX*>& accessibleDiamonds();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void lose();
  std::optional<std::size_t> diamondAt(const QPointF& point) const;
  void paintDiamonds(QPainter& painter, const QRectF& exposed) const;

  Content content_;
  // Whether the diamonds' undragged centres never go left, so the exposed ones are found by
  // bisection; the dragged ones are looked at one by one.
  bool ordered_ = true;
  std::vector<std::size_t> moved_;
  struct Press {
    CodableCMTime time;
    double x = 0;
  };
  std::optional<Press> pressed_;
  // Registered with the accessibility cache, which owns them until they are deleted through it.
  std::vector<KeyframeDiamondAX*> accessible_;
  void dropAccessible();
  bool accessibleDirty_ = true;
};

void installKeyframeLaneAccessibility();

}  // namespace tamrin
