#pragma once

#include <QPointF>
#include <QWidget>

#include <cstdint>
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
#include "UI/Timeline/TimelineViewState.h"

class QScrollBar;

namespace tamrin {

class ViziState;
class TimelineAccessible;

// The timeline editor: a ruler row over the lane area with one video row per video lane and one
// audio row per audio lane. One painted widget draws every lane and block; hit regions come from
// the same per-pass geometry. Only clips meeting the render window are laid out. Gestures leave
// the view only as calls on the editor state; a drag previews in view state and commits on
// release. Refreshes are posted on the editor's will-change signal, so paint reads the state
// after the write. GUI thread only.
class TimelineView : public QWidget,
                     public TimelineGeometry,
                     public TimelineLanePlanning,
                     public TimelineKeyframeMarks {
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

  // One built clip block of the current pass, in drawing order.
  struct Block {
    VideoClip clip;
    WaveformStore::FetchPolicy fetchPolicy;
    bool isAudio = false;
    int lane = 0;
    std::optional<int> trackIndex;
    double x = 0;  // content coordinates
    double y = 0;
    double width = 0;
    double height = 0;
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
  };
  Frame layoutFrame() const;
  // The pass's size, scale, scroll and windows, without rows or blocks.
  Frame frameScale() const;

  // Where a point of the widget lies in the lane area's content coordinates.
  QPointF contentPoint(const QPointF& widgetPoint) const;
  QPointF widgetPoint(const QPointF& contentPoint) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class TimelineAccessible;
  struct Press;
  enum class Hit { none, background, blade, clip, control };

  void scheduleRefresh();
  void refresh();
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

  void paintLaneRow(class QPainter& painter, const Frame& frame, const LaneRow& row) const;
  void paintBlock(class QPainter& painter, const Frame& frame, const Block& block) const;
  void paintWaveform(class QPainter& painter, const Frame& frame, const Block& block, const class QRectF& rect) const;
  void paintTrimHandles(class QPainter& painter, const Block& block) const;

  ViziState& state_;
  TimelineViewState view_;
  TimelineClipGestures gestures_;
  QScrollBar* scrollBar_ = nullptr;
  std::vector<platform::Subscription> subscriptions_;
  bool refreshPosted_ = false;
  bool isOnScreen_ = false;
  double lastZoom_ = 1;
  bool lastBladeMode_ = false;
  double lastWidth_ = -1;
  double lastContentSeconds_ = -1;
  std::set<platform::UUID> lastSelection_;
  std::uint64_t lastProjectRevision_ = 0;
  std::unique_ptr<Press> press_;
  // The screen reader's clip elements by clip, and the header buttons.
  std::map<platform::UUID, unsigned> clipElements_;
  std::vector<unsigned> clipOrder_;  // drawing order
  std::vector<unsigned> controlElements_;
  bool accessibilityDirty_ = true;
};

}  // namespace tamrin
