/*
 * Turns a project and a few flags into what the editor window shows: the still behind the preview,
 * the timeline height, whether export is enabled and the pill labels. The functions hold no state
 * of their own, so a caller must ask again after the project changes. One clip test,
 * anyTrackHoldsClip, feeds both the library sheet at start and the export button, and changing it
 * moves both.
 */
#include "UI/EditorView/EditorViewRules.h"

#include <algorithm>

#include "Engine/Document/FrameRatePreset.h"
#include "Engine/Export/ExportContent.h"
#include "Engine/Timeline/TrackOps.h"
#include "Localization/L10n.h"
#include "UI/Timeline/TimelineGeometry.h"

namespace tamrin {

std::optional<EditorViewRules::AmbientPoster> EditorViewRules::ambientPoster(const VideoProject& project) {
  const auto clip = TrackOps::firstVideoClip(project);
  if (!clip) return std::nullopt;
  // Just this one clip is tried: when its media does not resolve there is no poster, even if a
  // later clip would resolve.
  const auto url = clip->source.resolve();
  if (!url) return std::nullopt;
  return AmbientPoster{*url, clip->sourceStart.cmTime()};
}

bool EditorViewRules::anyTrackHoldsClip(const VideoProject& project) { return holdsTimelineClip(project); }

bool EditorViewRules::firstVideoTrackHoldsClip(const VideoProject& project) {
  const auto first = std::find_if(project.tracks.begin(), project.tracks.end(),
                                  [](const VideoTrack& track) { return track.kind == VideoTrack::Kind::video; });
  // The end check has to come first, because a project without a video track gives no element to
  // read. An empty first video track answers false even when a second one holds clips.
  return first != project.tracks.end() && !first->clips.empty();
}

bool EditorViewRules::presentsLibraryAtStart(const std::optional<std::filesystem::path>& projectURL,
                                             const VideoProject& project) {
  return !projectURL && !anyTrackHoldsClip(project);
}

double EditorViewRules::timelineHeight(int videoTracks, int audioTracks) {
  return TimelineGeometry::preferredHeight(videoTracks, audioTracks, TimelineGeometry::laidOutOverlayLanes);
}

bool EditorViewRules::toolbarExportEnabled(const VideoProject& project, bool isExporting,
                                           bool isPreparingMusicBedPreflight) {
  return anyTrackHoldsClip(project) && !isExporting && !isPreparingMusicBedPreflight;
}

std::string EditorViewRules::canvasPillText(std::int64_t renderWidth, std::int64_t renderHeight) {
  if (const auto preset = matchingAspectPreset(renderWidth, renderHeight)) return displayName(*preset);
  return L10n::tr("Custom", {}, "Custom canvas size");
}

std::string EditorViewRules::beatPillText(const std::optional<double>& bpm) {
  if (!bpm) return L10n::tr("Beat", {}, "Beat controls pill");
  // The format drops the decimals by rounding, so a tempo of 127.6 reads as 128 BPM.
  return L10n::trf("%.0f BPM", std::nullopt, {*bpm}, "Detected project tempo");
}

std::string EditorViewRules::musicPillText(bool hasMusic) {
  return hasMusic ? L10n::tr("Music \u2713", {}, "Music controls pill with music attached")
                  : L10n::tr("Music", {}, "Music controls pill");
}

std::string EditorViewRules::captionsPillText(bool hasCaptions) {
  return hasCaptions ? L10n::tr("Captions \u2713", {}, "Caption controls pill with captions")
                     : L10n::tr("Captions", {}, "Caption controls pill");
}

std::string EditorViewRules::progressPillText(bool hasProgressOverlay) {
  return hasProgressOverlay ? L10n::tr("Progress \u2713", {}, "Progress overlay pill when enabled")
                            : L10n::tr("Progress", {}, "Progress overlay pill");
}

}  // namespace tamrin
