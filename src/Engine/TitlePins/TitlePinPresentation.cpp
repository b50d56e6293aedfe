#include "Engine/TitlePins/TitlePinPresentation.h"

#include "Localization/L10n.h"

namespace tamrin::TitlePinPresentation {

namespace {

// The one sentence that three groups share, each under its own comment.
constexpr std::string_view kInvalidSpeed = "The clip's speed state is invalid.";

std::string localized(std::string_view key, std::optional<std::string_view> localeID, std::string_view comment) {
  return L10n::tr(L10n::DynamicKey(key), localeID, std::nullopt, comment);
}

}  // namespace

std::string_view acquisitionKey(TitlePinAcquisition::Rejection rejection) {
  using R = TitlePinAcquisition::Rejection;
  switch (rejection) {
    case R::titleNotFound: return "The title no longer exists.";
    case R::noInstruction: return "The title does not start on timeline content.";
    case R::titleNotFirstActive: return "Another title is active here — only the visible title can be pinned.";
    case R::gap: return "Move the title start onto one base clip.";
    case R::dissolve: return "The title starts in a transition — move it onto a single clip.";
    case R::pipPresent: return "A picture-in-picture overlay is present at the title start.";
    case R::spatialEffect: return "Shake or Zoom Pulse moves the picture — remove the effect to pin.";
    case R::invalidRetime: return kInvalidSpeed;
  }
  return kInvalidSpeed;
}

std::string acquisitionText(TitlePinAcquisition::Rejection rejection, std::optional<std::string_view> localeID) {
  return localized(acquisitionKey(rejection), localeID, "Title pin acquisition rejection");
}

std::string_view stalenessKey(TitlePinFreshness::Staleness staleness) {
  using S = TitlePinFreshness::Staleness;
  switch (staleness) {
    case S::markedStale: return "The clip was split — re-analyze to resume tracking.";
    case S::analyzerVersionChanged: return "Tracking data is from an older analyzer — re-analyze.";
    case S::sourceIdentityChanged: return "The source file changed — choose a new target.";
    case S::orientationChanged: return "The source orientation changed — choose a new target.";
    case S::dimensionsChanged: return "The source dimensions changed — choose a new target.";
    case S::sourceWindowEscaped: return "The clip now plays outside the analyzed range — re-analyze.";
    case S::anchorOutsideSourceWindow: return "The tracked anchor frame was trimmed away — choose a new target.";
    case S::invalidRetime: return kInvalidSpeed;
  }
  return kInvalidSpeed;
}

std::string stalenessText(TitlePinFreshness::Staleness staleness, std::optional<std::string_view> localeID) {
  return localized(stalenessKey(staleness), localeID, "Title pin stale reason");
}

std::string_view ineligibilityKey(TitlePinIneligibility reason) {
  using I = TitlePinIneligibility;
  switch (reason) {
    case I::clipMissing: return "The pinned clip no longer exists.";
    case I::clipDisabled: return "The pinned clip is disabled.";
    case I::trackHidden: return "The pinned clip's track is hidden.";
    case I::trackIsOverlay: return "The pinned clip's track is a picture-in-picture overlay.";
    case I::spatialEffect: return "Shake or Zoom Pulse is active on the pinned clip — the pin is paused.";
    case I::invalidRetime: return kInvalidSpeed;
    case I::noPlacement: return "The pinned clip is not part of the current timeline.";
  }
  return kInvalidSpeed;
}

std::string ineligibilityText(TitlePinIneligibility reason, std::optional<std::string_view> localeID) {
  return localized(ineligibilityKey(reason), localeID, "Title pin ineligibility reason");
}

std::string_view roiRejectionKey(TitlePinROIMapping::Rejection rejection) {
  using R = TitlePinROIMapping::Rejection;
  switch (rejection) {
    case R::outsideSource: return "The selection is outside the video content — drag over the clip.";
    case R::tooSmall: return "The selection is too small to track — drag a larger box.";
    case R::degenerateGeometry: return "The target region could not be mapped to the source video.";
  }
  return "The target region could not be mapped to the source video.";
}

std::string roiRejectionText(TitlePinROIMapping::Rejection rejection, std::optional<std::string_view> localeID) {
  return localized(roiRejectionKey(rejection), localeID, "Title pin ROI rejection");
}

std::string lostText(double lossSeconds, std::optional<std::string_view> localeID) {
  return L10n::trf("Tracking lost at %.1fs — holding the last tracked position.", localeID, {lossSeconds},
                   "Title pin lost badge");
}

}  // namespace tamrin::TitlePinPresentation
