#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include "Engine/Timeline/TimelineZoomState.h"

class QScrollBar;

namespace tamrin {

// Keeps the view's scroll offset and the lane area's scroll bar in step: user scrolls are
// reported into `scrollX` (changes of 0.5 pt or less are not), and a pending scroll request is
// applied once the bar can reach it, retried on later turns of the event loop while the content
// is still narrower than the request needs. GUI thread only.
struct TimelineScrollBridge {
  // Two-way bindings to the view's state.
  std::function<double()> scrollX;
  std::function<void(double)> setScrollX;
  std::function<std::optional<TimelineScrollTarget>()> pendingScroll;
  std::function<void(std::optional<TimelineScrollTarget>)> setPendingScroll;
  // The width of the scrolled content and of the viewport, in points.
  std::function<double()> viewportWidth;

  static constexpr int retryBudget = 4;

  class Coordinator;

  // What the view does on each update while a request is pending: a new series of tries.
  static void update(Coordinator& coordinator, QScrollBar* bar);
};

class TimelineScrollBridge::Coordinator : public QObject {
   public:
    explicit Coordinator(TimelineScrollBridge parent) : parent(std::move(parent)) {}
    ~Coordinator() override;

    TimelineScrollBridge parent;
    QPointer<QScrollBar> clipView;
    bool observing = false;

    // Watches the bar (once; a second attach to the same bar does nothing).
    void attach(QScrollBar* bar);
    void boundsChanged(double offset);
    void applyScroll(const TimelineScrollTarget& target, int retries);

   private:
    void scheduleRetry(const TimelineScrollTarget& target, int retries);
    QMetaObject::Connection connection_;
};

}  // namespace tamrin
