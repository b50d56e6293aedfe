/*
 * Places a draggable box on the selected title's text in the preview and turns a drag of it into a
 * new title offset. A refresh takes the title the player shows at the playhead, maps its measured
 * box from render pixels to view points, and keeps the values it used in layout_. The inner box
 * widget reports pointer movement as a translation from the press, which shifts the box but leaves
 * the project alone. On release that translation is converted with the values of the last layout
 * and written, provided that the drag's start, the installed project and the editor state still
 * agree.
 */
#include "UI/Canvas/TitleOffsetOverlay.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Engine/Compositor/RenderedOverlays.h"
#include "Localization/L10n.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/VideoComposition.h"
#include "Playback/PlaybackController.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"

namespace tamrin {

using platform::CGPoint;
using platform::CGRect;
using platform::CGSize;

namespace {

constexpr double kMinimumDragDistance = 2;

CGSize renderSizeOf(const VideoProject& project) {
  return {static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())};
}

// The pointer leads into the given project's own list, so it must not outlive that project or a
// change to its titles.
const Title* titleIn(const VideoProject& project, const platform::UUID& id) {
  const auto found = std::find_if(project.titles.begin(), project.titles.end(), [&](const Title& t) { return t.id == id; });
  return found == project.titles.end() ? nullptr : &*found;
}

}  // namespace

// The title's box: invisible fill that takes the pointer, a dashed yellow outline inside its edge.
class TitleOffsetOverlay::Box : public QWidget {
 public:
  explicit Box(TitleOffsetOverlay& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("title.offset.overlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    setToolTip(QString::fromStdString(L10n::tr("Drag to move the title", {}, "Title offset overlay tooltip")));
    setCursor(Qt::OpenHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Repainted with every frame of the picture beneath while playing: the dashed outline is
    // stroked once per size and look, then blended.
    const bool dragging = !owner_.dragTranslation_.isNull();
    // A fresh image has no size, so the first paint takes this branch as well.
    if (drawn_.size() != size() || drawnDragging_ != dragging) {
      drawn_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
      drawn_.fill(Qt::transparent);
      drawnDragging_ = dragging;
      QPainter outline(&drawn_);
      outline.setRenderHint(QPainter::Antialiasing);
      QPen dash(toQColor(SystemColors::withOpacity(SystemColors::yellow, dragging ? 0.9 : 0.55)), 1,
                Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
      dash.setDashPattern({4, 3});
      dash.setDashOffset(0);
      dash.setMiterLimit(10);
      outline.setPen(dash);
      outline.setBrush(Qt::NoBrush);
      // Half a point inwards, so that the line one point wide lies wholly inside the widget; on
      // the edge itself its outer half would be cut off.
      outline.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), drawn_);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // An ignored press goes on to the parent widget, which ignores it in turn.
    if (event->button() != Qt::LeftButton) return event->ignore();
    pressedAt_ = event->globalPosition();
    dragging_ = false;
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressedAt_) return;
    // Global positions: the box itself moves under the pointer.
    const QPointF translation = event->globalPosition() - *pressedAt_;
    // The distance counts only until the drag begins. A move by (1, 1) is 1.41 long and does
    // nothing, (2, 1) is 2.24 and starts the drag; after that, small translations near the press
    // are reported too.
    if (!dragging_ && std::hypot(translation.x(), translation.y()) < kMinimumDragDistance) return;
    dragging_ = true;
    owner_.dragChanged(translation);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!pressedAt_) return;
    const QPointF translation = event->globalPosition() - *pressedAt_;
    // The press is cleared before the owner is told. Its refresh may hide the box, and hideEvent
    // would otherwise take the finished drag for a lost one.
    const bool ended = dragging_;
    pressedAt_.reset();
    dragging_ = false;
    if (ended) owner_.dragEnded(translation);
  }
  // The box can vanish under the pointer, for example when the playhead leaves the title. The drag
  // is then given up without a write, and the recorded start is dropped so that the next drag
  // records its own.
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    const bool wasDragging = pressedAt_.has_value();
    pressedAt_.reset();
    dragging_ = false;
    owner_.dragStartedOn_.reset();
    if (wasDragging) owner_.dragLost();
  }

 private:
  TitleOffsetOverlay& owner_;
  std::optional<QPointF> pressedAt_;
  bool dragging_ = false;
  QImage drawn_;
  bool drawnDragging_ = false;
};

// Fits by the tighter side. A render size of 1080 by 1920 in a container of 400 by 400 gives the
// scale 400 / 1920, hence a rectangle 225 wide and 400 high at x = 87.5.
CGRect TitleOffsetOverlay::videoRect(const CGSize& renderSize, const CGSize& container) {
  if (!(renderSize.width > 0 && renderSize.height > 0 && container.width > 0 && container.height > 0))
    return platform::CGRectMake(0, 0, container.width, container.height);
  const double scale = std::min(container.width / renderSize.width, container.height / renderSize.height);
  const double width = renderSize.width * scale;
  const double height = renderSize.height * scale;
  return platform::CGRectMake((container.width - width) / 2, (container.height - height) / 2, width, height);
}

