/*
 * Holds what a player needs to know about one asset: its video composition, audio mix, forward end
 * time, status and source of the current time, all guarded by one mutex. Callbacks are copied out
 * under that lock and called after it is released, so they may call back into the item without
 * deadlocking. A callback replaced or removed meanwhile can therefore still run once more.
 */
#include "Platform/Media/PlayerItem.h"

#include <vector>

namespace platform {

std::shared_ptr<PlayerItem> PlayerItem::make(std::shared_ptr<const MutableComposition> asset) {
  if (!asset) throw MediaError(MediaError::Kind::invalidArgument, "a player item needs an asset");
  // Shared ownership matters: weak_from_this in observeStatus yields an empty pointer unless a
  // shared_ptr owns the item.
  return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(asset)));
}

std::shared_ptr<const VideoComposition> PlayerItem::videoComposition() const {
  std::lock_guard lock(mutex_);
  return videoComposition_;
}

std::shared_ptr<const AudioMix> PlayerItem::audioMix() const {
  std::lock_guard lock(mutex_);
  return audioMix_;
}

void PlayerItem::setVideoComposition(std::shared_ptr<const VideoComposition> composition) {
  std::function<void()> changed;
  {
    std::lock_guard lock(mutex_);
    videoComposition_ = std::move(composition);
    changed = changed_;
  }
  if (changed) changed();
}

void PlayerItem::setAudioMix(std::shared_ptr<const AudioMix> mix) {
  std::function<void()> changed;
  {
    std::lock_guard lock(mutex_);
    audioMix_ = std::move(mix);
    changed = changed_;
  }
  if (changed) changed();
}

CMTime PlayerItem::forwardPlaybackEndTime() const {
  std::lock_guard lock(mutex_);
  return forwardEnd_;
}

// Unlike the two setters above, this does not call the change handler.
void PlayerItem::setForwardPlaybackEndTime(const CMTime& time) {
  std::lock_guard lock(mutex_);
  forwardEnd_ = time;
}

PlayerItem::Status PlayerItem::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<MediaError> PlayerItem::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

Subscription PlayerItem::observeStatus(std::function<void(Status)> observer) {
  std::lock_guard lock(mutex_);
  const auto id = nextObserver_++;
  observers_.emplace(id, std::make_shared<std::function<void(Status)>>(std::move(observer)));
  // Weak, so a kept subscription does not keep the item alive.
  std::weak_ptr<PlayerItem> weak = weak_from_this();
  return Subscription([weak, id] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      self->observers_.erase(id);
    }
  });
}

void PlayerItem::setStatus(Status status, std::optional<MediaError> error) {
  std::vector<std::shared_ptr<std::function<void(Status)>>> observers;
  {
    std::lock_guard lock(mutex_);
    // Repeating the current status notifies nobody and leaves the stored error as it was.
    if (status_ == status) return;
    status_ = status;
    error_ = std::move(error);
    for (const auto& [id, observer] : observers_) observers.push_back(observer);
  }
  for (const auto& observer : observers) (*observer)(status);
}

void PlayerItem::setChangeHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  changed_ = std::move(handler);
}

// With an empty source, currentTime returns `last`; otherwise the source is asked on each call.
void PlayerItem::setTimeSource(std::function<CMTime()> source, CMTime last) {
  std::lock_guard lock(mutex_);
  timeSource_ = std::move(source);
  lastTime_ = last;
}

CMTime PlayerItem::currentTime() const {
  std::function<CMTime()> source;
  {
    std::lock_guard lock(mutex_);
    if (!timeSource_) return lastTime_;
    source = timeSource_;
  }
  return source();
}

}  // namespace platform
