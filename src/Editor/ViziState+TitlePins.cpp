/*
 * Works out the pin phase of a title by gathering the project, the composition plan, the playhead,
 * the controller state and the identity of the pinned clip's source, and passing them to
 * TitlePinPresentation::phase.
 */
#include "Editor/ViziState.h"
#include "Engine/SourceAccess/TrackingSourceIdentityProviding.h"

namespace tamrin {

TitlePinPresentation::Phase ViziState::titlePinPhase(const platform::UUID& titleID) {
  // Stays empty when the title is missing or has no pin, when the pinned clip is not found, or
  // when its source does not resolve; the phase is still computed then.
  std::optional<TrackingSourceIdentity> liveIdentity;
  if (const auto found = title(titleID); found && found->pin) {
    if (const auto clip = videoTrackClip(found->pin->clipID())) {
      if (const auto url = clip->source.resolve()) liveIdentity = DefaultTrackingSourceIdentityProvider().identity(*url);
    }
  }
  return TitlePinPresentation::phase(titleID, project(), currentCompositionPlan(), playback_->currentTime.value(),
                                     titlePinControllerState(titleID), liveIdentity);
}

TitlePinPresentation::ControllerState ViziState::titlePinControllerState(const platform::UUID& titleID) const {
  TitlePinPresentation::ControllerState controller;
  controller.isChoosingThisTitle = pinTarget.isChoosing(titleID);
  // Whatever title the session is for: one anchor decodes at a time.
  controller.isLoadingAnchor =
      pinTarget.session.value() && pinTarget.session.value()->phase == TitlePinTargetController::Phase::loadingAnchor;
  // The run's title is passed along unfiltered, so waiting and progress may belong to another
  // title.
  controller.activeRunTitleID = tracking.activeRunTitleID.value();
  controller.isWaitingForMedia = tracking.isWaitingForMedia.value();
  controller.progress = tracking.trackingProgress.value();
  return controller;
}

}  // namespace tamrin
