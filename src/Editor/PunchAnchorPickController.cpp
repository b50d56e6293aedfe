/*
 * Answers the preview's questions by comparing the open session with the clip passed in; a live
 * pick also needs a transition to the next clip, a kept anchor does not.
 */
#include "Editor/PunchAnchorPickController.h"

namespace tamrin {

bool PunchAnchorPickController::isLivePicking(const std::optional<VideoClip>& clip) const {
  const auto& open = session.value();
  return open && clip && clip->id == open->clipID && clip->transitionToNext.has_value() &&
         usesPunchAnchor(clip->transitionKind);
}

bool PunchAnchorPickController::shouldMountOverlay(const std::optional<VideoClip>& selectedClip) const {
  if (isLivePicking(selectedClip)) return true;
  return selectedClip && usesPunchAnchor(selectedClip->transitionKind) && selectedClip->zoomPunchAnchor.has_value();
}

}  // namespace tamrin
