/*
 * Builds a new project value from the chosen clips and swaps it in for the host's current one.
 * Both ways of building take the same path: end the running undo group, find the base video track,
 * build, compare with the current project, and install only a result that differs. The host owns
 * the project, the player and the status line, and the controller itself keeps nothing between
 * calls.
 */
#include "Editor/FastViziController.h"

#include "Editor/ProjectLookup.h"
#include "Engine/Timeline/TrackOps.h"
#include "Engine/Vizi/CreateViziApply.h"
#include "Engine/Vizi/ManualCutBuilder.h"
#include "Engine/Vizi/TemplateApply.h"
#include "Localization/L10n.h"

namespace tamrin {

using BuildError = HighlightsTemplate::BuildError;

namespace {
constexpr std::string_view manualComment = "Manual first-cut status";
constexpr std::string_view highlightsComment = "Highlights status";
}  // namespace

// Only the clip count error carries numbers, passed in the order minimum, maximum, actual to match
// the placeholders.
std::string FastViziController::constraintMessage(const BuildError& error) {
  constexpr std::string_view comment = "Highlights constraint";
  switch (error.kind()) {
    case BuildError::Case::outOfRange:
      return L10n::trf("Highlights works with %lld–%lld clips (you have %lld)", std::nullopt,
                       {error.min(), error.max(), error.actual()}, comment);
    case BuildError::Case::noClips: return L10n::tr("Choose at least one clip for Highlights", {}, comment);
    case BuildError::Case::invalidTarget:
      return L10n::tr("Highlights needs a target length greater than zero", {}, comment);
  }
  return {};
}

// The replacement has to come first: the clip to select is looked up in the host's project, which
// would otherwise still be the old one.
void FastViziController::install(VideoProject finished, int baseTrackIndex) {
  host->installReplacementProject(std::move(finished));
  host->playback().seek(platform::kCMTimeZero);
  host->setSelectedClipID(ProjectLookup::firstClipID(host->project(), baseTrackIndex));
}

bool FastViziController::applyManualOrder(const std::vector<VideoClip>& clips) {
  if (!host) return false;
  // This runs before the checks, so even a refused attempt ends the current undo group.
  host->breakUndoCoalescing();
  if (clips.empty()) {
    host->setStatusMessage(L10n::tr("Choose at least one clip for the first cut", {}, manualComment));
    return false;
  }
  // This is a reference to the host's project, not a copy, so it stands for the old project only
  // until install runs.
  const VideoProject& project = host->project();
  const auto index = TrackOps::baseVideoTrackIndex(project);
  if (!index) {
    host->setStatusMessage(L10n::tr("Import clips first to build a first cut", {}, manualComment));
    return false;
  }
  VideoProject built = ManualCutBuilder::makeProject(clips, *index, project);
  // A result equal to the current project counts as a failed build, and nothing is installed.
  if (built == project) {
    host->setStatusMessage(L10n::tr("Couldn't build a first cut from these clips", {}, manualComment));
    return false;
  }
  install(CreateViziApply::finishingManual(std::move(built), *index), *index);
  constexpr std::string_view completion = "Manual first-cut completion";
  host->setStatusMessage(clips.size() == 1
                             ? L10n::tr("Built a first cut — 1 clip in your order", {}, completion)
                             : L10n::trf("Built a first cut — %lld clips in your order", std::nullopt,
                                         {clips.size()}, completion));
  return true;
}

std::optional<BuildError> FastViziController::applyHighlightsTemplate(const std::vector<VideoClip>& orderedClips,
                                                                     double targetSeconds) {
  // Without a host there is no status line to write to, so the returned error is the only sign of
  // the refusal.
  if (!host) return BuildError::noClips();
  host->breakUndoCoalescing();
  const VideoProject& project = host->project();
  const auto index = TrackOps::baseVideoTrackIndex(project);
  if (!index) {
    host->setStatusMessage(L10n::tr("Import clips first to build a first cut", {}, highlightsComment));
    return BuildError::noClips();
  }
  // The template depends only on the number of clips and the target length; the clips themselves
  // come in when it is applied. Past the error check the variant must hold a template, which the
  // std::get below relies on.
  auto built = HighlightsTemplate::build(HighlightsTemplate::countOf(orderedClips.size()), targetSeconds);
  if (const auto* error = std::get_if<BuildError>(&built)) {
    host->setStatusMessage(constraintMessage(*error));
    return *error;
  }
  VideoProject applied = TemplateApply::apply(std::get<ViziTemplate>(built), project, orderedClips, *index);
  if (applied == project) {
    host->setStatusMessage(L10n::tr("Highlights produced no usable clips", {}, highlightsComment));
    return BuildError::noClips();
  }
  install(CreateViziApply::finishing(std::move(applied), *index, AspectPreset::vertical9x16,
                                     ClipTransform::FitMode::fit),
          *index);
  host->setStatusMessage(L10n::trf("Applied “Highlights” — %lld clips", std::nullopt, {orderedClips.size()},
                                   "Highlights completion status"));
  return std::nullopt;
}

}  // namespace tamrin
