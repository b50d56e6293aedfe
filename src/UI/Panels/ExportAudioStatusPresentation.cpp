/*
 * Chooses the sentences on export audio in two steps: a function ending in Key picks the English
 * text, and its partner without that ending translates it and fills in the platform name or the
 * start offset. The placeholder in a key and the argument its partner passes must agree, so the
 * two have to be changed together.
 */
#include "UI/Panels/ExportAudioStatusPresentation.h"

#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Localization/L10n.h"

namespace tamrin::ExportAudioStatusPresentation {
namespace {

using Music = UniversalExportAudioStatus::MusicInclusion;
using PlanKind = UniversalExportAudioStatus::PlatformPlan::Kind;

}  // namespace

std::optional<std::string> preparationKey(bool hasFileBackedMusic, bool hasRetainedDecision, bool isPreparing) {
  // A retained decision silences the message even while another check is under way. No value means
  // that there is nothing to wait for.
  if (!hasFileBackedMusic || hasRetainedDecision) return std::nullopt;
  return isPreparing ? "Checking export audio…" : "Export audio is not ready. Try exporting again.";
}

std::optional<std::string> preparation(bool hasFileBackedMusic, bool hasRetainedDecision, bool isPreparing) {
  const auto key = preparationKey(hasFileBackedMusic, hasRetainedDecision, isPreparing);
  if (!key) return std::nullopt;
  return L10n::tr(*key, {}, "Export preflight status");
}

std::string headlineKey(const UniversalExportAudioStatus& status) {
  // The music bed outranks a platform plan, which is then mentioned only in the caveat.
  if (status.music == Music::projectMusic) return "Audio: your music bed is included in this export.";
  if (!status.platformPlan) return "Audio: no music bed — the export carries clip audio only.";
  if (status.platformPlan->kind == PlanKind::pendingNativeAttach)
    return "Audio: exported without the sound — add it in %@ afterwards.";
  return "Audio: no usable platform sound — the export stays without music; choose a sound in %@.";
}

std::string headline(const UniversalExportAudioStatus& status) {
  constexpr std::string_view comment = "Export audio status";
  const std::string key = headlineKey(status);
  // Picks out the two keys that hold %@; both need a plan and no project music.
  if (status.music == Music::none && status.platformPlan)
    return L10n::trf(key, std::nullopt, {L10nDisplayNames::audioPlatformName(status.platformPlan->platform)}, comment);
  return L10n::trf(key, std::nullopt, {}, comment);
}

std::optional<std::string> caveatKey(const UniversalExportAudioStatus& status) {
  if (status.music == Music::projectMusic) {
    if (status.platformPlan)
      return "The trend cut's platform sound is never part of the file — your own music exports instead.";
    return std::nullopt;
  }
  // A missing offset or one of 0 gives no hint. An offset of 12.34 reads "Start the sound at 12.3
  // s when adding it."
  if (status.platformPlan && status.platformPlan->kind == PlanKind::pendingNativeAttach && status.soundStartOffset &&
      *status.soundStartOffset > 0)
    return "Start the sound at %.1f s when adding it.";
  return std::nullopt;
}

std::optional<std::string> caveat(const UniversalExportAudioStatus& status) {
  const auto key = caveatKey(status);
  if (!key) return std::nullopt;
  constexpr std::string_view comment = "Export audio status caveat";
  // Searches the key itself for the placeholder, so a reworded text that keeps %.1f still gets its
  // value; another number format would have to be changed here too.
  if (key->find("%.1f") != std::string::npos && status.soundStartOffset)
    return L10n::trf(*key, std::nullopt, {*status.soundStartOffset}, comment);
  return L10n::trf(*key, std::nullopt, {}, comment);
}

// True for the headline that asks the user to choose a sound. A pendingNativeAttach plan does not
// warn, although that file goes out without the sound too.
bool warns(const UniversalExportAudioStatus& status) {
  return status.music == Music::none && status.platformPlan &&
         status.platformPlan->kind == PlanKind::nativeSelectionRequired;
}

}  // namespace tamrin::ExportAudioStatusPresentation
