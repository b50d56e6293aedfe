#include "Editor/CaptionController.h"

#include "Localization/L10n.h"

namespace tamrin {

CaptionStartResult CaptionController::generateCaptions(SpeechTranscribing&) {
  if (isGeneratingCaptions.value()) return CaptionStartResult::alreadyRunning;
  return CaptionStartResult::unavailable;
}

void CaptionController::cancelCaptions() {
  invalidateActiveRun(std::nullopt);
  if (host) host->setStatusMessage(L10n::tr("Caption generation cancelled", {}, "Caption status"));
}

void CaptionController::clearCaptions() {
  invalidateActiveRun(std::nullopt);
  if (!host) return;
  VideoProject project = host->project();
  project.captions.clear();
  host->setProject(std::move(project));
}

void CaptionController::updateCaptionStyle(const std::function<void(CaptionStyle&)>& edit) {
  if (!host) return;
  VideoProject project = host->project();
  edit(project.captionStyle);
  host->setProject(std::move(project));
}

void CaptionController::invalidateActiveRun(const std::optional<std::string>& terminalReason) {
  ++captionGeneration;
  const bool wasRunning = isGeneratingCaptions.value();
  if (wasRunning) publish(isGeneratingCaptions, false);
  if (wasRunning && terminalReason) {
    publish(lastCaptionError, terminalReason);
    if (host) host->setStatusMessage(*terminalReason);
  }
}

}  // namespace tamrin
