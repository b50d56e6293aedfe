/*
 * Draws one keyframe lane (label, rule, playhead and diamonds) and turns mouse drags on a diamond
 * into callbacks. setContent replaces what is shown and prepares the order and drag information
 * that painting relies on. The mouse handlers move nothing themselves: they report a keyframe time
 * and a horizontal offset, and a diamond appears elsewhere once new content brings a different
 * time or dx. Painting, hit testing and the accessible frames share diamondCentre, so they agree
 * on where a diamond is. Screen-reader elements are built on request and refer to diamonds by
 * index.
 */
#include "UI/Inspector/KeyframeLaneView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

#include "UI/Timeline/ClipAXView.h"

namespace tamrin {

// One diamond as a screen-reader element: a button only while it can be used.
class KeyframeDiamondAX : public TimelineAXLeaf {
 public:
  KeyframeDiamondAX(KeyframeLaneView* lane, std::size_t index) : TimelineAXLeaf(lane), lane_(lane), index_(index) {}

  // Looked up anew on each call because setContent replaces the list. An element whose index is
  // past the end of a shorter list gets null, and its callers then answer with empty values.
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
    // The frame spans the full lane height, as the hit area in diamondAt does, and is not just the
    // drawn diamond. Screen readers expect screen coordinates, hence the mapping.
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
  // Asking for the children may rebuild them, so the count and the elements match the lane's
  // current content.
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
  // The static's initialiser runs once however many lanes are made, so the factory is installed a
  // single time.
  static const bool installed = (QAccessible::installFactory(laneFactory), true);
  (void)installed;
}

KeyframeLaneView::KeyframeLaneView(QWidget* parent) : QWidget(parent) {
  installKeyframeLaneAccessibility();
  setFixedHeight(static_cast<int>(kLaneHeight));
  setMouseTracking(false);
}

// The elements hold a plain pointer to the lane, so they have to go before it does.
KeyframeLaneView::~KeyframeLaneView() { dropAccessible(); }

void KeyframeLaneView::dropAccessible() {
  // Registration hands the elements to Qt's accessibility cache, so they are removed by id through
  // it; deleting them directly would leave the cache with dangling entries.
  for (auto* child : accessible_) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(child));
  accessible_.clear();
}

QSize KeyframeLaneView::sizeHint() const { return {240, static_cast<int>(kLaneHeight)}; }

