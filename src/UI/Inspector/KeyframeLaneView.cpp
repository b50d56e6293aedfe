#include "UI/Inspector/KeyframeLaneView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "UI/Timeline/ClipAXView.h"

namespace tamrin {

// One diamond as a screen-reader element: a button only while it can be used.
class KeyframeDiamondAX : public TimelineAXLeaf {
 public:
  KeyframeDiamondAX(KeyframeLaneView* lane, std::size_t index) : TimelineAXLeaf(lane), lane_(lane), index_(index) {}

  const KeyframeLaneView::Diamond* diamond() const {
    const auto& diamonds = lane_->content().diamonds;
    return index_ < diamonds.size() ? &diamonds[index_] : nullptr;
  }
  QString text(QAccessible::Text kind) const override {
    const auto* d = diamond();
    if (!d || !lane_->accessibleText) return {};
    return lane_->accessibleText(kind, d->time);
  }
  QAccessible::Role role() const override {
    return lane_->content().enabled ? QAccessible::Button : QAccessible::StaticText;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.disabled = !lane_->content().enabled;
    const auto* d = diamond();
    s.selected = d && d->selected;
    return s;
  }
  QRect rect() const override {
    const auto* d = diamond();
    if (!d) return {};
    const QPointF c = lane_->diamondCentre(*d);
    const QRectF frame(c.x() - KeyframeLaneView::kDiamondWidth / 2, 0, KeyframeLaneView::kDiamondWidth,
                       KeyframeLaneView::kLaneHeight);
    return QRect(lane_->mapToGlobal(frame.topLeft().toPoint()), frame.size().toSize());
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    const auto* d = diamond();
    if (name == pressAction() && d && lane_->onAccessibilityPress) lane_->onAccessibilityPress(d->time);
  }

