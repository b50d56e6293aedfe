#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "Engine/Document/ToneCurve.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace tamrin {

class ToneCurveCanvasView;

// The collapsible tone-curve block of one grade: a square canvas whose knots are added by a click,
// dragged and removed, the reset button and, with a historical correction, a note. Its host
// passes the curve and stores every commit; the disclosure is the block's own (open at start).
class InspectorToneCurveSection : public QWidget {
 public:
  using Setter = std::function<void(const ToneCurve&)>;
  InspectorToneCurveSection(Setter setCurve, QWidget* parent = nullptr);

  void refresh(const ToneCurve& curve, bool hasHistoricalToneCorrection);
  bool isExpanded() const { return expanded_; }
  QString heading() const;

  QToolButton& disclosure() const { return *disclosure_; }
  ToneCurveCanvasView& canvas() const { return *canvas_; }
  QPushButton& resetButton() const { return *reset_; }
  QLabel& note() const { return *note_; }

 private:
  Setter setCurve_;
  bool expanded_ = true;
  bool historical_ = false;
  QToolButton* disclosure_ = nullptr;
  QWidget* content_ = nullptr;
  ToneCurveCanvasView* canvas_ = nullptr;
  QPushButton* reset_ = nullptr;
  QLabel* note_ = nullptr;
};

// The canvas: grid, diagonal and curve drawn in one pass, one handle widget per knot over it.
// An accessibility container named by the heading, one child per knot.
class ToneCurveCanvasView : public QWidget {
 public:
  ToneCurveCanvasView(InspectorToneCurveSection::Setter setCurve, QWidget* parent = nullptr);

  void setCurve(const ToneCurve& curve, const QString& heading);
  const ToneCurve& curve() const { return curve_; }
  // The knot's handle (null outside the list).
  QWidget* handle(std::size_t index) const { return index < handles_.size() ? handles_[index] : nullptr; }
  // What the knot's handle reports while dragged to a location in canvas coordinates.
  void dragKnot(std::size_t index, QPointF location);
  void removeKnot(std::size_t index);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return std::min(width, 180); }
  QSize sizeHint() const override { return {180, 180}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRectF square() const;
  void placeHandles();

  InspectorToneCurveSection::Setter setCurve_;
  ToneCurve curve_;
  QString heading_;
  std::vector<QWidget*> handles_;
};

}  // namespace tamrin
