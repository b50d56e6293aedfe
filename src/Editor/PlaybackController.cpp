#include "Editor/PlaybackController.h"

#include "Engine/Timeline/TimeMath.h"

namespace tamrin {

using platform::CMTime;

void PlaybackController::apply(const VideoProject& project, bool debounce) {
  appliedProject_ = project;
  lastApplyDebounced_ = debounce;
  ++applyCount_;
  const CMTime length = project.editableDuration();
  if (length != duration.value()) publish(duration, length);
  // A shorter project pulls the playhead back inside it.
  if (currentTime.value() > length) publish(currentTime, length);
}

void PlaybackController::seek(const CMTime& time) {
  if (!platform::CMTimeIsNumeric(time)) return;
  publish(currentTime, TimeMath::clamp(time, platform::kCMTimeZero, duration.value()));
}

void PlaybackController::pause() {
  if (isPlaying.value()) publish(isPlaying, false);
}

void PlaybackController::play() {
  if (!isPlaying.value()) publish(isPlaying, true);
}

}  // namespace tamrin
