/*
 * Holds the state behind pinning a title: the latest tracking request, and a target session tied
 * to one paused preview time. Opening a session seeks the preview to that time; playhead and
 * playback reports then decide whether it survives, and a close they cause also sends a status
 * text to the host. Both controllers raise a generation counter on a start or a cancel.
 */
#include "Editor/TitlePinControllers.h"

#include "Localization/L10n.h"

namespace tamrin {

using platform::CMTime;

void TrackingController::analyze(const platform::UUID& titleID, const platform::UUID& clipID,
                                 const NormalizedSourceRect& roi, const CMTime& anchorSourcePTS) {
  ++generation;
  lastRequest_ = Request{titleID, clipID, roi, anchorSourcePTS};
}

void TrackingController::cancel() {
  ++generation;
  if (isTracking.value()) publish(isTracking, false);
  if (isWaitingForMedia.value()) publish(isWaitingForMedia, false);
  if (activeRunTitleID.value()) publish(activeRunTitleID, std::nullopt);
}

void TitlePinTargetController::begin(const platform::UUID& titleID, const CMTime& time) {
  ++generation;
  if (host) host->seekPreviewPaused(time);
  publish(session, Session{titleID, time});
}

void TitlePinTargetController::notePlayhead(const CMTime& time, const CMTime& tolerance) {
  const auto& open = session.value();
  if (!open || !platform::CMTimeIsNumeric(open->expectedPausedTime) || !platform::CMTimeIsNumeric(time)) return;
  // Without a positive tolerance the limit is 1/120 s: a drift of 1/240 s keeps the session, 1/60
  // s closes it.
  const CMTime limit = tolerance > platform::kCMTimeZero ? tolerance : platform::CMTimeMake(1, 120);
  if (platform::CMTimeAbsoluteValue(time - open->expectedPausedTime) <= limit) return;
  cancel();
  if (host) host->showStatus(L10n::tr("Pin target cancelled because the preview moved", {}, "Title pin status"));
}

void TitlePinTargetController::notePlaybackStateChange(bool isPlaying) {
  if (!isPlaying || !session.value()) return;
  cancel();
  if (host) host->showStatus(L10n::tr("Pin target cancelled because the preview moved", {}, "Title pin status"));
}

void TitlePinTargetController::cancel() {
  ++generation;
  if (session.value()) publish(session, std::nullopt);
}

}  // namespace tamrin
