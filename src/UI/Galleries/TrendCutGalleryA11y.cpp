/*
 * Composes the spoken description of a card by collecting short phrases in a fixed order and
 * joining them with commas. The name, category, availability and sound status are always
 * collected, while the rhythm and the note on expired audio appear only when they apply. The
 * locale identifier is handed through to each lookup, so one sentence does not mix languages by
 * choice of locale. Nothing is stored between calls.
 */
#include "UI/Galleries/TrendCutGalleryA11y.h"

#include <vector>

#include "Editor/TrendCutGalleryController.h"
#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Localization/L10n.h"

namespace tamrin::TrendCutGalleryA11y {
namespace {

using Badge = TrendCutGalleryController::AudioBadge;

// Wraps the key as a dynamic one because callers such as audioStatus choose it at run time.
std::string lookedUp(std::string_view key, std::optional<std::string_view> localeID, std::string_view comment = {}) {
  return L10n::tr(L10n::DynamicKey(key), localeID, std::nullopt, comment);
}

std::string audioStatus(const std::optional<Badge>& badge, std::optional<std::string_view> localeID) {
  // A missing badge and a badge for platform none are spoken alike.
  if (!badge || badge->platform == TemplateAudioPlatform::none) return lookedUp("No platform audio", localeID);
  // Whatever is neither none nor Instagram is spoken as TikTok, so a further platform would need
  // its own branch here.
  const bool instagram = badge->platform == TemplateAudioPlatform::instagram;
  if (badge->kind == Badge::Kind::platformBound) return lookedUp(instagram ? "Instagram only" : "TikTok only", localeID);
  return lookedUp(instagram ? "Choose in Instagram" : "Choose in TikTok", localeID);
}

}  // namespace

std::string label(const TrendCutTemplate& trendCut, double date, std::optional<std::string_view> localeID) {
  std::vector<std::string> parts;
  parts.push_back(localeID ? L10nDisplayNames::trendCutName(trendCut, *localeID)
                           : L10nDisplayNames::trendCutName(trendCut));
  const std::string category = localeID ? L10nDisplayNames::trendCutCategoryName(trendCut.category, *localeID)
                                        : L10nDisplayNames::trendCutCategoryName(trendCut.category);
  parts.push_back(L10n::trf("Category %@", localeID, {category}, "Trend cut card accessibility category"));
  // Without cuts the rhythm phrase is left out instead of announcing zero.
  if (const auto cuts = TrendCutGalleryController::cutCount(trendCut); cuts > 0) {
    const auto count = static_cast<std::int64_t>(cuts);
    const double seconds = TrendCutGalleryController::totalSeconds(trendCut);
    parts.push_back(localeID ? L10n::trendCutRhythmAccessibilitySummary(count, seconds, *localeID)
                             : L10n::trendCutRhythmAccessibilitySummary(count, seconds));
  }
  // Both ends of the period are included, and expiry is tested first. For a period from 100 to
  // 200, 99 gives "Not currently available", 100 and 200 give "Available", and 201 gives
  // "Expired". A missing end sets no limit on that side.
  if (trendCut.validUntil && date > *trendCut.validUntil) {
    parts.push_back(lookedUp("Expired", localeID));
  } else if (trendCut.validFrom && date < *trendCut.validFrom) {
    parts.push_back(lookedUp("Not currently available", localeID));
  } else {
    parts.push_back(lookedUp("Available", localeID));
  }
  // Comes in addition to the sound status that follows, and is independent of whether the trend
  // itself has expired.
  if (trendCut.audio && trendCut.audio->isExpired(date)) parts.push_back(lookedUp("Audio expired", localeID));
  parts.push_back(audioStatus(TrendCutGalleryController::audioBadge(trendCut.audio, date), localeID));

  std::string joined;
  for (const std::string& part : parts) {
    // The separator depends on the text so far, not on the index, so there is none at the start:
    // "A" and "B" become "A, B".
    if (!joined.empty()) joined += ", ";
    joined += part;
  }
  return joined;
}

}  // namespace tamrin::TrendCutGalleryA11y
