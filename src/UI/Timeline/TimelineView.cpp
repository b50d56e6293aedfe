/*
 * Lays the project out as rows and blocks in a Frame and routes mouse, wheel, pinch and tooltip
 * events against that layout. A Frame is built afresh per call from the shared state and the
 * scroll offset in view_, so hit testing follows the same geometry code as the layout. Changes in
 * the state funnel through scheduleRefresh into refresh, which settles zoom, scroll offset and
 * scroll bar before it asks for a paint. A left press records what it hit and the scale at that
 * moment, and the moves and the release act on that record. Hit testing works in content
 * coordinates, which contentPoint derives from widget coordinates.
 */
#include "UI/Timeline/TimelineView.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "Platform/Json/SaturatingCast.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Timeline/TimelineClipText.h"
#include "UI/Timeline/TimelineClipTextLayout.h"
#include "UI/Timeline/TimelineScrollBar.h"
#include "UI/Timeline/TimelineZoomControls.h"

namespace tamrin {

using platform::UUID;

namespace {

// A press that moves less than this is a tap.
constexpr double kDragMinimumDistance = 3;
constexpr double kControlHeight = 12;
constexpr double kControlSpacing = 6;
constexpr double kButtonWidth = 12;

// Headings are few and repeat on every pass.
double headingWidth(const std::string& text) {
  static std::map<std::string, double> widths;
  if (const auto known = widths.find(text); known != widths.end()) return known->second;
  QFont font = QApplication::font();
  font.setPixelSize(9);
  font.setWeight(QFont::DemiBold);
  return widths[text] = QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text));
}

// The button an empty lane box shows, leading with an 8 pt inset, centred in the box.
TimelineView::PaintedButton emptyLaneButton(TimelineDrops::EmptyLaneButton made, const TimelineView::LaneRow& row) {
  // Keyed by the label alone, so a text is measured at 11 px on first use and looked up
  // afterwards.
  static std::map<std::string, double> widths;
  auto known = widths.find(made.text);
  if (known == widths.end()) {
    QFont font = QApplication::font();
    font.setPixelSize(11);
    known = widths.emplace(made.text, QFontMetricsF(font).horizontalAdvance(QString::fromStdString(made.text))).first;
  }
  // A label measuring 60 makes a button 73 wide; in a row with top 100 and height 40 its own top
  // lands at 113.
  const double width = 9 + 4 + known->second;
  return {made.symbol, made.text, {}, 8, row.top + (row.height - 14) / 2, width, 14, std::move(made.press)};
}

}  // namespace

void installTimelineAccessibility();

// One left-button gesture from press to release. It holds copies of what was hit, because the
// Frame that the hit test searched is gone once mousePressEvent returns. Which optionals are
// filled depends on `hit`.
struct TimelineView::Press {
  Hit hit = Hit::none;
  QPointF start;  // content coordinates
  std::optional<Block> block;  // its clip points at `clip`: the project may change during the gesture
  std::optional<VideoClip> clip;
  // Row index in Frame::rows, then the index within that row's controls.
  std::optional<std::pair<std::size_t, std::size_t>> control;
  std::optional<OverlayBlockLayout> overlay;
  std::optional<PaintedButton> button;
  std::optional<Marker> marker;
  // Scale and duration as they were at the press; drags, scrubbing and the blade cut keep using
  // them, so a zoom change in mid-gesture does not alter the pixel-to-time ratio.
  double pps = 0;
  double contentSeconds = 0;
  bool dragging = false;
};

