#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

#include "Platform/Observation/Subscription.h"

namespace tamrin {

// Announcements arrive before the value changes: a view re-reads on the next turn of the event
// loop, once however many announcements came in between. GUI thread only.
class PostedRefresh {
 public:
  PostedRefresh(QObject& owner, std::function<void()> refresh) : owner_(&owner), refresh_(std::move(refresh)) {}

  void schedule() {
    if (queued_ || !owner_) return;
    queued_ = true;
    QTimer::singleShot(0, owner_, [this] {
      queued_ = false;
      refresh_();
    });
  }
  // Keeps `subscription` alive for the owner's life.
  void hold(platform::Subscription subscription) { subscriptions_.push_back(std::move(subscription)); }
  std::function<void()> scheduler() {
    return [this] { schedule(); };
  }

 private:
  QPointer<QObject> owner_;
  std::function<void()> refresh_;
  bool queued_ = false;
  std::vector<platform::Subscription> subscriptions_;
};

}  // namespace tamrin
