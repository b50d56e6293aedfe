#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Engine/TitlePins/TitlePinAcquisition.h"
#include "Engine/TitlePins/TitlePinFreshness.h"
#include "Engine/TitlePins/TitlePinIneligibility.h"
#include "Engine/TitlePins/TitlePinROIRejection.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Document/VideoProject.h"

namespace tamrin {

// What the title inspector's pin section shows for one title at the playhead, and the sentences
// that explain why a title cannot be pinned, a pin is stale or cannot render, or a
// dragged box is refused, and the lost-tracking badge. Each key is the English sentence; the
// text is its translation for the current language (or the language named). Any thread.
namespace TitlePinPresentation {

// What the two pin controllers report, reduced to one title.
struct ControllerState {
  bool isChoosingThisTitle = false;
  bool isLoadingAnchor = false;
  std::optional<platform::UUID> activeRunTitleID;
  bool isWaitingForMedia = false;
  double progress = 0;

  bool operator==(const ControllerState&) const = default;
};

// Details shown for a pin that renders.
struct PinnedInfo {
  std::string baseClipName;
  std::int64_t keyframeCount = 0;
  bool isLostAtPlayhead = false;
  std::optional<double> lossSeconds;  // an absolute source time
  bool isCoveredAtPlayhead = false;   // the title shows but the composition has no pin base for it

  bool operator==(const PinnedInfo&) const = default;
};

struct Unpinned {
  std::optional<TitlePinAcquisition::Rejection> chooseTargetRejection;  // none: choosing is allowed
  bool operator==(const Unpinned&) const = default;
};
struct ChoosingTarget {
  bool isLoadingAnchor = false;
  bool operator==(const ChoosingTarget&) const = default;
};
struct Tracking {
  double progress = 0;
  bool operator==(const Tracking&) const = default;
};
struct Pinned {
  PinnedInfo info;
  bool operator==(const Pinned&) const = default;
};
struct NeedsAnalysis {
  TitlePinFreshness::Staleness staleness;
  bool canReanalyze = false;
  bool operator==(const NeedsAnalysis&) const = default;
};
struct Ineligible {
  TitlePinIneligibility reason;
  bool operator==(const Ineligible&) const = default;
};
struct WaitingForMedia {
  bool operator==(const WaitingForMedia&) const = default;
};
struct Dormant {
  bool operator==(const Dormant&) const = default;
};

using Phase = std::variant<Unpinned, ChoosingTarget, Tracking, Pinned, NeedsAnalysis, Ineligible, WaitingForMedia, Dormant>;

// The first rule that applies: a target session for this title, its tracking run, no title or
// no pin, another title shown at the playhead, then the pin's render state.
Phase phase(const platform::UUID& titleID, const VideoProject& project, const CompositionPlan& plan,
            const platform::CMTime& playhead, const ControllerState& controller,
            const std::optional<TrackingSourceIdentity>& liveIdentity);

// Whether a new analysis of the same target may be offered instead of choosing a new one.
bool canReanalyze(const TitlePin& pin, const VideoProject& project, TitlePinFreshness::Staleness staleness,
                  const std::optional<TrackingSourceIdentity>& liveIdentity);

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