TimelineView::TimelineView(ViziState& state, QWidget* parent)
    : QWidget(parent), state_(state), gestures_(state, view_), overlayLane_(state, view_), pinch_(state, view_) {
  installTimelineAccessibility();
  setMouseTracking(true);
  setAcceptDrops(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  scrollBar_ = new TimelineScrollBar(this);
  scrollBar_->hide();
  // The bridge reaches the view through these closures alone: it reads and writes the offset via
  // setScrollX and shares pendingScroll with applyScrollTargetIfNeeded. The scroll bar has to
  // exist before attach.
  bridge_ = new TimelineScrollBridge::Coordinator(TimelineScrollBridge{
      [this] { return view_.scrollX; }, [this](double x) { setScrollX(x); }, [this] { return view_.pendingScroll; },
      [this](std::optional<TimelineScrollTarget> target) { view_.pendingScroll = target; },
      [this] { return static_cast<double>(width()); }});
  bridge_->setParent(this);
  bridge_->attach(scrollBar_);
  zoomControls_ = new TimelineZoomControls(state_, this);
  teaserTimer_ = new QTimer(this);
  // Roughly 60 ticks a second. Each tick runs updateTeaserTimer again before it repaints.
  teaserTimer_->setInterval(16);
  connect(teaserTimer_, &QTimer::timeout, this, [this] {
    updateTeaserTimer();
    update();
  });
  subscriptions_.push_back(transitionTeaser.session.subscribe(
      [this](const auto&) {
        updateTeaserTimer();
        update();
      },
      platform::Published<std::optional<TransitionHoverTeaser::Session>>::Delivery::changesOnly));
  subscriptions_.push_back(state_.playback().currentTime.subscribe([this](const auto&) { playheadMoved(); }));
  subscriptions_.push_back(state_.playback().duration.subscribe([this](const auto&) { scheduleRefresh(); }));
  // Seeds the remembered values so that the first refreshPass does not take the opening zoom,
  // blade mode, selection or revision for a change.
  lastZoom_ = state_.timelineZoom();
  lastBladeMode_ = state_.bladeMode();
  lastSelection_ = state_.selectedClipIDs();
  lastProjectRevision_ = state_.currentProjectRevision();
  subscriptions_.push_back(state_.objectWillChange.subscribe([this] { scheduleRefresh(); }));
  subscriptions_.push_back(state_.waveforms.subscribe([this](const WaveformStore::Cache&) { scheduleRefresh(); }));
}

TimelineView::~TimelineView() {
  // The callbacks capture `this`, so the subscriptions go before the rest is torn down.
  subscriptions_.clear();
  // The elements are held by accessibility id. Qt keeps registered interfaces in its own cache, so
  // they are deleted by id here and do not outlive the view they describe.
  for (const auto& [id, element] : clipElements_) QAccessible::deleteAccessibleInterface(element);
  for (const auto element : controlElements_) QAccessible::deleteAccessibleInterface(element);
  for (const auto element : overlayElements_) QAccessible::deleteAccessibleInterface(element);
  if (playheadElement_ != 0) QAccessible::deleteAccessibleInterface(playheadElement_);
}

std::optional<double> TimelineView::laneTopY(int trackIndex) const {
  return TimelineGeometry::laneTopY(state_.project(), trackIndex);
}

std::optional<int> TimelineView::laneTrackIndex(double y, VideoTrack::Kind kind) const {
  return TimelineGeometry::laneTrackIndex(state_.project(), y, kind);
}

void TimelineView::cancelOffWindowPrefetches(double scrollX, double viewportWidth,
                                             const TimelineMetrics::TimelineScale& scale) {
  TimelineLanePlanning::cancelOffWindowPrefetches(state_.waveforms, state_.project(), scrollX, viewportWidth, scale);
}

// Content x counts from the start of the timeline and content y from the bottom of the ruler. With
// a scroll offset of 200, widget x 50 becomes content x 250. A negative y means the point is on
// the ruler, which updateHover relies on.
QPointF TimelineView::contentPoint(const QPointF& widgetPoint) const {
  return {widgetPoint.x() + view_.scrollX, widgetPoint.y() - rulerHeight};
}

QPointF TimelineView::widgetPoint(const QPointF& contentPoint) const {
  return {contentPoint.x() - view_.scrollX, contentPoint.y() + rulerHeight};
}

// The inexpensive part of a layout: sizes, scale and time windows, without lanes or blocks. It
// reads view_.scrollX, so a new offset must be stored before the call.
TimelineView::Frame TimelineView::frameScale() const {
  Frame frame;
  frame.width = width();
  frame.height = height();
  frame.scrollX = view_.scrollX;
  const auto revision = state_.currentProjectRevision();
  // The duration is worked out again only when the project revision differs from the cached one;
  // an edit that left the revision alone would keep the old duration.
  if (!contentSeconds_ || contentSeconds_->first != revision) {
    contentSeconds_ = std::make_pair(revision, TimelineMetrics::contentDurationSeconds(state_.project()));
  }
  frame.contentSeconds = contentSeconds_->second;
  frame.scale = TimelineMetrics::scale(frame.contentSeconds, state_.timelineZoom());
  // A view without width gets a scale of 0, which layoutFrame tests before dividing by it.
  frame.pps = frame.width > 0 ? frame.scale.pixelsPerSecond(frame.width) : 0;
  frame.contentWidth = frame.scale.contentWidth(frame.width);
  frame.laneAreaHeight = std::max(frame.height - rulerHeight, 0.0);
  // Both windows start from the same offset: this one is widened by the overscan, while
  // visibleWindow covers just the viewport. The lane plan takes both.
  frame.renderWindow = frame.scale.renderWindow(view_.scrollX, frame.width, TimelineMetrics::cullingOverscanViewports);
  frame.visibleWindow = frame.scale.renderWindow(view_.scrollX, frame.width, 0);
  return frame;
}

// Infinite paint bounds cull no blocks, so hit testing sees all that the lane plan yields, and the
// marker window stays the full render window.
TimelineView::Frame TimelineView::layoutFrame() const {
  return layoutFrame(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
}

// The paint bounds are content x positions. Blocks wholly outside them are dropped, but rows are
// built for every lane regardless. The blocks point at clips inside the project they were laid out
// from, so a Frame must not be used after that project or the preview has changed.
TimelineView::Frame TimelineView::layoutFrame(double paintLeft, double paintRight) const {
  Frame frame = frameScale();
  frame.paintLeft = paintLeft;
  frame.paintRight = paintRight;
  frame.markerWindow = frame.renderWindow;
  // Narrows the markers to the painted strip: at 50 pixels per second, a strip from 500 to 750
  // becomes 10 s to 15 s, then is clipped to the render window. While a teaser session is live the
  // markers keep the whole render window.
  if (frame.pps > 0 && std::isfinite(paintLeft) && std::isfinite(paintRight) && !transitionTeaser.session.value()) {
    double from = paintLeft / frame.pps;
    double to = paintRight / frame.pps;
    if (frame.renderWindow) {
      from = std::max(from, frame.renderWindow->lowerBound);
      to = std::min(to, frame.renderWindow->upperBound);
    }
    // A strip outside the render window can leave `to` below `from`. The max turns that into an
    // empty window, so 20 and 12 become 20 to 20, not a reversed range.
    frame.markerWindow = TimelineMetrics::SecondsWindow{from, std::max(from, to)};
  }
  // During an edit gesture the preview, when there is one, replaces the real project for the whole
  // layout, lanes included.
  const VideoProject& drawn = view_.previewProject ? *view_.previewProject : state_.project();
  std::set<UUID> alwaysInclude;
  if (view_.dragClipID) alwaysInclude.insert(*view_.dragClipID);
  frame.lanes = Lanes::of(drawn);
  frame.primaryClipID = state_.selectedClipID();
  const auto& lanes = frame.lanes;
  std::vector<std::int64_t> videoIndices(lanes.videoTrackIndices.begin(), lanes.videoTrackIndices.end());
  const auto base = lanes.baseTrackIndex ? std::optional<std::int64_t>(*lanes.baseTrackIndex) : std::nullopt;

  // The clips each row builds, gathered first so that the blocks are made once each, in place:
  // a clip is costly to copy and one growing list would copy every block made before.
  struct Planned {
    const VideoClip* clip;
    WaveformStore::FetchPolicy fetchPolicy;
    std::size_t row;
    double startSeconds;
    double durationSeconds;
  };
  std::vector<Planned> planned;
  std::vector<std::string> laneLabels;
  // Finishes a row: places its controls, plans its clips and stores it with its label. frame.rows
  // and laneLabels grow together, so one index serves both.
  const auto addRow = [&](LaneRow row, const SharedValueList<VideoClip>* clips, std::string label) {
    // A heading 30 wide followed by two buttons puts them at x 4, 40 and 58: each step adds the
    // width and 6 of spacing.
    double x = 4;
    for (const auto& item : row.controls) {
      const double w = item.role == TimelineLaneControls::Role::heading ? headingWidth(item.text) : kButtonWidth;
      row.controlX.push_back(x);
      row.controlWidth.push_back(w);
      x += w + kControlSpacing;
    }
    // Taken before the push below, so it is the index this row is about to get; the planned clips
    // find their row by it.
    const std::size_t index = frame.rows.size();
    // A lane without a track has no clip list, yet still gets its row, controls and label.
    if (clips) {
      visitLaneRenderPlan(*clips, frame.pps, frame.renderWindow, frame.visibleWindow, alwaysInclude,
                          [&](const VideoClip& clip, WaveformStore::FetchPolicy policy) {
                            planned.push_back({&clip, policy, index, platform::CMTimeGetSeconds(clip.timelineStart.cmTime()),
                                               platform::CMTimeGetSeconds(clip.duration.cmTime())});
                          });
    }
    frame.rows.push_back(std::move(row));
    laneLabels.push_back(std::move(label));
  };

  for (int i = 0; i < lanes.videoLaneCount; ++i) {
    LaneRow row;
    row.lane = i;
    row.trackIndex = lanes.videoTrack(i);
    const VideoTrack* track = row.trackIndex ? &drawn.tracks[static_cast<std::size_t>(*row.trackIndex)] : nullptr;
    // A lane with no track behind it counts as the base lane.
    row.isBase = !row.trackIndex || row.trackIndex == lanes.baseTrackIndex;
    row.isEmpty = !track || track->clips.empty();
    // The check that the row has a track matters: two empty optionals compare equal, so without it
    // a trackless lane would light up whenever no target track is set.
    row.isDropTarget = view_.videoDropTargetLane == i || (row.trackIndex && view_.dragTargetTrack == row.trackIndex);
    row.top = lanes.videoLaneTop(i);
    row.height = videoBlockHeight;
    const auto identity = EditorControlA11y::videoLaneIdentity(
        row.trackIndex ? std::optional<std::int64_t>(*row.trackIndex) : std::nullopt, videoIndices, base);
    row.controls = TimelineLaneControls::videoLaneControls(state_, row.trackIndex, row.isBase, identity, row.isEmpty,
                                                           i == lanes.videoLaneCount - 1);
    // Needs row.top and row.height, which the button is centred on, so they are set first. The row
    // itself is moved away by addRow and must not be read after that.
    if (row.isEmpty) row.emptyButton = emptyLaneButton(TimelineDrops::videoLaneButton(state_, row.trackIndex, row.isBase), row);
    const auto number = std::get<EditorControlA11y::VideoLane>(identity).number;
    std::string label = TimelineClipText::videoLaneLabel(row.isBase, number);
    addRow(std::move(row), track ? &track->clips : nullptr, std::move(label));
  }
  for (int i = 0; i < lanes.audioLaneCount; ++i) {
    LaneRow row;
    row.isAudio = true;
    row.lane = i;
    row.trackIndex = lanes.audioTrack(i);
    const VideoTrack* track = row.trackIndex ? &drawn.tracks[static_cast<std::size_t>(*row.trackIndex)] : nullptr;
    row.isEmpty = !track || track->clips.empty();
    row.isDropTarget = view_.audioDropTargetLane == i || (row.trackIndex && view_.dragTargetTrack == row.trackIndex);
    row.top = lanes.audioLaneTop(i);
    row.height = audioBlockHeight;
    // The controls take the lane number counted from 1, while audioLaneLabel below takes the index
    // counted from 0.
    row.controls =
        TimelineLaneControls::audioLaneControls(state_, i + 1, row.trackIndex, row.isEmpty, i + 1 == lanes.audioLaneCount);
    if (row.isEmpty) row.emptyButton = emptyLaneButton(TimelineDrops::audioLaneButton(state_, row.trackIndex), row);
    addRow(std::move(row), track ? &track->clips : nullptr, TimelineClipText::audioLaneLabel(i));
  }
  // Reserving room for the whole plan keeps the vector from moving blocks while it fills; culling
  // may leave some of the room unused.
  frame.blocks.reserve(planned.size());
  for (const auto& plan : planned) {
    const LaneRow& row = frame.rows[plan.row];
    Block block{plan.clip, plan.fetchPolicy, row.isAudio, row.lane, row.trackIndex};
    block.x = frame.pps * plan.startSeconds;
    block.durationSeconds = plan.durationSeconds;
    block.width = blockWidth(frame.pps, plan.durationSeconds);
    // Tests the width from blockWidth, not the bare duration. A block that just touches a paint
    // edge is kept.
    if (block.x > paintRight || block.x + block.width < paintLeft) continue;
    block.y = row.top;
    block.height = row.height;
    block.laneLabel = laneLabels[plan.row];
    frame.blocks.push_back(std::move(block));
  }
  // Runs last, when the rows and blocks of the frame are complete.
  layoutPeriphery(frame, drawn);
  return frame;
}

// MARK: - Refresh, viewport and scrolling

void TimelineView::scheduleRefresh() {
  // What the refresh itself writes (the viewport report, the consumed scroll target) is read
  // again at once, before the paint, instead of in one more turn that would paint again.
  if (refreshing_) {
    refreshAgain_ = true;
    return;
  }
  // However many changes arrive in one turn of the event loop, a single refresh is queued. The
  // call is bound to `this`, so Qt drops it if the view is destroyed first.
  if (refreshPosted_) return;
  refreshPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before refresh runs, because refresh may end by calling scheduleRefresh, which
        // would return without posting if the flag were still set.
        refreshPosted_ = false;
        refresh();
      },
      Qt::QueuedConnection);
}