 private:
  KeyframeLaneView* lane_;
  std::size_t index_;
};

namespace {

class LaneAccessible : public QAccessibleWidget {
 public:
  explicit LaneAccessible(KeyframeLaneView* lane) : QAccessibleWidget(lane, QAccessible::Grouping) {}
  KeyframeLaneView* lane() const { return static_cast<KeyframeLaneView*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return lane()->content().label;
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return static_cast<int>(lane()->accessibleDiamonds().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto& children = lane()->accessibleDiamonds();
    if (index < 0 || static_cast<std::size_t>(index) >= children.size()) return nullptr;
    return children[static_cast<std::size_t>(index)];
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto& children = lane()->accessibleDiamonds();
    for (std::size_t i = 0; i < children.size(); ++i)
      if (children[i] == child) return static_cast<int>(i);
    return -1;
  }
};

QAccessibleInterface* laneFactory(const QString& className, QObject* object) {
  // No meta-object of its own: the lookup asks under the base's name.
  if (className == QLatin1String("QWidget") && object && object->isWidgetType())
    if (auto* lane = dynamic_cast<KeyframeLaneView*>(object)) return new LaneAccessible(lane);
  return nullptr;
}

}  // namespace

void installKeyframeLaneAccessibility() {
  static const bool installed = (QAccessible::installFactory(laneFactory), true);
  (void)installed;
}

KeyframeLaneView::KeyframeLaneView(QWidget* parent) : QWidget(parent) {
  installKeyframeLaneAccessibility();
  setFixedHeight(static_cast<int>(kLaneHeight));
  setMouseTracking(false);
}

KeyframeLaneView::~KeyframeLaneView() { dropAccessible(); }

void KeyframeLaneView::dropAccessible() {
  for (auto* child : accessible_) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(child));
  accessible_.clear();
}

QSize KeyframeLaneView::sizeHint() const { return {240, static_cast<int>(kLaneHeight)}; }

void KeyframeLaneView::setContent(Content content) {
  const bool sameLayout = content.diamonds.size() == content_.diamonds.size();
  content_ = std::move(content);
  if (!sameLayout) accessibleDirty_ = true;
  update();
}

const std::vector<KeyframeDiamondAX*>& KeyframeLaneView::accessibleDiamonds() {
  if (!accessibleDirty_) return accessible_;
  accessibleDirty_ = false;
  dropAccessible();
  for (std::size_t i = 0; i < content_.diamonds.size(); ++i) {
    auto* element = new KeyframeDiamondAX(this, i);
    QAccessible::registerAccessibleInterface(element);
    accessible_.push_back(element);
  }
  return accessible_;
}

double KeyframeLaneView::trackWidth() const { return std::max(0.0, width() - kLabelWidth - kLabelSpacing); }

QPointF KeyframeLaneView::diamondCentre(const Diamond& diamond) const {
  const double t = diamond.time.cmTime().seconds();
  return {kLabelWidth + kLabelSpacing + diamond.dx + trackWidth() * t / content_.durationSeconds, kLaneHeight / 2};
}

std::optional<std::size_t> KeyframeLaneView::diamondAt(const QPointF& point) const {
  for (std::size_t i = content_.diamonds.size(); i-- > 0;) {
    const QPointF c = diamondCentre(content_.diamonds[i]);
    if (std::abs(point.x() - c.x()) <= kDiamondWidth / 2 && point.y() >= 0 && point.y() <= kLaneHeight) return i;
  }
  return std::nullopt;
}

void KeyframeLaneView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = this->font();
  font.setPointSizeF(10);
  painter.setFont(font);
  painter.setPen(QColor::fromRgbF(1, 1, 1, 0.6f));
  painter.drawText(QRectF(0, 0, kLabelWidth, kLaneHeight), Qt::AlignLeft | Qt::AlignVCenter, content_.label);
  const double left = kLabelWidth + kLabelSpacing;
  const double w = trackWidth();
  painter.fillRect(QRectF(left, kLaneHeight / 2 - 0.5, w, 1), QColor::fromRgbF(1, 1, 1, 0.12f));
  if (content_.playheadRel && *content_.playheadRel >= 0 && *content_.playheadRel <= content_.durationSeconds) {
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.8f);
    painter.fillRect(QRectF(left + w * *content_.playheadRel / content_.durationSeconds - 0.5, 0, 1, kLaneHeight), accent);
  }
  painter.setOpacity(content_.enabled ? 1.0 : 0.55);
  painter.setPen(Qt::NoPen);
  const double r = 4.5;  // a 9-point diamond
  for (const auto& d : content_.diamonds) {
    const QPointF c = diamondCentre(d);
    if (c.x() < left - kDiamondWidth || c.x() > width() + kDiamondWidth) continue;
    QPainterPath shape;
    shape.moveTo(c.x(), c.y() - r);
    shape.lineTo(c.x() + r, c.y());
    shape.lineTo(c.x(), c.y() + r);
    shape.lineTo(c.x() - r, c.y());
    shape.closeSubpath();
    painter.setBrush(d.selected ? QColor(255, 214, 10) : QColor::fromRgbF(1, 1, 1, 0.85f));
    painter.drawPath(shape);
  }
}

void KeyframeLaneView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !content_.enabled) return QWidget::mousePressEvent(event);
  const auto hit = diamondAt(event->position());
  if (!hit) return QWidget::mousePressEvent(event);
  pressed_ = Press{content_.diamonds[*hit].time, event->position().x()};
  event->accept();
  if (onChange) onChange(pressed_->time, 0);
}

void KeyframeLaneView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return QWidget::mouseMoveEvent(event);
  const auto press = *pressed_;
  if (onChange) onChange(press.time, event->position().x() - press.x);
}

void KeyframeLaneView::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const auto press = *pressed_;
  pressed_.reset();
  if (onRelease) onRelease(press.time, event->position().x() - press.x);
}

void KeyframeLaneView::lose() {
  if (!pressed_) return;
  pressed_.reset();
  if (onLost) onLost();
}

void KeyframeLaneView::hideEvent(QHideEvent* event) {
  lose();
  QWidget::hideEvent(event);
}

void KeyframeLaneView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) lose();
  QWidget::changeEvent(event);
}

bool KeyframeLaneView::event(QEvent* event) {
  // A popup or another grab takes the mouse away without a release.
  if (event->type() == QEvent::UngrabMouse) lose();
  return QWidget::event(event);
}

}  // namespace tamrin