// One scale serves both axes, since the video rectangle has the render's aspect ratio. Render y
// runs up and view y down, so the top comes from maxY. With a video of (0, 0, 270, 480) and a
// render width of 1080, s is 0.25 and (100, 200, 400, 80) becomes (25, 410, 100, 20), then (21,
// 406, 108, 28) with the margin.
std::optional<CGRect> TitleOffsetOverlay::viewRect(const CGRect& rect, const CGRect& video, const CGSize& renderSize) {
  if (!(renderSize.width > 0 && video.width() > 0 && video.height() > 0)) return std::nullopt;
  const double s = video.width() / renderSize.width;
  const double left = video.minX() + rect.minX() * s;
  const double right = video.minX() + rect.maxX() * s;
  const double top = video.maxY() - rect.maxY() * s;
  const double bottom = video.maxY() - rect.minY() * s;
  return platform::CGRectMake(left - 4, top - 4, right - left + 8, bottom - top + 8);
}

// Both values are in view points with y down, so nothing is flipped here.
CGRect TitleOffsetOverlay::liveRect(const CGRect& rect, const CGSize& translation) {
  return platform::CGRectMake(rect.origin.x + translation.width, rect.origin.y + translation.height, rect.size.width,
                              rect.size.height);
}

std::optional<TitleOffsetOverlay::DragStart> TitleOffsetOverlay::installedStart(
    const platform::UUID& titleID, const std::optional<VideoProject>& installed) {
  if (!installed) return std::nullopt;
  const Title* title = titleIn(*installed, titleID);
  if (!title) return std::nullopt;
  return DragStart{*title, renderSizeOf(*installed)};
}

void TitleOffsetOverlay::captureStart(std::optional<DragStart>& start, const std::optional<DragStart>& installed) {
  if (!start) start = installed;
}

std::optional<TitleOffsetOverlay::DragStart> TitleOffsetOverlay::consumeStart(std::optional<DragStart>& start) {
  auto held = std::move(start);
  // Moving from an optional leaves it holding a moved-from value, so it has to be emptied
  // explicitly for the next drag to capture its start.
  start.reset();
  return held;
}

std::optional<CGPoint> TitleOffsetOverlay::offsetDelta(const CGSize& t, const CGRect& video, const CGSize& renderSize,
                                                       const platform::CGAffineTransform& entrance) {
  if (!(video.width() > 0 && video.height() > 0 && renderSize.width > 0 && renderSize.height > 0)) return std::nullopt;
  const double determinant = entrance.a * entrance.d - entrance.b * entrance.c;
  // An entrance that squeezes the title to almost nothing has no usable inverse: no offset would
  // correspond to the pointer's movement.
  if (!(std::abs(determinant) > 1e-9)) return std::nullopt;
  // The movement in render pixels, with y negated because view y runs down. For a video of 270 by
  // 480 and a render size of 1080 by 1920, a drag of (54, -96) gives (216, 384).
  const CGPoint p{renderSize.width * t.width / video.width(), -(t.height * renderSize.height) / video.height()};
  platform::CGAffineTransform linear = entrance;
  // A drag is a difference between two points, so the entrance's shift must not count, only its
  // scale and turn. Without an entrance, (216, 384) ends as the offset change (0.2, 0.2); while
  // the entrance shows the title at half size, it ends as (0.4, 0.4).
  linear.tx = 0;
  linear.ty = 0;
  const CGPoint q = p.applying(linear.inverted());
  return CGPoint{q.x / renderSize.width, q.y / renderSize.height};
}

// Writes only if three views of the title are equal: the one the drag began on, the one the
// preview has installed and the one in the editor state. The render sizes must agree likewise. If
// any differs, the drag is dropped silently, since the delta was measured on a picture that no
// longer matches the project.
void TitleOffsetOverlay::commitDrag(ViziState& state, const platform::UUID& titleID,
                                    const std::optional<VideoProject>& installed,
                                    const std::optional<DragStart>& startedOn, const CGPoint& delta) {
  if (!installed) return;
  const Title* installedTitle = titleIn(*installed, titleID);
  if (!installedTitle) return;
  if (!startedOn || !(startedOn->title == *installedTitle)) return;
  if (!(startedOn->renderSize == renderSizeOf(*installed))) return;
  const auto current = state.title(titleID);
  if (!current || !(*current == *installedTitle)) return;
  if (!(renderSizeOf(state.project()) == renderSizeOf(*installed))) return;
  // Offsets stay within -1 and 1: 0.9 moved by 0.2 settles at 1. A sum that is not finite becomes
  // 0.
  const auto settle = [](double value) { return std::isfinite(value) ? std::clamp(value, -1.0, 1.0) : 0.0; };
  const double x = settle(current->offsetX() + delta.x);
  const double y = settle(current->offsetY() + delta.y);
  // A title without an offset of its own stays without one if the result is zero, and an unchanged
  // offset is not written again. Neither case reaches the undo history.
  if (!current->hasOffset() && x == 0 && y == 0) return;
  if (current->hasOffset() && x == current->offsetX() && y == current->offsetY()) return;
  // Called before and after the write, so that the move merges neither with the edit before it nor
  // with the one that follows.
  state.breakUndoCoalescing();
  VideoProject project = state.project();
  const auto found = std::find_if(project.titles.begin(), project.titles.end(),
                                  [&](const Title& t) { return t.id == current->id; });
  if (found != project.titles.end()) {
    found->setOffsetX(x);
    found->setOffsetY(y);
    state.setProject(std::move(project));
  }
  state.breakUndoCoalescing();
}