// Runs passes until one of them triggers no further change. A call made from inside a pass just
// asks for another pass, so refreshPass is not re-entered through here.
void TimelineView::refresh() {
  if (refreshing_) {
    refreshAgain_ = true;
    return;
  }
  refreshing_ = true;
  // Two passes settle it: the second writes nothing the first has not already reported.
  for (int pass = 0; pass < 3; ++pass) {
    refreshAgain_ = false;
    refreshPass();
    if (!refreshAgain_) break;
  }
  // Must be cleared before the line below, since scheduleRefresh posts nothing while it is set.
  refreshing_ = false;
  if (refreshAgain_) scheduleRefresh();
}

// Compares the state with the values remembered from the last pass and reacts to the differences,
// then brings the scroll bar, zoom controls and accessibility into line. The order counts: zoom
// and scroll offset come first, the scroll bar's range next, and the pending scroll after that.
void TimelineView::refreshPass() {
  if (state_.selectedClipIDs() != lastSelection_) {
    lastSelection_ = state_.selectedClipIDs();
    // A teaser session does not survive a change of selection or, below, of project revision.
    transitionTeaser.session.set(std::nullopt);
  }
  if (state_.currentProjectRevision() != lastProjectRevision_) {
    lastProjectRevision_ = state_.currentProjectRevision();
    transitionTeaser.session.set(std::nullopt);
  }
  if (state_.bladeMode() != lastBladeMode_) {
    lastBladeMode_ = state_.bladeMode();
    // The pointer starts plain in either mode; the next hover picks the cross or the resize shape.
    setCursor(Qt::ArrowCursor);
  }
  // Scale and scroll only: the lanes and blocks are laid out once, by the paint.
  const Frame frame = frameScale();
  if (state_.timelineZoom() != lastZoom_) {
    lastZoom_ = state_.timelineZoom();
    // At zoom 1 or below the timeline starts at its left edge again, and a scroll still pending
    // from the earlier zoom is dropped.
    if (lastZoom_ <= 1) {
      view_.pendingScroll.reset();
      setScrollX(0);
    }
    // Reads the offset from view_ and not from the frame, which was made before setScrollX(0) may
    // have moved it.
    cancelOffWindowPrefetches(view_.scrollX, frame.width, frame.scale);
  }
  // Covers changes of duration and width; a changed offset is reported by setScrollX itself.
  if (frame.contentSeconds != lastContentSeconds_ || frame.width != lastWidth_) {
    lastContentSeconds_ = frame.contentSeconds;
    lastWidth_ = frame.width;
    reportViewport(frame);
  }
  // A target set before the view is first shown stays in the state until showEvent.
  if (isOnScreen_) applyScrollTargetIfNeeded();
  syncScrollBar(frame);
  zoomControls_->setZoom(state_.timelineZoom());
  placeZoomControls();
  // Comes after syncScrollBar, which decides whether the bar is visible and how far it can go.
  applyPendingScroll();
  updateTeaserTimer();
  accessibilityChanged();
  update();
}

