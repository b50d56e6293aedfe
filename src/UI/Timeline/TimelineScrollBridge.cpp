/*
 * Carries one scroll offset both ways between the bar and the view's state. The bar's value
 * changes run through boundsChanged into the state; update attaches the bar and then lets
 * applyScroll push a pending request into both. A request the content is still too narrow for is
 * requeued with one try fewer.
 */
#include "UI/Timeline/TimelineScrollBridge.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

using Coordinator = TimelineScrollBridge::Coordinator;

Coordinator::~Coordinator() {
  if (observing) disconnect(connection_);
}

void Coordinator::attach(QScrollBar* bar) {
  if (bar == nullptr || bar == clipView) return;
  if (observing) {
    disconnect(connection_);
    observing = false;
  }
  clipView = bar;
  connection_ = connect(bar, &QScrollBar::valueChanged, this, [this](int value) { boundsChanged(value); });
  observing = true;
  // An offset the bar already has raises no signal, so it is reported here.
  boundsChanged(bar->value());
}

void Coordinator::boundsChanged(double offset) {
  if (!clipView) return;
  if (std::abs(offset - parent.scrollX()) > 0.5) parent.setScrollX(offset);
}

void Coordinator::scheduleRetry(const TimelineScrollTarget& target, int retries) {
  QMetaObject::invokeMethod(
      this, [self = QPointer<Coordinator>(this), target, retries] {
        if (self) self->applyScroll(target, retries);
      },
      Qt::QueuedConnection);
}

void Coordinator::applyScroll(const TimelineScrollTarget& target, int retries) {
  // A hidden bar is no scroll view: the lanes do not scroll yet.
  if (!clipView || clipView->isHidden()) {
    if (retries >= 1) scheduleRetry(target, retries - 1);
    return;
  }
  const double viewport = parent.viewportWidth();
  const double document = clipView->maximum() + viewport;
  // With a maximum of 600, a viewport of 400 and a needed width of 1500, x may reach 1100 although
  // the bar stops at 600.
  const double largest = std::max(std::max(target.minContentWidth, document) - viewport, 0.0);
  const double x = std::min(std::max(target.x, 0.0), largest);
  // A changed value reports itself through boundsChanged, rounded and limited to the bar's range;
  // setScrollX comes after it so that the exact x is what stays.
  clipView->setValue(platform::saturatingInt32(std::round(x)));
  parent.setScrollX(x);
  if (target.minContentWidth - document > 0.5 && retries > 0) {
    scheduleRetry(target, retries - 1);
  } else if (parent.pendingScroll()) {
    parent.setPendingScroll(std::nullopt);
  }
}

void TimelineScrollBridge::update(Coordinator& coordinator, QScrollBar* bar) {
  coordinator.attach(bar);
  if (const auto pending = coordinator.parent.pendingScroll()) coordinator.applyScroll(*pending, retryBudget);
}

}  // namespace tamrin
