#include "UI/Canvas/ClipCropOverlay.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QShortcut>

#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "Playback/PlaybackController.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/RasterPainting.h"
#include "UI/DesignSystem/SystemColors.h"

namespace tamrin {

using platform::CGPoint;
using platform::CGRect;

namespace {

constexpr int kGripSide = 12;
constexpr double kMinimumDragDistance = 1;
constexpr double kOutline = 1.5;

QRectF toQRect(const CGRect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }

// The pixels an antialiased stroke or fill along `r` can touch: `margin` either side of its edges.
QRegion edgeBand(const QRectF& r, double margin) {
  const QRegion outer(r.adjusted(-margin, -margin, margin, margin).toAlignedRect());
  const QRectF inner = r.adjusted(margin, margin, -margin, -margin);
  return inner.isValid() && !inner.isEmpty() ? outer.subtracted(QRegion(inner.toRect())) : outer;
}

QRect grown(const QRectF& r, double margin) { return r.adjusted(-margin, -margin, margin, margin).toAlignedRect(); }

}  // namespace

// Dimming outside the crop and the crop's outline; every click passes through it.
class ClipCropOverlay::Shade : public QWidget {
 public:
  explicit Shade(ClipCropOverlay& owner) : QWidget(&owner), owner_(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!owner_.placement_) return;
    QPainter painter(this);
    paintExposed(painter, event->region(), [&](const QRect& part) { paint(painter, part); });
  }

 private:
  // Draws what lies within `part` (the painter is clipped to it).
  void paint(QPainter& painter, const QRect& part) {
    const QRectF bounds(rect());
    const QRectF crop = owner_.shownCrop();
    // The bounds less the crop (what an even-odd fill of the two gives), as four bands, on the
    // pixel grid as a plain fill would place them.
    const auto dim = [&](const QRectF& band) {
      const QRect area = band.toRect().intersected(part);
      if (!area.isEmpty()) dim_.fill(painter, area);
    };
    if (crop.isEmpty()) {
      dim(bounds);
    } else {
      dim(QRectF(bounds.left(), bounds.top(), bounds.width(), crop.top() - bounds.top()));
      dim(QRectF(bounds.left(), crop.bottom(), bounds.width(), bounds.bottom() - crop.bottom()));
      dim(QRectF(bounds.left(), crop.top(), crop.left() - bounds.left(), crop.height()));
      dim(QRectF(crop.right(), crop.top(), bounds.right() - crop.right(), crop.height()));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF reach(part.adjusted(-2, -2, 2, 2));
    // The 1.5-point outline centred on the crop's edge, as four bars: stroking the whole
    // rectangle costs as much for a few exposed pixels as for all of it.
    const QRectF outer = crop.adjusted(-kOutline / 2, -kOutline / 2, kOutline / 2, kOutline / 2);
    const QColor yellow = toQColor(SystemColors::yellow);
    for (const QRectF& bar : {QRectF(outer.left(), outer.top(), outer.width(), kOutline),
                              QRectF(outer.left(), outer.bottom() - kOutline, outer.width(), kOutline),
                              QRectF(outer.left(), outer.top() + kOutline, kOutline, outer.height() - 2 * kOutline),
                              QRectF(outer.right() - kOutline, outer.top() + kOutline, kOutline,
                                     outer.height() - 2 * kOutline)}) {
      if (reach.intersects(bar)) painter.fillRect(bar, yellow);
    }
    painter.setPen(Qt::NoPen);
    for (const Handle handle : allHandles) {
      const QRectF grip = owner_.gripRect(handle);
      if (!reach.intersects(grip)) continue;
      const bool active = owner_.dragStartedOn_ && owner_.dragStartedOn_->handle == handle;
      painter.setBrush(active ? toQColor(SystemColors::yellow) : QColor(Qt::white));
      painter.drawRoundedRect(grip, 2, 2);
    }
  }

  TranslucentFill dim_{QColor::fromRgbF(0, 0, 0, 0.55f)};
  ClipCropOverlay& owner_;
};

// One grip's 12 × 12 hit area (the shade paints it, so that a drag step moves no widget); its
// drag reports locations in the overlay's own points.
class ClipCropOverlay::Grip : public QWidget {
 public:
  Grip(ClipCropOverlay& owner, Handle handle) : QWidget(&owner), owner_(owner), handle_(handle) {
    setFixedSize(kGripSide, kGripSide);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
  }
  Handle handle() const { return handle_; }

 protected:
  void paintEvent(QPaintEvent*) override {}
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return event->ignore();
    pressedAt_ = location(event);
    dragging_ = false;
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressedAt_) return;
    const QPointF at = location(event);
    if (!dragging_ && QLineF(*pressedAt_, at).length() < kMinimumDragDistance) return;
    dragging_ = true;
    owner_.gripMoved(handle_, at);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool ended = dragging_;
    pressedAt_.reset();
    dragging_ = false;
    if (ended) owner_.gripReleased(location(event));
  }
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    // A grip that goes away mid-drag ends the drag without its release.
    if (pressedAt_ || dragging_) {
      pressedAt_.reset();
      dragging_ = false;
      owner_.gripLost();
    }
  }

 private:
  QPointF location(QMouseEvent* event) const { return mapTo(&owner_, event->position()); }

  ClipCropOverlay& owner_;
  Handle handle_;
  std::optional<QPointF> pressedAt_;
  bool dragging_ = false;
};

