#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Editor/TrendCutGalleryController.h"
#include "Engine/Vizi/TrendCutTemplate.h"

namespace tamrin {

// The texts of the trend-cut card and detail page that are computed rather than merely looked
// up, with the look each line takes. Pure, Qt-free; current language and locale. Dates are
// seconds since 2001-01-01 UTC.
namespace TrendCutTexts {

using AudioBadge = TrendCutGalleryController::AudioBadge;

// One line of the detail page: its words and whether it is drawn monospaced or as a warning.
struct Line {
  std::string text;
  bool monospaced = false;
  bool warns = false;
  bool operator==(const Line&) const = default;
};

std::string badgeText(const AudioBadge& badge);
// Orange: a sound to pick natively, or one bound under the platform-only policy.
bool badgeWarns(const AudioBadge& badge);

// The localised "3 cuts · 2.0 s" of the usable slots; none without one.
std::optional<std::string> rhythmSummary(const TrendCutTemplate& trendCut);
// "0.5 s → 0.5 s → 1.0 s": one decimal and a full stop in every locale.
std::string slotList(const std::vector<double>& seconds);
// The abbreviated date without time.
std::string mediumDate(double date);

// The validity lines: start and end when set (the end warns once expired), then the ended note.
std::vector<Line> validityLines(const TrendCutTemplate& trendCut, double now);
// The tempo line (not a warning) and the sound-section anchor (quiet), each when it applies.
std::optional<std::string> tempoLine(const TrendCutTemplate& trendCut);
std::optional<std::string> soundAnchorLine(const TrendCutTemplate& trendCut);
// "1.5s" in the current locale.
std::string cueOffset(double seconds);

// What the export does with the sound of a badge.
Line policyExplanation(const AudioBadge& badge, TemplateAudioPlatform platform);
// Region, account, rights and expiry always; the URL and the expired note when they apply.
std::vector<Line> referenceMetadata(const PlatformAudioReference& audio, double now);
// The guide track and, when it has one, its licence.
std::vector<Line> guideLines(const GuideAudioReference& guide);

}  // namespace TrendCutTexts

}  // namespace tamrin
