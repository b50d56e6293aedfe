/*
 * Keeps the last applied project and moves a playhead within its length, publishing the changes.
 */
#include "Editor/PlaybackController.h"

#include "Engine/Timeline/TimeMath.h"

namespace tamrin {

using platform::CMTime;

void PlaybackController::apply(const VideoProject& project, bool debounce) {
  appliedProject_ = project;
  lastApplyDebounced_ = debounce;
  ++applyCount_;
  // Drops the cached length, so the next duration() measures this project and not the previous
  // one.
  duration_.reset();
}

CMTime PlaybackController::duration() const {
  if (!duration_) duration_ = appliedProject_ ? appliedProject_->editableDuration() : platform::kCMTimeZero;
  return *duration_;
}

void PlaybackController::seek(const CMTime& time) {
  // An invalid, indefinite or infinite time is ignored, and the playhead stays where it was.
  if (!platform::CMTimeIsNumeric(time)) return;
  publish(currentTime, TimeMath::clamp(time, platform::kCMTimeZero, duration()));
}

void PlaybackController::pause() {
  if (isPlaying.value()) publish(isPlaying, false);
}

void PlaybackController::play() {
  if (!isPlaying.value()) publish(isPlaying, true);
}

void PlaybackController::setCropSuspension(std::optional<platform::UUID> id) {
  if (cropSuspendedClipID.value() == id) return;
  publish(cropSuspendedClipID, id);
  cropSuspension_->setClipID(id);
}

}  // namespace tamrin
