/*
 * Draws an editable tone curve in a collapsible block and turns mouse gestures into proposed
 * curves. A gesture does not edit the curve the canvas holds: it asks the ToneCurveCanvas
 * functions for a changed copy and hands that to the setter. The change becomes visible when
 * refresh passes a curve back down to the canvas, which then matches its knot widgets to the
 * points, moves them and repaints. Drawing, hit testing and knot placement share one square at the
 * canvas's top left, so they must all take their size from it.
 */
#include "UI/Inspector/InspectorToneCurveSection.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorToneCurveCanvas.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {

// Side of a knot's square widget. Half of it, 11, is both the radius that takes a press and the
// offset from the widget's corner to the knot's centre.
constexpr double kHandleFrame = 22;

// One knot: a white dot whose 22-point circle takes the press; drags report canvas locations.
class KnotHandle : public QWidget {
 public:
  // The canvas is the parent and so owns the handle. The index stays fixed for the handle's life,
  // because setCurve adds and deletes handles at the end of its list.
  KnotHandle(ToneCurveCanvasView& canvas, std::size_t index) : QWidget(&canvas), canvas_(canvas), index_(index) {
    setFixedSize(static_cast<int>(kHandleFrame), static_cast<int>(kHandleFrame));
    setCursor(Qt::OpenHandCursor);
  }
  std::size_t index() const { return index_; }
  // The index is checked because setCurve stores a new curve before it trims surplus handles. A
  // handle past the end reports an empty string.
  QString value() const {
    const auto& knots = canvas_.curve().points;
    return index_ < knots.size() ? qs(ToneCurveCanvas::knotValue(knots[index_])) : QString();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.65f), 1));
    // The dot is 9 wide and centred: 11 - 4.5 = 6.5, so it spans 6.5 to 15.5 on both axes.
    painter.drawEllipse(QRectF(kHandleFrame / 2 - 4.5, kHandleFrame / 2 - 4.5, 9, 9));
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // A press in a corner, such as (1, 1), lies about 14.1 from the centre, outside the radius of
    // 11. Ignoring it lets Qt pass it to the canvas, which may add a point there.
    if (QLineF(event->position(), QPointF(kHandleFrame / 2, kHandleFrame / 2)).length() > kHandleFrame / 2) {
      event->ignore();
      return;
    }
    canvas_.dragKnot(index_, mapTo(&canvas_, event->position()));
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // The handle moves under the pointer while dragging, so its own coordinates keep shifting.
    // Mapping to the canvas gives a location in a frame that stays put.
    if (event->buttons() & Qt::LeftButton) canvas_.dragKnot(index_, mapTo(&canvas_, event->position()));
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    const auto count = canvas_.curve().points.size();
    // The two end knots get no menu: of five points, indexes 0 and 4 return here. Adding 1 to the
    // index rather than subtracting from the unsigned count also holds for an empty list.
    if (index_ == 0 || index_ + 1 >= count) return;
    QMenu menu(this);
    auto* remove = menu.addAction(loc("Remove point", "Tone curve context menu action"));
    const std::size_t index = index_;
    ToneCurveCanvasView& canvas = canvas_;
    // exec blocks until the menu closes and returns null when it is dismissed, which does not
    // match the action.
    if (menu.exec(event->globalPos()) == remove) canvas.removeKnot(index);
  }

 private:
  ToneCurveCanvasView& canvas_;
  std::size_t index_;
};

// Presents a knot as a slider whose value is the knot's text. Other texts, the name included, come
// from the base class, which reads the accessible name the canvas sets on the handle.
class KnotAccessible : public QAccessibleWidget {
 public:
  explicit KnotAccessible(KnotHandle* handle) : QAccessibleWidget(handle, QAccessible::Slider) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return static_cast<KnotHandle*>(widget())->value();
    return QAccessibleWidget::text(t);
  }
};

// KnotHandle has no Q_OBJECT macro, so the class name Qt passes cannot identify it and the object
// itself is tested. Null tells Qt to go on to its other factories.
QAccessibleInterface* knotFactory(const QString&, QObject* object) {
  if (auto* handle = dynamic_cast<KnotHandle*>(object)) return new KnotAccessible(handle);
  return nullptr;
}