ClipCropOverlay::ClipCropOverlay(ViziState& state, PlaybackController& playback, QWidget* parent)
    : QWidget(parent), state_(state), playback_(playback) {
  setObjectName(QStringLiteral("clipCrop.overlay"));
  setAttribute(Qt::WA_NoSystemBackground);
  shade_ = new Shade(*this);
  for (const Handle handle : allHandles) grips_[static_cast<std::size_t>(handle)] = new Grip(*this, handle);
  exit_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  exit_->setContext(Qt::WindowShortcut);
  connect(exit_, &QShortcut::activated, this, [this] {
    if (placement_) state_.setCropPreviewSuspension(std::nullopt);
  });
  posted_.hold(state_.objectWillChange.subscribe(posted_.scheduler()));
  posted_.hold(playback_.objectWillChange.subscribe(posted_.scheduler()));
  posted_.hold(playback_.currentTime.subscribe([this](const auto&) { posted_.schedule(); }));
  posted_.hold(playback_.cropSuspendedClipID.subscribe([this](const auto&) { posted_.schedule(); }));
  refresh();
}

ClipCropOverlay::~ClipCropOverlay() = default;

QWidget* ClipCropOverlay::grip(Handle handle) const { return grips_[static_cast<std::size_t>(handle)]; }

void ClipCropOverlay::refresh() {
  placement_ = placement(platform::CGRectMake(0, 0, width(), height()));
  const bool shown = placement_.has_value();
  exit_->setEnabled(shown);
  setAccessibleName(shown ? QString::fromStdString(L10n::tr("Crop", {}, "Clip crop heading")) : QString());
  shade_->setGeometry(rect());
  shade_->setVisible(shown);
  if (!shown) {
    frame_ = platform::CGRectZero;
    drawn_.reset();
    for (Grip* grip : grips_) grip->hide();
    // Hidden grips have ended any drag; the start goes with them.
    dragStartedOn_.reset();
    liveRequest_.reset();
    return;
  }
  layOutFrame();
  for (Grip* grip : grips_) {
    const QRectF at = gripRect(grip->handle());
    grip->move(static_cast<int>(std::lround(at.left())), static_cast<int>(std::lround(at.top())));
    if (grip->isHidden()) grip->show();
  }
}

QRectF ClipCropOverlay::gripRect(Handle handle) const {
  if (!placement_) return {};
  const CGRect video = placement_->videoRect;
  const CGPoint anchor = point(handle, frame_);
  const double x = std::clamp(anchor.x, video.minX(), video.maxX());
  const double y = std::clamp(anchor.y, video.minY(), video.maxY());
  return {x - kGripSide / 2.0, y - kGripSide / 2.0, double(kGripSide), double(kGripSide)};
}

QRectF ClipCropOverlay::shownCrop() const { return toQRect(frame_).intersected(QRectF(rect())); }

ClipCropOverlay::Drawn ClipCropOverlay::drawn() const {
  Drawn now{rect(), shownCrop(), {}, std::nullopt};
  for (const Handle handle : allHandles) now.grips[static_cast<std::size_t>(handle)] = gripRect(handle);
  if (dragStartedOn_) now.active = dragStartedOn_->handle;
  return now;
}

QRegion ClipCropOverlay::changedRegion(const Drawn& before, const Drawn& after) {
  if (before.bounds != after.bounds) return QRegion(after.bounds).united(before.bounds);
  // The outline is 1.5 points wide across the crop's edge; the dimming changes between the two
  // edges. A grip is antialiased a point beyond its rectangle.
  constexpr double kOutlineReach = 2;
  constexpr double kGripReach = 1;
  QRegion changed;
  if (before.frame != after.frame) {
    changed += QRegion(before.frame.toAlignedRect()).xored(QRegion(after.frame.toAlignedRect()));
    changed += edgeBand(before.frame, kOutlineReach);
    changed += edgeBand(after.frame, kOutlineReach);
  }
  for (const Handle handle : allHandles) {
    const auto i = static_cast<std::size_t>(handle);
    if (before.grips[i] == after.grips[i] && (before.active == handle) == (after.active == handle)) continue;
    changed += grown(before.grips[i], kGripReach);
    changed += grown(after.grips[i], kGripReach);
  }
  return changed.intersected(after.bounds);
}

void ClipCropOverlay::layOutFrame() {
  frame_ = viewRect(liveTransform(*placement_), *placement_);
  // Whatever the shade covers is painted again beneath it, picture included: only what changed
  // is repainted, so a drag step costs its strip of the picture, not all of it.
  const Drawn now = drawn();
  if (drawn_) {
    const QRegion changed = changedRegion(*drawn_, now);
    if (!changed.isEmpty()) shade_->update(changed);
  } else {
    shade_->update();
  }
  drawn_ = now;
}

void ClipCropOverlay::gripMoved(Handle handle, const QPointF& location) {
  if (!placement_) return;
  liveRequest_ = request(handle, sourcePoint({location.x(), location.y()}, *placement_), placement_->sourceSize);
  captureStart(dragStartedOn_, *placement_, handle);
  // The placement stands until the editor state or the player announce a change, which lays
  // everything out again; a drag step only redraws the frame (the pressed grip holds the pointer).
  layOutFrame();
}

void ClipCropOverlay::gripReleased(const QPointF& location) {
  liveRequest_.reset();
  const auto start = consumeStart(dragStartedOn_);
  if (start && placement_) {
    const CGPoint source = sourcePoint({location.x(), location.y()}, *placement_);
    if (commitIsValid(*start, state_))
      state_.applyCropRequest(request(start->handle, source, start->sourceSize),
                              std::vector<platform::UUID>{start->clipID}, true);
  }
  refresh();
}

void ClipCropOverlay::gripLost() {
  liveRequest_.reset();
  dragStartedOn_.reset();
  posted_.schedule();
}

void ClipCropOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh();
}

void ClipCropOverlay::mousePressEvent(QMouseEvent* event) {
  // Outside the grips the click belongs to the canvas beneath.
  event->ignore();
}

}  // namespace tamrin