// The box has to exist before the first refresh, which shows or hides it. Changes of state,
// playback and time go through posted_ rather than straight to refresh().
TitleOffsetOverlay::TitleOffsetOverlay(ViziState& state, PlaybackController& playback, QWidget* parent)
    : QWidget(parent), state_(state), playback_(playback) {
  setAttribute(Qt::WA_NoSystemBackground);
  box_ = new Box(*this);
  box_->hide();
  posted_.hold(state_.objectWillChange.subscribe(posted_.scheduler()));
  posted_.hold(playback_.objectWillChange.subscribe(posted_.scheduler()));
  posted_.hold(playback_.currentTime.subscribe([this](const auto&) { posted_.schedule(); }));
  refresh();
}

TitleOffsetOverlay::~TitleOffsetOverlay() = default;

// Asks for isHidden() and not isVisible(): a box that is laid out while its window is not yet on
// screen still counts as present.
QWidget* TitleOffsetOverlay::box() const { return box_->isHidden() ? nullptr : box_; }

std::optional<QRectF> TitleOffsetOverlay::boxRect() const {
  if (box_->isHidden()) return std::nullopt;
  return QRectF(box_->geometry());
}

void TitleOffsetOverlay::refresh() {
  const auto item = playback_.player().currentItem();
  const auto composition = item ? item->videoComposition() : nullptr;
  const CGSize renderSize = composition ? composition->renderSize : CGSize{0, 0};
  const CGRect video = videoRect(renderSize, {static_cast<double>(width()), static_cast<double>(height())});
  // Emptied first and filled only at the end of the checks, so layout_ holds a value exactly when
  // there is a box to show.
  layout_.reset();
  std::optional<CGRect> view;
  if (const auto& titleID = state_.selectedTitleID()) {
    const platform::CMTime time = playback_.currentTime.value();
    auto rendered = installedTitle(time, composition.get());
    // The player may show another title at this time than the selected one; the box then stays
    // away. Without a composition the render size is zero and there is no title either.
    if (rendered && rendered->id == *titleID) {
      if (const auto box = renderRect(rendered, time, renderSize)) view = viewRect(*box, video, renderSize);
      if (view) layout_ = Layout{*titleID, std::move(rendered), time, renderSize, video};
    }
  }
  if (!layout_) {
    // During a drag this also ends it, by way of the box's hideEvent.
    box_->hide();
    return;
  }
  // The picture keeps the title at its old place until the release is written; only the box
  // follows the pointer.
  const CGRect live = liveRect(*view, {dragTranslation_.x(), dragTranslation_.y()});
  // Unchanged on most playhead ticks: then nothing is repainted for the box.
  box_->setGeometry(QRectF(live.minX(), live.minY(), live.width(), live.height()).toAlignedRect());
  if (box_->isHidden()) box_->show();
}

void TitleOffsetOverlay::dragChanged(const QPointF& translation) {
  if (dragTranslation_.isNull()) box_->update();  // brighter while dragged
  dragTranslation_ = translation;
  if (layout_) captureStart(dragStartedOn_, installedStart(layout_->titleID, playback_.installedSnapshot()));
  refresh();
}

// The translation is cleared before the closing refresh, or the box would be drawn shifted by a
// drag that is already over. If the box has no layout, the drag ends without a write.
void TitleOffsetOverlay::dragEnded(const QPointF& translation) {
  const auto start = consumeStart(dragStartedOn_);
  dragTranslation_ = {};
  box_->update();
  if (layout_) {
    // A copy, so that the values and the rendered title stay put whatever the write below sets
    // off.
    const Layout used = *layout_;
    // The entrance is taken at the time of the last layout, not at the present playhead, so that
    // it matches the box the pointer was moving.
    const auto entrance = used.rendered->transform(used.time, used.renderSize);
    const auto delta = offsetDelta({translation.x(), translation.y()}, used.videoRect, used.renderSize, entrance);
    if (delta) commitDrag(state_, used.titleID, playback_.installedSnapshot(), start, *delta);
  }
  refresh();
}

// The refresh is posted, not run, because the box may have been hidden from within refresh()
// itself.
void TitleOffsetOverlay::dragLost() {
  dragTranslation_ = {};
  posted_.schedule();
}

void TitleOffsetOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh();
}

void TitleOffsetOverlay::mousePressEvent(QMouseEvent* event) {
  // Outside the box the click belongs to the canvas beneath.
  event->ignore();
}

}  // namespace tamrin
