#include "UI/Canvas/ClipCropOverlay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "Playback/PlaybackController.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"

namespace tamrin {

using platform::CGPoint;
using platform::CGRect;

namespace {

constexpr int kGripSide = 12;
constexpr double kMinimumDragDistance = 1;

QRectF toQRect(const CGRect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }

}  // namespace

// Dimming outside the crop and the crop's outline; every click passes through it.
class ClipCropOverlay::Shade : public QWidget {
 public:
  explicit Shade(ClipCropOverlay& owner) : QWidget(&owner), owner_(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!owner_.placement_) return;
    QPainter painter(this);
    const QRectF bounds(rect());
    const QRectF crop = toQRect(owner_.frame_).intersected(bounds);
    // The bounds less the crop (what an even-odd fill of the two gives), as four bands.
    const QColor dim = QColor::fromRgbF(0, 0, 0, 0.55f);
    if (crop.isEmpty()) {
      painter.fillRect(bounds, dim);
    } else {
      painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), crop.top() - bounds.top()), dim);
      painter.fillRect(QRectF(bounds.left(), crop.bottom(), bounds.width(), bounds.bottom() - crop.bottom()), dim);
      painter.fillRect(QRectF(bounds.left(), crop.top(), crop.left() - bounds.left(), crop.height()), dim);
      painter.fillRect(QRectF(crop.right(), crop.top(), bounds.right() - crop.right(), crop.height()), dim);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPen outline(toQColor(SystemColors::yellow), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(crop);
    painter.setPen(Qt::NoPen);
    for (const Handle handle : allHandles) {
      const bool active = owner_.dragStartedOn_ && owner_.dragStartedOn_->handle == handle;
      painter.setBrush(active ? toQColor(SystemColors::yellow) : QColor(Qt::white));
      painter.drawRoundedRect(owner_.gripRect(handle), 2, 2);
    }
  }

 private:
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

void ClipCropOverlay::layOutFrame() {
  frame_ = viewRect(liveTransform(*placement_), *placement_);
  shade_->update();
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