QPointF toQPointF(double x, double y) { return {x, y}; }

}  // namespace

ToneCurveCanvasView::ToneCurveCanvasView(InspectorToneCurveSection::Setter setCurve, QWidget* parent)
    : QWidget(parent), setCurve_(std::move(setCurve)) {
  // The static initializer runs at the first construction, so later canvases do not register the
  // factory again.
  static const bool installed = [] {
    QAccessible::installFactory(knotFactory);
    return true;
  }();
  (void)installed;
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(180);
  // paintEvent reads the contrast setting each time, so a repaint is enough to pick up a change.
  connect(&ChromeEnvironment::shared(), &ChromeEnvironment::settingsChanged, this, [this] { update(); });
}

// The largest square that fits, capped at 180. A 240 by 180 widget gives 180, a 150 by 180 one
// gives 150; the rest of the widget lies outside the curve area.
QRectF ToneCurveCanvasView::square() const {
  const double side = std::min<double>({static_cast<double>(width()), static_cast<double>(height()), 180.0});
  return {0, 0, side, side};
}

// Takes in a curve without calling the setter, so a refresh does not commit again. The heading is
// handled before the early return, so a new heading with an unchanged curve still reaches the
// handles.
void ToneCurveCanvasView::setCurve(const ToneCurve& curve, const QString& heading) {
  if (heading_ != heading) {
    heading_ = heading;
    setAccessibleName(heading);
    for (auto* handle : handles_) handle->setAccessibleName(heading);
  }
  // Equality alone is not enough: a first curve equal to the default one would return here before
  // any handle exists.
  if (curve_ == curve && handles_.size() == curve.points.size()) return;
  curve_ = curve;
  // Surplus handles go from the back whichever point was removed. Going from five points to four
  // deletes handle 4, and the others take over the points now at their indexes.
  while (handles_.size() > curve_.points.size()) {
    delete handles_.back();
    handles_.pop_back();
  }
  while (handles_.size() < curve_.points.size()) {
    auto* handle = new KnotHandle(*this, handles_.size());
    handle->setAccessibleName(heading_);
    // Qt keeps a child added to an already visible parent hidden until it is shown.
    handle->show();
    handles_.push_back(handle);
  }
  placeHandles();
  update();
}

// Needs at least as many points as handles, which setCurve ensures before calling. A centre at
// (90, 90) puts the widget's corner at (79, 79).
void ToneCurveCanvasView::placeHandles() {
  const QRectF area = square();
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    const auto& knot = curve_.points[i];
    const QPointF centre = toQPointF(ToneCurveCanvas::viewX(knot.x, area.width()), ToneCurveCanvas::viewY(knot.y, area.height()));
    handles_[i]->move((centre - QPointF(kHandleFrame / 2, kHandleFrame / 2)).toPoint());
    // Assistive technology hears the new value.
    QAccessibleValueChangeEvent event(handles_[i], static_cast<KnotHandle*>(handles_[i])->value());
    QAccessible::updateAccessibility(&event);
  }
}

void ToneCurveCanvasView::resizeEvent(QResizeEvent*) { placeHandles(); }

// An empty result commits nothing. Otherwise the setter gets the new curve, while curve_ stays as
// it is until setCurve is called.
void ToneCurveCanvasView::dragKnot(std::size_t index, QPointF location) {
  const QRectF area = square();
  if (const auto moved = ToneCurveCanvas::dragKnot(curve_, index, location.x(), location.y(), area.width(), area.height()))
    setCurve_(*moved);
}

void ToneCurveCanvasView::removeKnot(std::size_t index) {
  if (const auto shorter = ToneCurveCanvas::removeKnot(curve_, index)) setCurve_(*shorter);
}

void ToneCurveCanvasView::mousePressEvent(QMouseEvent* event) {
  const QRectF area = square();
  // Rejects the part of the widget beyond the square, where a location has no place on the curve.
  if (event->button() != Qt::LeftButton || !area.contains(event->position())) return;
  const auto p = event->position();
  if (const auto longer = ToneCurveCanvas::addPoint(curve_, p.x(), p.y(), area.width(), area.height())) setCurve_(*longer);
}

