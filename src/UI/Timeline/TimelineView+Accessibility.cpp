/*
 * Exposes the timeline to assistive technology as a pane with a fixed order of children. The view
 * holds the ids of registered interfaces, syncAccessibility brings them in line with a laid-out
 * frame, and TimelineAccessible looks them up by index. While accessibility is inactive a change
 * just sets a dirty flag, and the next query that goes through view() does the postponed sync.
 * installTimelineAccessibility registers the factory that ties the pane to the view.
 */
#include <QAccessible>
#include <QAccessibleWidget>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/TimelineA11y.h"
#include "UI/Timeline/TimelineZoomControls.h"
#include "UI/Timeline/ClipAXView.h"
#include "UI/Timeline/TimelineView.h"

namespace tamrin {

// The timeline as the screen reader sees it: one button per built clip, then the lane headers'
// buttons.
class TimelineAccessible : public QAccessibleWidget {
 public:
  explicit TimelineAccessible(TimelineView* view) : QAccessibleWidget(view, QAccessible::Pane) {}

  // Reading the children through this accessor is what keeps them current: a postponed sync runs
  // before the lists are handed out.
  TimelineView* view() const {
    auto* timeline = static_cast<TimelineView*>(widget());
    timeline->ensureAccessibility();
    return timeline;
  }