// While the bar is hidden the target is left alone: in the unzoomed case syncScrollBar has already
// cleared it.
void TimelineView::applyPendingScroll() {
  if (view_.pendingScroll && !scrollBar_->isHidden()) TimelineScrollBridge::update(*bridge_, scrollBar_);
}

void TimelineView::placeZoomControls() {
  const QSize size = zoomControls_->sizeHint();
  const int h = std::min(size.height(), static_cast<int>(rulerHeight));
  const QRect place(width() - 4 - size.width(), (static_cast<int>(rulerHeight) - h) / 2, size.width(), h);
  // Setting the geometry only when it differs spares the controls needless layout work, as this
  // runs on each refresh pass.
  if (zoomControls_->geometry() != place) zoomControls_->setGeometry(place);
}

void TimelineView::reportViewport(const Frame& frame) {
  state_.reportTimelineViewport(frame.width, view_.scrollX, frame.contentSeconds);
}

// Consumes the state's scroll target. The target is also kept as pendingScroll because the scroll
// bar may still have its range from the previous zoom and would clamp the new value;
// applyPendingScroll follows up once the range is right. Clearing the target last means that a
// second pass finds nothing to apply.
void TimelineView::applyScrollTargetIfNeeded() {
  const auto target = state_.timelineScrollTarget();
  if (!target) return;
  view_.pendingScroll = target;
  setScrollX(target->x);
  state_.setTimelineScrollTarget(std::nullopt);
}