void ToneCurveCanvasView::paintEvent(QPaintEvent*) {
  const QRectF area = square();
  const double w = area.width(), h = area.height();
  const bool contrast = ChromeEnvironment::shared().settings().increasedContrast;
  const QColor hairline = QColor::fromRgbF(1, 1, 1, contrast ? 0.45f : 0.12f);
  const double hairWidth = contrast ? 1 : 0.5;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  outline.addRoundedRect(area, 8, 8);
  painter.fillPath(outline, QColor::fromRgbF(0, 0, 0, 0.25f));

  QPainterPath grid;
  for (int k = 1; k <= 3; ++k) {
    grid.moveTo(w * k / 4, 0);
    grid.lineTo(w * k / 4, h);
    grid.moveTo(0, h * k / 4);
    grid.lineTo(w, h * k / 4);
  }
  painter.strokePath(grid, QPen(hairline, hairWidth));
  QPen dashed(hairline, hairWidth);
  // Qt measures dashes in pen widths. With a width of 0.5 the pattern is 6 units, with 1 it is 3,
  // so both draw dashes 3 long.
  dashed.setDashPattern({3 / hairWidth, 3 / hairWidth});
  dashed.setMiterLimit(10);
  painter.setPen(dashed);
  painter.drawLine(QPointF(0, h), QPointF(w, 0));

  const auto samples = curve_.sampled(96);
  QPainterPath line;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    // Widget y grows downwards, so the sample is flipped: 0.25 in a square of 180 lands at y 135.
    // Sample 48 of 96 lands at x 90.
    const QPointF point(w * static_cast<double>(k) / 96, h * (1 - samples[k]));
    if (k == 0) line.moveTo(point);
    else line.lineTo(point);
  }
  painter.strokePath(line, QPen(Qt::white, 1.6));
  QPen border(hairline, hairWidth);
  border.setMiterLimit(10);
  painter.strokePath(outline, border);
}

InspectorToneCurveSection::InspectorToneCurveSection(Setter setCurve, QWidget* parent)
    : QWidget(parent), setCurve_(std::move(setCurve)) {
  auto* layout = column(this, 6);
  // The callback uses content_, which is assigned below, so it must not run before the constructor
  // has got that far.
  disclosure_ = disclosureButton(true, this, [this](bool on) {
    expanded_ = on;
    showIf(*content_, on);
  });
  layout->addWidget(disclosure_);
  content_ = new QWidget(this);
  auto* content = column(content_, 6);
  canvas_ = new ToneCurveCanvasView(setCurve_, content_);
  content->addWidget(canvas_);
  reset_ = new QPushButton(content_);
  reset_->setFont(captionFont());
  // Goes through the setter like a drag; the canvas follows when the host refreshes with the
  // stored curve.
  connect(reset_, &QPushButton::clicked, this, [this] {
    ToneCurve identity;
    identity.points = ToneCurve::identityPoints();
    setCurve_(identity);
  });
  content->addWidget(reset_, 0, Qt::AlignLeft);
  note_ = supportingNote(loc("The original tone correction stays.", "Tone curve reset context when a historical correction exists"),
                         content_);
  content->addWidget(note_);
  layout->addWidget(content_);
  // Fills the texts and hides the note before the host has passed a curve.
  ToneCurve identity;
  refresh(identity, false);
}

QString InspectorToneCurveSection::heading() const {
  return historical_ ? loc("Additional Tone Curve", "Tone curve heading when a historical correction exists")
                     : loc("Tone Curve", "Tone curve heading");
}

void InspectorToneCurveSection::refresh(const ToneCurve& curve, bool hasHistoricalToneCorrection) {
  historical_ = hasHistoricalToneCorrection;
  const QString title = heading();
  // Compares the accessible name because the visible text is upper-cased and would differ from the
  // title.
  if (disclosure_->accessibleName() != title) {
    disclosure_->setText(title.toUpper());
    disclosure_->setAccessibleName(title);
  }
  const QString resetText = historical_ ? loc("Reset additional curve", "Tone curve reset when a historical correction exists")
                                        : loc("Reset Curve", "Tone curve reset");
  if (reset_->text() != resetText) reset_->setText(resetText);
  enableIf(*reset_, curve.points != ToneCurve::identityPoints());
  showIf(*note_, historical_);
  canvas_->setCurve(curve, title);
}

}  // namespace tamrin
