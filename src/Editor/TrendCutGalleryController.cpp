/*
 * Narrows a list of trend cuts by category and text, works out the timing, expiry and sound facts
 * shown for one, and applies one to the base video lane. The filter and the facts are static
 * functions of their arguments, with display names passed in as callbacks, so they read no
 * controller state. Applying is the step that changes the project: it goes through `host`, builds
 * a whole replacement project first and installs it only when it differs from the current one.
 */
#include "Editor/TrendCutGalleryController.h"

#include <cmath>
#include <unordered_set>

#include "Editor/ProjectLookup.h"
#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Engine/Document/UnicodeText.h"
#include "Engine/Timeline/TrackOps.h"
#include "Engine/Vizi/CreateViziApply.h"
#include "Engine/Vizi/TrendCutLibrary.h"
#include "Localization/L10n.h"

namespace tamrin {

namespace {
constexpr std::string_view templateComment = "Template status";

// The limit itself still counts as in time: with a limit of 100, a date of 100 is not later and
// 101 is. Without a limit nothing is ever late.
bool isLater(double date, const std::optional<double>& limit) { return limit && date > *limit; }
}  // namespace

TrendCutGalleryController::TrendCutGalleryController() : templates(TrendCutLibrary::starterPack()) {}

std::vector<TrendCutTemplate> TrendCutGalleryController::filteredTemplates() const {
  return filtered(templates.value(), selectedCategory.value(), filterText.value(),
                  [](const TrendCutTemplate& t) { return L10nDisplayNames::trendCutName(t); },
                  [](const TrendCutCategory& c) { return L10nDisplayNames::trendCutCategoryName(c); });
}

std::vector<TrendCutTemplate> TrendCutGalleryController::filtered(const std::vector<TrendCutTemplate>& list,
                                                                  const std::optional<TrendCutCategory>& category,
                                                                  const std::string& query,
                                                                  const DisplayName& templateDisplayName,
                                                                  const CategoryDisplayName& categoryDisplayName) {
  const std::string folded = searchFolded(trimmedWhitespace(query));
  std::vector<TrendCutTemplate> result;
  for (const TrendCutTemplate& t : list) {
    // Categories are compared by raw value, and no chosen category lets every template through to
    // the text test.
    if (category && t.category.rawValue != category->rawValue) continue;
    if (folded.empty()) {
      result.push_back(t);
      continue;
    }
    // Stored and displayed names are both searched, so a query works in either wording. Each
    // candidate is tested alone, so a match can't run from a name into a tag.
    std::vector<std::string> candidates{t.name, templateDisplayName(t), t.category.rawValue,
                                        categoryDisplayName(t.category)};
    candidates.insert(candidates.end(), t.tags.begin(), t.tags.end());
    for (const std::string& candidate : candidates) {
      if (searchFolded(candidate).find(folded) != std::string::npos) {
        result.push_back(t);
        // One hit is enough; going on would list a template again for each further match.
        break;
      }
    }
  }
  return result;
}

std::vector<TrendCutCategory> TrendCutGalleryController::categories(const std::vector<TrendCutTemplate>& list) {
  std::vector<TrendCutCategory> result;
  std::unordered_set<std::string> seen;
  for (const TrendCutTemplate& t : list) {
    // `insert` reports true only for a value not seen before, so categories A, B, A give A, B.
    if (seen.insert(t.category.rawValue).second) result.push_back(t.category);
  }
  return result;
}

std::vector<double> TrendCutGalleryController::slotSeconds(const TrendCutTemplate& trendCut) {
  std::vector<double> result;
  for (const ClipSlot& slot : trendCut.recipe().slots) {
    const double seconds = slot.targetDuration.cmTime().seconds();
    // Zero is kept. Slots of 0.5, -1 and 2 seconds give two entries, hence a cut count of 2 and a
    // total of 2.5.
    if (std::isfinite(seconds) && seconds >= 0) result.push_back(seconds);
  }
  return result;
}

double TrendCutGalleryController::totalSeconds(const TrendCutTemplate& trendCut) {
  double total = 0;
  for (const double seconds : slotSeconds(trendCut)) total += seconds;
  return total;
}

TrendCutGalleryController::ExpiryState TrendCutGalleryController::expiryState(const TrendCutTemplate& trendCut,
                                                                              double date) {
  // The two flags are judged separately, and a template without audio never has expired audio.
  return {isLater(date, trendCut.validUntil), trendCut.audio && isLater(date, trendCut.audio->expiresAt)};
}

std::optional<std::string> TrendCutGalleryController::nonEmpty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = trimmedWhitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> TrendCutGalleryController::soundID(const PlatformAudioReference& audio) {
  return nonEmpty(audio.externalId);
}

std::optional<TrendCutGalleryController::AudioBadge> TrendCutGalleryController::audioBadge(
    const std::optional<PlatformAudioReference>& audio, std::optional<double> date) {
  if (!audio || audio->platform == TemplateAudioPlatform::none) return std::nullopt;
  // Without a date the expiry is not judged, so the sound counts as current.
  const bool expired = date && isLater(*date, audio->expiresAt);
  // An id of white space alone is no id, so it leads to the native-selection badge just as an
  // expired sound does.
  if (soundID(*audio) && !expired) {
    return AudioBadge::platformBound(audio->platform,
                                     audio->exportPolicy == TemplateAudioExportPolicy::platformOnly);
  }
  return AudioBadge::nativeSelectionRequired(audio->platform);
}

bool TrendCutGalleryController::apply(const TrendCutTemplate& trendCut) {
  if (!host) return false;
  const VideoProject& project = host->project();
  const auto index = TrackOps::baseVideoTrackIndex(project);
  if (!index || project.tracks[static_cast<std::size_t>(*index)].clips.empty()) {
    host->setStatusMessage(L10n::tr("Import clips first, then apply a template", {}, templateComment));
    return false;
  }
  const std::vector<VideoClip> sources(project.tracks[static_cast<std::size_t>(*index)].clips);
  VideoProject applied = TrendCutApply::apply(trendCut, project, sources, *index);
  // An unchanged project means the template yielded nothing; leaving here keeps undo, selection
  // and project untouched.
  if (applied == project) {
    host->setStatusMessage(L10n::tr("Template produced no usable clips", {}, templateComment));
    return false;
  }
  // Must come before the install, so that the replacement isn't merged into an edit already under
  // way.
  host->breakUndoCoalescing();
  host->installReplacementProject(
      CreateViziApply::finishing(std::move(applied), *index, AspectPreset::vertical9x16, ClipTransform::FitMode::fit));
  // The project is fetched again because the selection has to name a clip of the installed
  // project.
  host->setSelectedClipID(ProjectLookup::firstClipID(host->project(), index));
  host->setStatusMessage(
      L10n::trf("Applied trend cut “%@”", std::nullopt, {L10nDisplayNames::trendCutName(trendCut)}, "Trend cut completion status"));
  return true;
}

}  // namespace tamrin
