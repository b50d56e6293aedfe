#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Engine/TitlePins/TitlePinAcquisition.h"
#include "Engine/TitlePins/TitlePinFreshness.h"
#include "Engine/TitlePins/TitlePinIneligibility.h"
#include "Engine/TitlePins/TitlePinROIRejection.h"

namespace tamrin {

// The sentences that explain why a title cannot be pinned, a pin is stale or cannot render, or a
// dragged box is refused, and the lost-tracking badge. Each key is the English sentence; the
// text is its translation for the current language (or the language named). Any thread.
namespace TitlePinPresentation {

std::string_view acquisitionKey(TitlePinAcquisition::Rejection rejection);
std::string acquisitionText(TitlePinAcquisition::Rejection rejection,
                            std::optional<std::string_view> localeID = std::nullopt);

std::string_view stalenessKey(TitlePinFreshness::Staleness staleness);
std::string stalenessText(TitlePinFreshness::Staleness staleness,
                          std::optional<std::string_view> localeID = std::nullopt);

std::string_view ineligibilityKey(TitlePinIneligibility reason);
std::string ineligibilityText(TitlePinIneligibility reason, std::optional<std::string_view> localeID = std::nullopt);

std::string_view roiRejectionKey(TitlePinROIMapping::Rejection rejection);
std::string roiRejectionText(TitlePinROIMapping::Rejection rejection, std::optional<std::string_view> localeID = std::nullopt);

// "Tracking lost at 12.3s — holding the last tracked position.", one decimal in the locale's
// own separator.
std::string lostText(double lossSeconds, std::optional<std::string_view> localeID = std::nullopt);

}  // namespace TitlePinPresentation

}  // namespace tamrin