  // Clips, titles and stickers, the lane and heading buttons, the playhead, the zoom capsule.
  int childCount() const override {
    // The last 1 stands for the zoom controls: 3 clips, 1 overlay, 4 controls and a playhead make
    // 10. The sum must agree with the order child() walks.
    const TimelineView* v = view();
    return static_cast<int>(v->clipOrder_.size() + v->overlayElements_.size() + v->controlElements_.size()) +
           (v->playheadElement_ != 0 ? 1 : 0) + 1;
  }
  QAccessibleInterface* child(int index) const override {
    const TimelineView* v = view();
    if (index < 0) return nullptr;
    auto at = static_cast<std::size_t>(index);
    // The index shrinks by each list it passes: with 3 clips, index 3 becomes 0 in the overlay
    // list and names its first element.
    for (const auto* list : {&v->clipOrder_, &v->overlayElements_, &v->controlElements_}) {
      if (at < list->size()) return QAccessible::accessibleInterface((*list)[at]);
      at -= list->size();
    }
    if (v->playheadElement_ != 0) {
      if (at == 0) return QAccessible::accessibleInterface(v->playheadElement_);
      --at;
    }
    // The zoom controls are an object with an interface of their own, so it is queried from them
    // rather than looked up by a stored id.
    if (at == 0) return QAccessible::queryAccessibleInterface(v->zoomControls_);
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i) {
      if (this->child(i) == child) return i;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Searched from the last child back, so that the zoom controls and the playhead win over the
    // clips and buttons they cover.
    for (int i = childCount() - 1; i >= 0; --i) {
      QAccessibleInterface* element = child(i);
      if (element && element->rect().contains(x, y)) return element;
    }
    return nullptr;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return QStringLiteral("Timeline");
    return QAccessibleWidget::text(kind);
  }
};

namespace {

QAccessibleInterface* timelineAccessibleFactory(const QString&, QObject* object) {
  if (auto* view = qobject_cast<TimelineView*>(object)) return new TimelineAccessible(view);
  // Null lets Qt go on to its other factories for this object.
  return nullptr;
}

// Takes content coordinates and rounds outward to whole pixels: a span from 10.4 to 15.6 in the
// widget becomes 10 to 16.
QRect widgetRect(const TimelineView& view, double x, double y, double width, double height) {
  const QPointF topLeft = view.widgetPoint(QPointF(x, y));
  return QRectF(topLeft, QSizeF(width, height)).toAlignedRect();
}

}  // namespace

void installTimelineAccessibility() {
  // A function-local static is initialised once, so repeated calls do not register the factory
  // again.
  static const bool installed = [] {
    QAccessible::installFactory(timelineAccessibleFactory);
    return true;
  }();
  (void)installed;
}

void TimelineView::accessibilityChanged() {
  if (!QAccessible::isActive()) {
    accessibilityDirty_ = true;
    return;
  }
  syncAccessibility(layoutFrame());
}

void TimelineView::ensureAccessibility() {
  if (!accessibilityDirty_) return;
  syncAccessibility(layoutFrame());
}

void TimelineView::syncAccessibility(const Frame& frame) {
  // Cleared before the work starts, so a query that reaches ensureAccessibility during the sync
  // returns at once instead of starting another.
  accessibilityDirty_ = false;
  // Clips found in the frame move from clipElements_ into this map; what is left behind in
  // clipElements_ belongs to clips that are gone.
  std::map<platform::UUID, unsigned> kept;
  clipOrder_.clear();
  for (const auto& block : frame.blocks) {
    const auto& id = block.clip->id;
    // A clip with several blocks gets a single element, framed by its first block.
    if (kept.contains(id)) continue;
    auto config = gestures_.clipAXConfig(*block.clip, block.laneLabel, !block.isAudio, frame.primaryClipID,
                                         [this] { resignFocus(); });
    ClipAXView* element = nullptr;
    if (const auto existing = clipElements_.find(id); existing != clipElements_.end()) {
      // An element that is already registered keeps its id and only takes a new configuration, so
      // a screen reader resting on it does not lose its place.
      element = static_cast<ClipAXView*>(QAccessible::accessibleInterface(existing->second));
      kept[id] = existing->second;
      clipElements_.erase(existing);
      element->apply(std::move(config));
    } else {
      element = new ClipAXView(this, std::move(config));
      kept[id] = QAccessible::registerAccessibleInterface(element);
    }
    element->setFrame(widgetRect(*this, block.x, block.y, block.width, block.height));
    clipOrder_.push_back(kept[id]);
  }
  for (const auto& [id, gone] : clipElements_) {
    // Invalidated while it still exists; the next call destroys the interface and frees its id.
    static_cast<ClipAXView*>(QAccessible::accessibleInterface(gone))->invalidate();
    QAccessible::deleteAccessibleInterface(gone);
  }
  clipElements_ = std::move(kept);

  // Unlike clips, the buttons are not matched with their predecessors: each sync deletes them and
  // registers new ones under new ids.
  for (const auto element : controlElements_) QAccessible::deleteAccessibleInterface(element);
  controlElements_.clear();
  const auto addControl = [this](const std::string& name, std::function<void()> press, const QRect& rect) {
    auto* element = new LaneControlAX(this, QString::fromStdString(name), std::move(press));
    element->setFrame(rect);
    controlElements_.push_back(QAccessible::registerAccessibleInterface(element));
  };
  for (const auto& row : frame.rows) {
    for (std::size_t i = 0; i < row.controls.size(); ++i) {
      const auto& item = row.controls[i];
      if (item.role == TimelineLaneControls::Role::heading) continue;
      // The strip of controls starts 16 above its lane and is 12 high: for a lane at 40 it spans
      // 24 to 36.
      addControl(item.text, item.press, widgetRect(*this, row.controlX[i], row.top - 16, row.controlWidth[i], 12));
    }
  }
  const bool blade = state_.bladeMode();
  // The gathered pointers refer into the frame, which outlives the loop. Heading buttons come
  // first, then the buttons of empty lanes, and child() reports them in that order.
  for (const auto* button : [&] {
         std::vector<const PaintedButton*> all;
         for (const auto& b : frame.headingButtons) all.push_back(&b);
         for (const auto& row : frame.rows) {
           if (row.emptyButton) all.push_back(&*row.emptyButton);
         }
         return all;
       }()) {
    // In blade mode the buttons stay listed but are given an empty press function.
    addControl(button->text, blade ? std::function<void()>() : button->press,
               widgetRect(*this, button->x, button->y, button->width, button->height));
  }

  for (const auto element : overlayElements_) QAccessible::deleteAccessibleInterface(element);
  overlayElements_.clear();
  for (const auto& layout : frame.overlayBlocks) {
    const auto& item = layout.item;
    const auto span = overlayLane_.displayedSpan(item);
    OverlayBlockAX::Config config;
    config.label = L10n::trf("%@, %@, Titles and Stickers lane", std::nullopt,
                             {item.label, L10n::tr(item.isTitle ? "title" : "sticker", {}, "VoiceOver overlay kind")},
                             "VoiceOver overlay block label");
    config.value = TimelineA11y::clipValue(span.start, span.start + span.duration, false, std::nullopt);
    config.isSelected = layout.block.isSelected;
    config.removeTitle = L10n::tr(item.isTitle ? "Remove Title" : "Remove Sticker", {}, "VoiceOver overlay action");
    // The item is captured by copy because the action can run long after this frame is gone.
    config.activate = [this, item] {
      resignFocus();
      overlayLane_.tap(item);
    };
    config.remove = [this, item] { overlayLane_.remove(item); };
    auto* element = new OverlayBlockAX(this, std::move(config));
    element->setFrame(widgetRect(*this, layout.x, layout.y, layout.block.width, layout.block.height));
    overlayElements_.push_back(QAccessible::registerAccessibleInterface(element));
  }

  // Zero means not built yet. The playhead element is made once, and its callbacks read the time
  // and duration when they are called, so later syncs need only move its frame.
  if (playheadElement_ == 0) {
    auto* playhead = new PlayheadAX(
        this,
        [this] {
          return TimelineA11y::playheadValue(currentSeconds(),
                                             platform::CMTimeGetSeconds(state_.playback().duration.value()));
        },
        [this](bool increment) {
          state_.playback().seek(platform::CMTimeMakeWithSeconds(playheadStepTarget(currentSeconds(), increment), 600));
        });
    playheadElement_ = QAccessible::registerAccessibleInterface(playhead);
  }
  auto* playhead = static_cast<PlayheadAX*>(QAccessible::accessibleInterface(playheadElement_));
  playhead->setFrame(widgetRect(*this, playheadX(frame.pps, currentSeconds()), 0, playheadWidth, frame.laneAreaHeight));
}

}  // namespace tamrin