// Moves the viewport and tells everything that depends on it: the state's viewport report,
// waveform prefetches, the bar and accessibility. A non-finite offset becomes 0, and an unchanged
// one returns before any of that work.
void TimelineView::setScrollX(double x) {
  if (!std::isfinite(x)) x = 0;
  if (x == view_.scrollX) return;
  view_.scrollX = x;
  const Frame frame = frameScale();
  reportViewport(frame);
  cancelOffWindowPrefetches(view_.scrollX, frame.width, frame.scale);
  if (scrollBar_->value() != platform::saturatingInt32(x)) scrollBar_->setValue(platform::saturatingInt32(x));
  accessibilityChanged();
  update();
}

void TimelineView::syncScrollBar(const Frame& frame) {
  const bool zoomed = state_.timelineZoom() > 1;
  scrollBar_->setVisible(zoomed);
  if (!zoomed) {
    // Unzoomed there is nothing to scroll to.
    view_.pendingScroll.reset();
    return;
  }
  // Content 2400.5 wide in a view of 800 gives 1601: rounding up keeps the last fraction of a
  // pixel reachable. Content narrower than the view gives 0 instead of a negative range.
  const int maximum = std::max(platform::saturatingInt32(std::ceil(frame.contentWidth - frame.width)), 0);
  const int barHeight = scrollBar_->sizeHint().height();
  scrollBar_->setGeometry(0, height() - barHeight, width(), barHeight);
  scrollBar_->setRange(0, maximum);
  scrollBar_->setPageStep(std::max(platform::saturatingInt32(frame.width), 1));
  scrollBar_->setSingleStep(20);
}

void TimelineView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Until the widget is visible its place on screen is not settled, so the origin stays at zero;
  // showEvent fills it in.
  const QPoint origin = isVisible() ? mapToGlobal(QPoint(0, 0)) : QPoint();
  view_.timelineScreenFrame = {{static_cast<double>(origin.x()), static_cast<double>(origin.y())},
                               {static_cast<double>(width()), static_cast<double>(height())}};
  refresh();
}

