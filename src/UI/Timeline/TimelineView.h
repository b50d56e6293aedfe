#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engine/Timeline/TimelineMetrics.h"
#include "Engine/Timeline/TransitionHoverTeaser.h"
#include "Platform/Observation/Subscription.h"
#include "Platform/System/UUID.h"
#include "UI/Timeline/ClipAXConfig.h"
#include "UI/Timeline/TimelineClipGestures.h"
#include "UI/Timeline/TimelineGeometry.h"
#include "UI/Timeline/TimelineKeyframeMarks.h"
#include "UI/Timeline/TimelineLaneControls.h"
#include "UI/Timeline/TimelineLanePlanning.h"
#include "UI/Timeline/TimelineMarks.h"
#include "UI/Timeline/TimelineDrops.h"
#include "UI/Timeline/TimelineOverlayLane.h"
#include "UI/Timeline/TimelinePinch.h"
#include "UI/Timeline/TimelineScrollBridge.h"
#include "UI/Timeline/TimelineTimeRuler.h"
#include "UI/Timeline/TimelineViewState.h"

class QScrollBar;
class QTimer;

namespace platform {
class Clock;
}

namespace tamrin {

class ViziState;
class TimelineAccessible;
class TimelineClipTextLayout;
class TimelineZoomControls;

// The timeline editor: a ruler row over the lane area with one video row per video lane and one
// audio row per audio lane. One painted widget draws every lane and block; hit regions come from
// the same per-pass geometry. Only clips meeting the render window are laid out. Gestures leave
// the view only as calls on the editor state; a drag previews in view state and commits on
// release. Refreshes are posted on the editor's will-change signal, so paint reads the state
// after the write. GUI thread only.
class TimelineView : public QWidget,
                     public TimelineGeometry,
                     public TimelineLanePlanning,
                     public TimelineKeyframeMarks,
                     public TimelineMarks {
  Q_OBJECT

 public:
  // "tamrin.timeline": the lane area's content coordinates (x from time 0, scroll added; y under
  // the ruler row).
  static constexpr const char* tlSpace = "tamrin.timeline";

  explicit TimelineView(ViziState& state, QWidget* parent = nullptr);
  ~TimelineView() override;

  ViziState& state() const { return state_; }
  const TimelineViewState& viewState() const { return view_; }
  TransitionHoverTeaser transitionTeaser;

  // The top of the lane that shows a track in the editor's project.
  std::optional<double> laneTopY(int trackIndex) const;
  std::optional<int> laneTrackIndex(double y, VideoTrack::Kind kind) const;
  void cancelOffWindowPrefetches(double scrollX, double viewportWidth, const TimelineMetrics::TimelineScale& scale);
  void applyScrollTargetIfNeeded();

  using OverlayBlockItem = TimelineOverlayLane::OverlayBlockItem;
  using OverlayBlock = TimelineOverlayLane::OverlayBlock;

  // One title or sticker block of the current pass, in drawing order (stickers over titles).
  struct OverlayBlockLayout {
    OverlayBlockItem item;
    OverlayBlock block;
    double x = 0;  // content coordinates
    double y = 0;
  };
  OverlayBlockLayout overlayBlockView(const OverlayBlockItem& item, double top, double pps) const;

  // A button the lane area paints and hit-tests itself (the overlay lane's heading buttons, an
  // empty lane's drop-target button).
  struct PaintedButton {
    std::string symbol;
    std::string text;     // shown (empty lanes) or spoken only (heading buttons)
    std::string tooltip;  // empty: none
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::function<void()> press;
  };

  // One built clip block of the current pass, in drawing order.
  struct Block {
    // Of the drawn project, which outlives the frame for one paint or one event handler.
    const VideoClip* clip = nullptr;
    WaveformStore::FetchPolicy fetchPolicy;
    bool isAudio = false;
    int lane = 0;
    std::optional<int> trackIndex;
    double x = 0;  // content coordinates
    double y = 0;
    double width = 0;
    double height = 0;
    double durationSeconds = 0;
    std::string laneLabel;
  };
  // One lane row of the current pass.
  struct LaneRow {
    bool isAudio = false;
    int lane = 0;
    std::optional<int> trackIndex;
    bool isBase = false;
    bool isEmpty = true;
    bool isDropTarget = false;
    double top = 0;
    double height = 0;
    std::vector<TimelineLaneControls::Item> controls;
    // Shown by a lane box without clips.
    std::optional<PaintedButton> emptyButton;
    std::vector<double> controlX;  // each item's leading x, content coordinates
    std::vector<double> controlWidth;
  };
  // Everything one layout pass computes.
  struct Frame {
    double width = 0;
    double height = 0;
    double laneAreaHeight = 0;
    double contentSeconds = 0;
    double pps = 0;
    double contentWidth = 0;
    double scrollX = 0;
    TimelineMetrics::TimelineScale scale;
    Window renderWindow;
    Window visibleWindow;
    TimelineGeometry::Lanes lanes;
    // The primary clip, read once per pass (the editor state sorts every clip to find it).
    std::optional<platform::UUID> primaryClipID;
    std::vector<LaneRow> rows;
    std::vector<Block> blocks;
    std::vector<OverlayBlockLayout> overlayBlocks;
    std::vector<PaintedButton> headingButtons;
    std::vector<Marker> markers;  // of the base lane, culled to `markerWindow`
    // The content x range a paint pass shows: all of it, or the strips of a partial repaint.
    double paintLeft = -std::numeric_limits<double>::infinity();
    double paintRight = std::numeric_limits<double>::infinity();
    // The render window, narrowed to the strips of a narrow repaint unless a teaser may reach into them.
    Window markerWindow;
  };
  Frame layoutFrame() const;
  // Only what meets the content x range [paintLeft, paintRight]: the blocks and markers a repaint
  // of that strip shows. Hit-testing and accessibility take the whole layout.
  Frame layoutFrame(double paintLeft, double paintRight) const;
  // The pass's size, scale, scroll and windows, without rows or blocks.
  Frame frameScale() const;

  // Where a point of the widget lies in the lane area's content coordinates.
  QPointF contentPoint(const QPointF& widgetPoint) const;
  QPointF widgetPoint(const QPointF& contentPoint) const;

  // Files dropped at content x on a lane (or a clip block of it) showing `trackIndex`; false when
  // refused (no local file, or no scale yet). The files are handed on by a posted completion.
  bool handleVideoDrop(const std::vector<std::filesystem::path>& urls, double x, std::optional<int> trackIndex, double pps);
  bool handleAudioDrop(const std::vector<std::filesystem::path>& urls, double x, double pps, std::optional<int> trackIndex);
  // The lit lane under a drag of files; written as the drag moves over the lane boxes.
  bool videoDropBinding(int lane) const { return view_.videoDropTargetLane == lane; }
  void setVideoDropBinding(int lane, bool targeted);
  bool audioDropBinding(int lane) const { return view_.audioDropTargetLane == lane; }
  void setAudioDropBinding(int lane, bool targeted);
  // What a video drop keeps of its files; the window's drop import classification.
  void setMediaOfDrop(TimelineDrops::MediaOfDrop mediaOf) { mediaOfDrop_ = std::move(mediaOf); }

  TimelineZoomControls* timelineZoomControls() const { return zoomControls_; }
  TimelineScrollBridge::Coordinator& scrollBridge() const { return *bridge_; }
  void setTimelineScreenFrame(const platform::CGRect& frame) { view_.timelineScreenFrame = frame; }
  // The teaser's time; the system clock unless set.
  void setClock(const platform::Clock* clock) { clock_ = clock; }
  // The ruler of the current scroll and scale.
  TimelineTimeRuler timeRuler() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Above zoom 1 the wheel scrolls the lanes as a horizontal scroll view does; zoom is left to
  // the pinch, the capsule and the shortcuts.
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class TimelineAccessible;
  struct Press;
  enum class Hit { none, background, blade, clip, control, overlay, button, marker };

  void scheduleRefresh();
  void refresh();
  void refreshPass();
  void reportViewport(const Frame& frame);
  void setScrollX(double x);
  void syncScrollBar(const Frame& frame);
  void syncAccessibility(const Frame& frame);
  // Screen-reader elements are kept in step while a client listens, else made when asked for.
  void accessibilityChanged();
  void ensureAccessibility();
  void updateHover(const QPointF& content, const Frame& frame);
  void resignFocus();
  static TimelineClipGestures::Modifiers modifiers(Qt::KeyboardModifiers flags);

  // Topmost first.
  const Block* blockAt(const Frame& frame, const QPointF& content) const;
  std::optional<std::pair<std::size_t, std::size_t>> controlAt(const Frame& frame, const QPointF& content) const;
  bool isInTrimZone(const Block& block, double contentX) const;

  // Every layer under the playhead, over `exposed` (widget coordinates).
  void paintBackdrop(class QPainter& painter, const Frame& frame, const QRect& exposed) const;
  void paintLaneRow(class QPainter& painter, const Frame& frame, const LaneRow& row) const;
  void paintBlock(class QPainter& painter, const Frame& frame, const Block& block) const;
  // The backdrop over `exposed` (widget coordinates) into the painter's pixels.
  void copyBackdrop(class QPainter& painter, const class QRegion& exposed) const;
  // Inside the block's outline, `lineWidth` wide, over the body.
  void paintWaveform(class QPainter& painter, const Frame& frame, const Block& block, const class QRectF& rect,
                     double lineWidth) const;
  void paintTrimHandles(class QPainter& painter, const Block& block) const;
  void paintTrimHandlesAt(class QPainter& painter, double x, double y, double width, double height, double inset) const;
  void paintOverlayLane(class QPainter& painter, const Frame& frame) const;
  void paintButton(class QPainter& painter, const PaintedButton& button, bool withText) const;
  void paintMarks(class QPainter& painter, const Frame& frame) const;
  void paintTransitionMarkers(class QPainter& painter, const Frame& frame) const;
  void paintPlayhead(class QPainter& painter, const Frame& frame) const;
  void paintRuler(class QPainter& painter, const Frame& frame) const;
  void paintDragGhost(class QPainter& painter, const Frame& frame) const;

  // Periphery of the lane area: overlay blocks, buttons and markers under a point, topmost first.
  const OverlayBlockLayout* overlayBlockAt(const Frame& frame, const QPointF& content) const;
  const PaintedButton* buttonAt(const Frame& frame, const QPointF& content) const;
  const Marker* markerAt(const Frame& frame, const QPointF& content) const;
  void hoverMarker(const Marker* marker);
  void layoutPeriphery(Frame& frame, const VideoProject& drawn) const;
  double currentSeconds() const;
  void playheadMoved();
  void updateTeaserTimer();
  void applyPendingScroll();
  void placeZoomControls();
  // The lane box under a drag, in the content coordinates.
  std::optional<std::pair<bool, int>> dropLaneAt(const Frame& frame, const QPointF& content) const;
  bool handleDrop(const std::vector<std::filesystem::path>& urls, double x, std::optional<int> trackIndex, double pps,
                  bool isVideo);

  void dragEnterEvent(class QDragEnterEvent* event) override;
  void dragMoveEvent(class QDragMoveEvent* event) override;
  void dragLeaveEvent(class QDragLeaveEvent* event) override;
  void dropEvent(class QDropEvent* event) override;

  ViziState& state_;
  TimelineViewState view_;
  TimelineClipGestures gestures_;
  TimelineOverlayLane overlayLane_;
  TimelinePinch pinch_;
  QScrollBar* scrollBar_ = nullptr;
  TimelineScrollBridge::Coordinator* bridge_ = nullptr;
  TimelineZoomControls* zoomControls_ = nullptr;
  QTimer* teaserTimer_ = nullptr;
  const platform::Clock* clock_ = nullptr;
  TimelineDrops::MediaOfDrop mediaOfDrop_;
  std::optional<double> paintedPlayheadX_;
  // The last whole paint of every layer under the playhead, in device pixels.
  QImage backdrop_;
  std::optional<platform::UUID> hoveredMarker_;
  // Pictures the periphery layers blit, made on first paint.
  mutable std::shared_ptr<struct TimelinePeripheryCache> peripheryCache_;
  std::vector<platform::Subscription> subscriptions_;
  bool refreshPosted_ = false;
  bool refreshing_ = false;
  bool refreshAgain_ = false;
  bool isOnScreen_ = false;
  double lastZoom_ = 1;
  bool lastBladeMode_ = false;
  double lastWidth_ = -1;
  double lastContentSeconds_ = -1;
  std::set<platform::UUID> lastSelection_;
  std::uint64_t lastProjectRevision_ = 0;
  std::unique_ptr<Press> press_;
  // Block names laid out for the painted font; made by the paint.
  mutable std::unique_ptr<TimelineClipTextLayout> clipText_;
  // The project's content length, read once per project revision: it walks every clip.
  mutable std::optional<std::pair<std::uint64_t, double>> contentSeconds_;
  // The screen reader's clip elements by clip, and the header buttons.
  std::map<platform::UUID, unsigned> clipElements_;
  std::vector<unsigned> clipOrder_;  // drawing order
  std::vector<unsigned> controlElements_;
  std::vector<unsigned> overlayElements_;
  unsigned playheadElement_ = 0;
  bool accessibilityDirty_ = true;
};

}  // namespace tamrin
