#include <QAccessible>
#include <QAccessibleWidget>

#include "Editor/ViziState.h"
#include "UI/Timeline/ClipAXView.h"
#include "UI/Timeline/TimelineView.h"

namespace tamrin {

// The timeline as the screen reader sees it: one button per built clip, then the lane headers'
// buttons.
class TimelineAccessible : public QAccessibleWidget {
 public:
  explicit TimelineAccessible(TimelineView* view) : QAccessibleWidget(view, QAccessible::Pane) {}

  TimelineView* view() const {
    auto* timeline = static_cast<TimelineView*>(widget());
    timeline->ensureAccessibility();
    return timeline;
  }

  int childCount() const override {
    return static_cast<int>(view()->clipOrder_.size() + view()->controlElements_.size());
  }
  QAccessibleInterface* child(int index) const override {
    const auto& clips = view()->clipOrder_;
    const auto& controls = view()->controlElements_;
    if (index < 0) return nullptr;
    const auto at = static_cast<std::size_t>(index);
    if (at < clips.size()) return QAccessible::accessibleInterface(clips[at]);
    if (at - clips.size() < controls.size()) return QAccessible::accessibleInterface(controls[at - clips.size()]);
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i) {
      if (this->child(i) == child) return i;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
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
  return nullptr;
}

QRect widgetRect(const TimelineView& view, double x, double y, double width, double height) {
  const QPointF topLeft = view.widgetPoint(QPointF(x, y));
  return QRectF(topLeft, QSizeF(width, height)).toAlignedRect();
}

}  // namespace

void installTimelineAccessibility() {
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
  accessibilityDirty_ = false;
  std::map<platform::UUID, unsigned> kept;
  clipOrder_.clear();
  for (const auto& block : frame.blocks) {
    const auto& id = block.clip.id;
    if (kept.contains(id)) continue;
    auto config = gestures_.clipAXConfig(block.clip, block.laneLabel, !block.isAudio, frame.primaryClipID,
                                         [this] { resignFocus(); });
    ClipAXView* element = nullptr;
    if (const auto existing = clipElements_.find(id); existing != clipElements_.end()) {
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
    static_cast<ClipAXView*>(QAccessible::accessibleInterface(gone))->invalidate();
    QAccessible::deleteAccessibleInterface(gone);
  }
  clipElements_ = std::move(kept);

  for (const auto element : controlElements_) QAccessible::deleteAccessibleInterface(element);
  controlElements_.clear();
  for (const auto& row : frame.rows) {
    for (std::size_t i = 0; i < row.controls.size(); ++i) {
      const auto& item = row.controls[i];
      if (item.role == TimelineLaneControls::Role::heading) continue;
      const QRect rect = widgetRect(*this, row.controlX[i], row.top - 16, row.controlWidth[i], 12);
      auto* element = new LaneControlAX(this, QString::fromStdString(item.text), item.press);
      element->setFrame(rect);
      controlElements_.push_back(QAccessible::registerAccessibleInterface(element));
    }
  }
}

}  // namespace tamrin
