#include "Editor/CaptionController.h"

#include <cmath>

#include "Localization/L10n.h"

namespace tamrin {

namespace {

bool finite(const RGBColor& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

bool allFinite(const CaptionStyle& style) {
  return std::isfinite(style.fontScale) && finite(style.textColor) && finite(style.highlightColor) &&
         std::isfinite(style.backgroundOpacity);
}

}  // namespace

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
  // The document cannot hold a non-finite number: such an edit is not written.
  if (!allFinite(project.captionStyle)) return;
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