void TimelineView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The setup below runs for the first show; later ones return here because isOnScreen_ is already
  // set.
  if (isOnScreen_) return;
  isOnScreen_ = true;
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  view_.timelineScreenFrame = {{static_cast<double>(origin.x()), static_cast<double>(origin.y())},
                               {static_cast<double>(width()), static_cast<double>(height())}};
  const Frame frame = frameScale();
  // Recorded along with the report below, so that the refresh at the end does not report the same
  // viewport again.
  lastWidth_ = frame.width;
  lastContentSeconds_ = frame.contentSeconds;
  reportViewport(frame);
  applyScrollTargetIfNeeded();
  refresh();
}

// MARK: - Pointer

TimelineClipGestures::Modifiers TimelineView::modifiers(Qt::KeyboardModifiers flags) {
  return {flags.testFlag(Qt::ControlModifier), flags.testFlag(Qt::ShiftModifier)};
}

// The view has the NoFocus policy, so a click on it does not take the keyboard from a text field
// by itself; this does it explicitly.
void TimelineView::resignFocus() {
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
}

// With a zone of 8, a block at x 100 and 80 wide answers for 100 to 108 and for 172 to 180, edges
// included.
bool TimelineView::isInTrimZone(const Block& block, double contentX) const {
  const double zone = trimEdgeZoneWidth(block.width);
  const double x = contentX - block.x;
  return (x >= 0 && x <= zone) || (x >= block.width - zone && x <= block.width);
}

// Searches backwards, so where blocks overlap the one laid out later wins. The result points into
// the frame and is valid only as long as the frame is.
const TimelineView::Block* TimelineView::blockAt(const Frame& frame, const QPointF& content) const {
  for (auto it = frame.blocks.rbegin(); it != frame.blocks.rend(); ++it) {
    // The trim zones (at least 6 pt) may reach past a narrow block.
    const double zone = trimEdgeZoneWidth(it->width);
    // For a block at x 100, 4 wide with a zone of 6, the reach is 98 to 106: each zone extends
    // past the opposite edge. On a wide block the zones lie inside and change nothing.
    const double left = std::min(it->x, it->x + it->width - zone);
    const double right = std::max(it->x + it->width, it->x + zone);
    if (content.x() >= left && content.x() <= right && content.y() >= it->y && content.y() <= it->y + it->height) {
      return &*it;
    }
  }
  return nullptr;
}

std::optional<std::pair<std::size_t, std::size_t>> TimelineView::controlAt(const Frame& frame,
                                                                          const QPointF& content) const {
  for (std::size_t r = 0; r < frame.rows.size(); ++r) {
    const auto& row = frame.rows[r];
    // The strip of controls begins 16 above the row: for a row top of 100 it covers y 84 to 96.
    const double top = row.top - 16;
    if (content.y() < top || content.y() > top + kControlHeight) continue;
    for (std::size_t i = 0; i < row.controls.size(); ++i) {
      // Headings are plain text and take no clicks, though they do occupy space in the strip.
      if (row.controls[i].role == TimelineLaneControls::Role::heading) continue;
      if (content.x() >= row.controlX[i] && content.x() <= row.controlX[i] + row.controlWidth[i]) {
        return std::make_pair(r, i);
      }
    }
  }
  return std::nullopt;
}

// The order of the tests is the priority where targets overlap: blade mode takes the press
// whatever lies below, then come lane controls, heading buttons, markers, overlays, the other
// buttons, clips, and last the empty background.
void TimelineView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPointF content = contentPoint(event->position());
  // A press on the ruler creates no Press, so the moves that follow count as hovering.
  if (event->position().y() < rulerHeight) return;
  const Frame frame = layoutFrame();
  press_ = std::make_unique<Press>();
  press_->start = content;
  press_->pps = frame.pps;
  press_->contentSeconds = frame.contentSeconds;
  if (state_.bladeMode()) {
    press_->hit = Hit::blade;
    return;
  }
  if (const auto control = controlAt(frame, content)) {
    press_->hit = Hit::control;
    press_->control = control;
    return;
  }
  // Tells a heading button from the others by whether the pointer lies within the headingButtons
  // array. Any other button waits for the second lookup further down, behind markers and overlays.
  // The empty check comes first because front() needs an element.
  if (const PaintedButton* button = buttonAt(frame, content); button && !frame.headingButtons.empty() &&
                                                              button >= &frame.headingButtons.front() &&
                                                              button <= &frame.headingButtons.back()) {
    press_->hit = Hit::button;
    press_->button = *button;
    return;
  }
  if (const Marker* marker = markerAt(frame, content)) {
    press_->hit = Hit::marker;
    press_->marker = *marker;
    return;
  }
  if (const OverlayBlockLayout* overlay = overlayBlockAt(frame, content)) {
    press_->hit = Hit::overlay;
    press_->overlay = *overlay;
    return;
  }
  if (const PaintedButton* button = buttonAt(frame, content)) {
    press_->hit = Hit::button;
    press_->button = *button;
    return;
  }
  if (const Block* block = blockAt(frame, content)) {
    press_->hit = Hit::clip;
    press_->clip = *block->clip;
    press_->block = *block;
    // The copied block still points into the project until this line turns it to the clip copied
    // just above. The pointer stays good when the release moves press_, because the Press object
    // itself stays where it is on the heap.
    press_->block->clip = &*press_->clip;
    return;
  }
  press_->hit = Hit::background;
  if (!view_.dragClipID && !view_.overlayDragID) resignFocus();
  // Scrubbing starts with the press itself, without the minimum distance that clip and overlay
  // drags need.
  gestures_.scrubChanged(content.x(), frame.pps, frame.contentSeconds);
}