// Also collects what paintDiamonds needs: ordered_ says whether the times never decrease (equal
// times are fine), and moved_ lists the diamonds with a drag offset in ascending index order.
void KeyframeLaneView::setContent(Content content) {
  const bool sameLayout = content.diamonds.size() == content_.diamonds.size();
  content_ = std::move(content);
  ordered_ = true;
  moved_.clear();
  for (std::size_t i = 0; i < content_.diamonds.size(); ++i) {
    if (content_.diamonds[i].dx != 0) moved_.push_back(i);
    if (i > 0 && content_.diamonds[i].time.cmTime().seconds() < content_.diamonds[i - 1].time.cmTime().seconds())
      ordered_ = false;
  }
  // Elements read the time and selection by index, so they stay usable while the number of
  // diamonds is unchanged; another number makes the next request rebuild them.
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

// Maps time linearly onto the track and adds the drag offset. On a track 200 wide with a duration
// of 10 seconds, a diamond at 2 seconds sits 40 from the track's left edge, or 55 with a dx of 15.
QPointF KeyframeLaneView::diamondCentre(const Diamond& diamond) const {
  const double t = diamond.time.cmTime().seconds();
  return {kLabelWidth + kLabelSpacing + diamond.dx + trackWidth() * t / content_.durationSeconds, kLaneHeight / 2};
}

std::optional<std::size_t> KeyframeLaneView::diamondAt(const QPointF& point) const {
  // Runs backwards because later diamonds are painted over earlier ones, so where two overlap the
  // press goes to the one on top.
  for (std::size_t i = content_.diamonds.size(); i-- > 0;) {
    const QPointF c = diamondCentre(content_.diamonds[i]);
    if (std::abs(point.x() - c.x()) <= kDiamondWidth / 2 && point.y() >= 0 && point.y() <= kLaneHeight) return i;
  }
  return std::nullopt;
}

namespace {

constexpr double kDiamondRadius = 4.5;  // a 9-point diamond
// Centres are placed to a 32nd of a device pixel, well under what antialiasing shows.
constexpr int kPhases = 32;

QColor diamondColour(bool selected) { return selected ? QColor(255, 214, 10) : QColor::fromRgbF(1, 1, 1, 0.85f); }

std::array<QPointF, 4> diamondCorners(const QPointF& c, double r) {
  return {QPointF(c.x(), c.y() - r), QPointF(c.x() + r, c.y()), QPointF(c.x(), c.y() + r), QPointF(c.x() - r, c.y())};
}

// One diamond drawn once per look and sub-pixel phase; painting a lane then only blits.
class DiamondSprites {
 public:
  struct Placed {
    const QImage* image;
    QPointF topLeft;  // logical, on a whole device pixel
  };

  // Splits the centre into a whole pixel and a phase in 32nds, then finds or draws the matching
  // sprite. At dpr 1 an x of 10.25 gives 328 steps, so pixel 10 and phase 8; half is 6, the image
  // starts at 4 and its centre lies at 6.25, which adds up to 10.25 again. The image pointer holds
  // only until the next call, since adding a sprite may move the list's storage.
  Placed place(const QPointF& centre, bool selected, bool enabled, qreal dpr) {
    const auto split = [&](double logical, int& whole, int& phase) {
      const double q = std::round(logical * dpr * kPhases);
      // Rounding down keeps the phase between 0 and 31 for negative positions too: -0.25 becomes
      // pixel -1 with phase 24.
      const double w = std::floor(q / kPhases);
      whole = static_cast<int>(w);
      phase = static_cast<int>(q - w * kPhases);
    };
    int ix = 0, px = 0, iy = 0, py = 0;
    split(centre.x(), ix, px);
    split(centre.y(), iy, py);
    // The extra pixel leaves room for the phase shift and the antialiased edge, so the diamond is
    // not clipped.
    const int half = static_cast<int>(std::ceil(kDiamondRadius * dpr)) + 1;
    const Key key{selected, enabled, dpr, px, py};
    auto it = std::find_if(images_.begin(), images_.end(), [&](const auto& entry) { return entry.first == key; });
    if (it == images_.end()) {
      images_.emplace_back(key, draw(key, half));
      it = std::prev(images_.end());
    }
    return {&it->second, QPointF((ix - half) / dpr, (iy - half) / dpr)};
  }

 private:
  struct Key {
    bool selected;
    bool enabled;
    qreal dpr;
    int phaseX;
    int phaseY;
    bool operator==(const Key&) const = default;
  };

  static QImage draw(const Key& key, int half) {
    QImage image(2 * half + 1, 2 * half + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setOpacity(key.enabled ? 1.0 : 0.55);
      painter.setBrush(diamondColour(key.selected));
      const QPointF centre(half + static_cast<double>(key.phaseX) / kPhases,
                           half + static_cast<double>(key.phaseY) / kPhases);
      // Drawn in device pixels, hence the scaled radius; the pixel ratio is set on the image
      // afterwards so that this painter does not scale a second time.
      painter.drawPolygon(diamondCorners(centre, kDiamondRadius * key.dpr).data(), 4);
    }
    image.setDevicePixelRatio(key.dpr);
    return image;
  }

  // Few looks and phases are ever used, so a list beats a hash.
  std::vector<std::pair<Key, QImage>> images_;
};

DiamondSprites& diamondSprites() {
  static DiamondSprites sprites;  // painting happens on the GUI thread only
  return sprites;
}

}  // namespace

void KeyframeLaneView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF exposed = event->rect();
  const double left = kLabelWidth + kLabelSpacing;
  if (exposed.left() < kLabelWidth) {
    QFont font = this->font();
    font.setPointSizeF(10);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.6f));
    painter.drawText(QRectF(0, 0, kLabelWidth, kLaneHeight), Qt::AlignLeft | Qt::AlignVCenter, content_.label);
  }
  const double w = trackWidth();
  painter.fillRect(QRectF(left, kLaneHeight / 2 - 0.5, w, 1), QColor::fromRgbF(1, 1, 1, 0.12f));
  // A playhead outside the clip is not drawn. Inside, the line is centred on its time: 2.5 of 10
  // seconds on a track 200 wide lies 50 from the track's left edge.
  if (content_.playheadRel && *content_.playheadRel >= 0 && *content_.playheadRel <= content_.durationSeconds) {
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.8f);
    painter.fillRect(QRectF(left + w * *content_.playheadRel / content_.durationSeconds - 0.5, 0, 1, kLaneHeight), accent);
  }
  // Painted last, so the diamonds cover the rule and the playhead.
  paintDiamonds(painter, exposed);
}