void TimelineView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF content = contentPoint(event->position());
  if (!press_ || !(event->buttons() & Qt::LeftButton)) {
    updateHover(content, layoutFrame());
    return;
  }
  switch (press_->hit) {
    case Hit::clip: {
      const QPointF moved = content - press_->start;
      // A move of (2, 2) is about 2.8 long and still a tap; (3, 0) starts the drag. Once started
      // it stays a drag, even if the pointer returns to where it began.
      if (!press_->dragging && std::hypot(moved.x(), moved.y()) < kDragMinimumDistance) return;
      press_->dragging = true;
      const TimelineClipGestures::DragValue value{{press_->start.x(), press_->start.y()}, {content.x(), content.y()}};
      gestures_.clipDragChanged(*press_->clip, press_->block->width, press_->pps, value, modifiers(event->modifiers()));
      update();
      return;
    }
    case Hit::overlay: {
      const QPointF moved = content - press_->start;
      if (!press_->dragging && std::hypot(moved.x(), moved.y()) < kDragMinimumDistance) return;
      press_->dragging = true;
      overlayLane_.overlayDrag(press_->overlay->item, press_->overlay->block.width, press_->pps, press_->start.x(),
                               moved.x());
      update();
      return;
    }
    case Hit::background:
      if (!view_.dragClipID && !view_.overlayDragID && !state_.bladeMode()) resignFocus();
      gestures_.scrubChanged(content.x(), press_->pps, press_->contentSeconds);
      return;
    case Hit::blade:
      // Keeps the blade position following the pointer while the button is held; the cut happens
      // on release.
      updateHover(content, layoutFrame());
      return;
    // These act on release, so movement in between has no effect.
    case Hit::none:
    case Hit::control:
    case Hit::button:
    case Hit::marker:
      return;
  }
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !press_) return QWidget::mouseReleaseEvent(event);
  // Moving the press out first leaves press_ empty while the handlers run, so anything they set
  // off sees no gesture in progress.
  const auto press = std::move(press_);
  const QPointF content = contentPoint(event->position());
  switch (press->hit) {
    case Hit::clip:
      if (press->dragging) {
        gestures_.clipDragEnded();
      } else {
        resignFocus();
        gestures_.tapClip(press->clip->id, press->block->isAudio, modifiers(event->modifiers()));
      }
      break;
    case Hit::background:
      gestures_.scrubEnded(content.x() - press->start.x(), content.y() - press->start.y());
      break;
    case Hit::blade:
      gestures_.bladeCut(content.x(), content.y(), press->pps);
      break;
    // The action runs only when the release lands on the same row and control as the press, so
    // sliding off cancels it. The layout is built anew because the rows may have changed since.
    case Hit::control: {
      const Frame frame = layoutFrame();
      const auto control = controlAt(frame, content);
      if (control && control == press->control) {
        const auto pressAction = frame.rows[control->first].controls[control->second].press;
        if (pressAction) pressAction();
      }
      break;
    }
    case Hit::overlay:
      if (press->dragging) {
        overlayLane_.overlayDragEnded(press->overlay->item);
      } else {
        resignFocus();
        overlayLane_.tap(press->overlay->item);
      }
      break;
    case Hit::button: {
      const Frame frame = layoutFrame();
      const PaintedButton* button = buttonAt(frame, content);
      // Painted buttons are rebuilt with each layout and have no identity of their own, so symbol
      // and y stand in for one. The action run is the one from the current layout, not the one
      // copied at the press.
      if (button && button->symbol == press->button->symbol && button->y == press->button->y && button->press) {
        button->press();
      }
      break;
    }
    case Hit::marker:
      // The clip on the marker's left becomes selected, wherever the button is released.
      state_.setSelectedClipID(press->marker->leftID);
      break;
    case Hit::none:
      break;
  }
  refresh();
}

// Works out what lies under the pointer and updates the blade position in blade mode, or else the
// marker, the hovered id and the cursor.
void TimelineView::updateHover(const QPointF& content, const Frame& frame) {
  if (state_.bladeMode()) {
    const bool inside = content.y() >= 0 && content.x() >= 0 && content.x() <= frame.contentWidth;
    view_.bladeX = inside ? std::optional<double>(content.x()) : std::nullopt;
    setCursor(inside ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
    return;
  }
  // Marker, overlay and block are tried in the same order as in a press, each only if the one
  // before missed, so at most one of them is set. A point on the ruler, with y below 0, matches
  // none.
  const Marker* marker = content.y() >= 0 ? markerAt(frame, content) : nullptr;
  hoverMarker(marker);
  const OverlayBlockLayout* overlay = !marker && content.y() >= 0 ? overlayBlockAt(frame, content) : nullptr;
  const Block* block = !marker && !overlay && content.y() >= 0 ? blockAt(frame, content) : nullptr;
  const auto hovered = overlay ? std::optional<UUID>(overlay->item.id)
                               : (block ? std::optional<UUID>(block->clip->id) : std::nullopt);
  // Repaints when the hovered id changes, not on each move within the same clip.
  if (hovered != view_.hoveredClipID) {
    view_.hoveredClipID = hovered;
    update();
  }
  const bool inTrimZone = (block && isInTrimZone(*block, content.x())) ||
                          (overlay && [&] {
                            const double zone = trimEdgeZoneWidth(overlay->block.width);
                            const double x = content.x() - overlay->x;
                            return x <= zone || x >= overlay->block.width - zone;
                          }());
  setCursor(inTrimZone ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void TimelineView::wheelEvent(QWheelEvent* event) {
  // With no bar there is nothing to scroll, and ignoring the event lets a parent widget have it.
  if (scrollBar_->isHidden()) return event->ignore();
  const QPoint pixels = event->pixelDelta();
  if (pixels.isNull()) {
    // A notched wheel steps as the bar's own wheel handling does: lines of the single step, a
    // page with Ctrl or Shift, a vertical turn moving the lanes sideways.
    QCoreApplication::sendEvent(scrollBar_, event);
    return;
  }
  // A trackpad's pixel deltas move the lanes as far as the fingers went, along the dominant axis.
  const int delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
  const int before = scrollBar_->value();
  // Subtracting makes the content follow the fingers: from 100, a delta of 30 leads to 70. The bar
  // clamps the value to its range.
  scrollBar_->setValue(before - delta);
  // At either end the value does not move, so the event stays unaccepted and can pass on to a
  // parent.
  event->setAccepted(scrollBar_->value() != before);
}

// A header button's tooltip is its accessibility label.
bool TimelineView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
      case Qt::BeginNativeGesture: {
        // Where the viewport lies on screen now: the window may have moved since it was shown.
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        view_.timelineScreenFrame = {{static_cast<double>(origin.x()), static_cast<double>(origin.y())},
                                     {static_cast<double>(width()), static_cast<double>(height())}};
        pinch_.begin();
        break;
      }
      case Qt::ZoomNativeGesture: {
        const Frame frame = frameScale();
        // The cursor position is in screen coordinates, which is why the start of the gesture
        // renews timelineScreenFrame.
        if (pinch_.step(gesture->value(), QCursor::pos().x(), frame.width, frame.contentSeconds)) {
          // Applied ahead of the refresh so that its zoom handling cancels prefetches around the
          // new offset, not the old one.
          applyScrollTargetIfNeeded();
          refresh();
        }
        break;
      }
      case Qt::EndNativeGesture:
        pinch_.end();
        break;
      default:
        break;
    }
    event->accept();
    return true;
  }
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const Frame frame = layoutFrame();
  const QPointF content = contentPoint(help->pos());
  // Markers and painted buttons are asked first; if they give no tip, the lane controls below get
  // their turn. Blade mode shows no tips at all.
  if (!state_.bladeMode() && help->pos().y() >= rulerHeight) {
    QString tip;
    if (const Marker* marker = markerAt(frame, content)) {
      tip = QString::fromStdString(
          L10n::trf("%@ %.2fs", std::nullopt, {displayName(marker->kind), marker->seconds}, "Timeline marker tooltip"));
    } else if (const PaintedButton* button = buttonAt(frame, content); button && !button->tooltip.empty()) {
      tip = QString::fromStdString(button->tooltip);
    }
    if (!tip.isEmpty()) {
      QToolTip::showText(help->globalPos(), tip, this);
      return true;
    }
  }
  const auto control = state_.bladeMode() ? std::nullopt : controlAt(frame, content);
  if (!control) {
    // Takes away a tip left over from an earlier position.
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  QToolTip::showText(help->globalPos(), QString::fromStdString(frame.rows[control->first].controls[control->second].text),
                     this);
  return true;
}

// Undoes what updateHover set, since no further move arrives to clear it once the pointer is
// outside.
void TimelineView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  view_.bladeX.reset();
  view_.hoveredClipID.reset();
  hoverMarker(nullptr);
  setCursor(Qt::ArrowCursor);
  update();
}

}  // namespace tamrin