void KeyframeLaneView::paintDiamonds(QPainter& painter, const QRectF& exposed) const {
  const auto& diamonds = content_.diamonds;
  const double left = kLabelWidth + kLabelSpacing;
  // What the lane draws at all, narrowed to what is exposed; a diamond reaches half its frame
  // either side of its centre.
  const double from = std::max(left - kDiamondWidth, exposed.left() - kDiamondWidth);
  const double to = std::min(width() + kDiamondWidth, exposed.right() + kDiamondWidth);
  if (from > to) return;
  // The position without the drag offset, because only that follows the order of the times; a
  // dragged diamond may have passed its neighbours, which would break the binary search.
  const auto baseX = [&](const Diamond& d) { return diamondCentre(d).x() - d.dx; };
  std::size_t first = 0, last = diamonds.size();
  if (ordered_) {
    // Finds the run of diamonds whose undragged centres lie in the span. With centres at 90, 100,
    // 110 and 120 and a span from 95 to 115, first is 1 and last is 3. An unordered list keeps the
    // full range and relies on the check in paint.
    first = static_cast<std::size_t>(
        std::partition_point(diamonds.begin(), diamonds.end(), [&](const Diamond& d) { return baseX(d) < from; }) -
        diamonds.begin());
    last = static_cast<std::size_t>(
        std::partition_point(diamonds.begin() + static_cast<std::ptrdiff_t>(first), diamonds.end(),
                             [&](const Diamond& d) { return baseX(d) <= to; }) -
        diamonds.begin());
  }
  // Blitting keeps the look only where logical points fall on whole device pixels; elsewhere
  // (scaled screens) each diamond is drawn as a shape.
  const QTransform device = painter.deviceTransform();
  const bool blit = device.type() <= QTransform::TxTranslate && device.dx() == std::floor(device.dx()) &&
                    device.dy() == std::floor(device.dy());
  auto& sprites = diamondSprites();
  if (!blit) {
    painter.setPen(Qt::NoPen);
    // Sprites have the dimmed look drawn in, so the painter's opacity is set just for shapes.
    painter.setOpacity(content_.enabled ? 1.0 : 0.55);
  }
  const auto paint = [&](std::size_t i) {
    const QPointF c = diamondCentre(diamonds[i]);
    // Tests the real centre, drag offset included, so a diamond dragged out of the span is skipped
    // even if its undragged place is inside.
    if (c.x() < from || c.x() > to) return;
    if (blit) {
      const auto placed = sprites.place(c, diamonds[i].selected, content_.enabled, 1);
      painter.drawImage(placed.topLeft, *placed.image);
      return;
    }
    painter.setBrush(diamondColour(diamonds[i].selected));
    painter.drawPolygon(diamondCorners(c, kDiamondRadius).data(), 4);
  };
  // In the list's order, so overlapping diamonds stack as they always have; a dragged diamond
  // outside the exposed span of undragged ones joins at its own place.
  auto moved = moved_.begin();
  const auto paintMovedBefore = [&](std::size_t bound) {
    for (; moved != moved_.end() && *moved < bound; ++moved) paint(*moved);
  };
  paintMovedBefore(first);
  for (std::size_t i = first; i < last; ++i) {
    // Steps past a dragged diamond that lies inside the range, so it is painted once. With a range
    // of 3 to 5 and dragged diamonds 1, 4 and 8, the order is 1, 3, 4, 5, 8.
    if (moved != moved_.end() && *moved == i) ++moved;
    paint(i);
  }
  paintMovedBefore(diamonds.size());
}

void KeyframeLaneView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !content_.enabled) return QWidget::mousePressEvent(event);
  const auto hit = diamondAt(event->position());
  if (!hit) return QWidget::mousePressEvent(event);
  // Remembers the keyframe by time and not by index, because the content may be replaced during
  // the drag.
  pressed_ = Press{content_.diamonds[*hit].time, event->position().x()};
  event->accept();
  // Reports the press at once with offset 0, so a press without movement still reaches the
  // callback.
  if (onChange) onChange(pressed_->time, 0);
}

void KeyframeLaneView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return QWidget::mouseMoveEvent(event);
  // Works on a copy, since the callback may lead to lose(), which clears pressed_.
  const auto press = *pressed_;
  if (onChange) onChange(press.time, event->position().x() - press.x);
}

void KeyframeLaneView::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const auto press = *pressed_;
  // Cleared before the callback, so if that hides the lane or opens a window, lose() finds no
  // press and does not report a finished drag as lost.
  pressed_.reset();
  // The offset counts from where the mouse went down, not from the diamond's centre: pressed at
  // 120 and released at 150 gives 30.
  if (onRelease) onRelease(press.time, event->position().x() - press.x);
}

// Ends a drag that will get no usable release. It may be called from several events in a row: the
// first clears the press and reports it, the others do nothing, and a late release is no longer
// reported.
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
  // This event comes both when the window gains and when it loses activation; only the loss ends a
  // drag.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) lose();
  QWidget::changeEvent(event);
}

bool KeyframeLaneView::event(QEvent* event) {
  // A popup or another grab takes the mouse away without a release.
  if (event->type() == QEvent::UngrabMouse) lose();
  return QWidget::event(event);
}

}  // namespace tamrin
