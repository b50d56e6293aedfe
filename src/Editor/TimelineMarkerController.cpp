/*
 * Each marker edit has MarkerOps compute a new list, which writeMarkers puts into a copy of the
 * project and stores. Cutting at markers changes clips instead and stores its project directly,
 * while the jumps only seek the playback. Most commands then report through the host's status
 * line, whose texts all pass through the two status helpers.
 */
#include "Editor/TimelineMarkerController.h"

#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Localization/L10n.h"
#include "Engine/Document/UnicodeText.h"

namespace tamrin {

using platform::CMTime;

namespace {
constexpr std::string_view statusComment = "Marker status";

std::string status(std::string_view english) { return L10n::tr(english, {}, statusComment); }
std::string status(std::string_view format, const std::vector<FormatArg>& values) {
  return L10n::trf(format, std::nullopt, values, statusComment);
}
}  // namespace

// Replaces the marker list and leaves the rest of the project as it was. Callers must have checked
// the host.
void TimelineMarkerController::writeMarkers(std::vector<Marker> markers) {
  VideoProject project = host->project();
  project.markers = std::move(markers);
  host->setProject(std::move(project));
}

void TimelineMarkerController::addMarkerAtPlayhead(MarkerKind kind, const std::string& label) {
  if (!host) return;
  // Removal rounds its time in the same way, so a marker added at the playhead is looked for on
  // the same frame later.
  const CMTime time = TimeMath::roundToFrame(host->playback().currentTime.value(), host->project().frameDuration());
  const Marker marker(platform::UUID::random(), time, label, kind);
  writeMarkers(MarkerOps::upsert(marker, host->project().markers, platform::CMTimeMake(1, 1200)));
  host->setStatusMessage(status("Added %@", {lowercased(displayName(kind))}));
}

// Sets no status message; removeMarkerReportingEffect adds one after calling this.
void TimelineMarkerController::removeMarker(const platform::UUID& id) {
  if (!host) return;
  writeMarkers(MarkerOps::remove(id, host->project().markers));
}

void TimelineMarkerController::removeMarkerAtPlayhead() {
  if (!host) return;
  removeMarkerReportingEffect(host->playback().currentTime.value(), false);
}

// The flag does two jobs: it moves the playhead to the marker's time on success, and it picks the
// wording of the failure message. On failure neither the project nor the playhead changes.
bool TimelineMarkerController::removeMarkerReportingEffect(const CMTime& time, bool movePlayheadOnSuccess) {
  if (!host) return false;
  const CMTime frame = host->project().frameDuration();
  const CMTime rounded = TimeMath::roundToFrame(time, frame);
  const auto found = MarkerOps::nearest(rounded, host->project().markers, frame);
  if (!found) {
    host->setStatusMessage(
        status(movePlayheadOnSuccess ? "No marker at the requested time" : "No marker at the playhead"));
    return false;
  }
  // Seeks to the time as it was passed in, not to the rounded one used for the search.
  if (movePlayheadOnSuccess) host->playback().seek(time);
  removeMarker(found->id);
  host->setStatusMessage(status("Removed %@", {lowercased(displayName(found->kind))}));
  return true;
}

void TimelineMarkerController::clearMarkers() {
  if (!host) return;
  writeMarkers({});
  host->setStatusMessage(status("Cleared all markers"));
}

void TimelineMarkerController::addMarkersFromBeats() {
  if (!host) return;
  const VideoProject& project = host->project();
  if (!project.beatGrid) {
    host->setStatusMessage(status("Tap a tempo first (⌘K)"));
    return;
  }
  // Beats are laid from zero to the end of the editable duration, at timescale 600.
  const auto beats =
      project.beatGrid->beatTimes(platform::CMTimeRangeMake(platform::kCMTimeZero, project.editableDuration()), 600);
  writeMarkers(MarkerOps::merging(beats, project.markers));
  // Counts the beats in that span, whether or not markers were there before.
  host->setStatusMessage(status("Marked %lld beats", {beats.size()}));
}

void TimelineMarkerController::cutClipsAtMarkers() {
  if (!host) return;
  const VideoProject& project = host->project();
  if (project.markers.empty()) {
    host->setStatusMessage(status("No markers to cut at"));
    return;
  }
  std::vector<CMTime> times;
  times.reserve(project.markers.size());
  for (const auto& marker : project.markers) times.push_back(marker.time.cmTime());
  // Each lane's cuts build on the result of the lane before, so all lanes end up in one project
  // write.
  VideoProject working = project;
  for (std::size_t lane = 0; lane < project.tracks.size(); ++lane) {
    if (project.tracks[lane].kind != VideoTrack::Kind::video) continue;
    // Lanes are counted on the original project but cut in the working copy, so the index is
    // checked against that one too.
    if (lane >= working.tracks.size()) continue;
    working = TimelineOps::cutOnBeats(times, working, static_cast<int>(lane));
  }
  host->setProject(std::move(working));
}

// With no marker ahead the playhead stays where it is, and nothing is reported.
void TimelineMarkerController::jumpToNextMarker() {
  if (!host) return;
  if (const auto next = MarkerOps::next(host->playback().currentTime.value(), host->project().markers)) {
    host->playback().seek(next->time.cmTime());
  }
}

void TimelineMarkerController::jumpToPreviousMarker() {
  if (!host) return;
  if (const auto previous = MarkerOps::previous(host->playback().currentTime.value(), host->project().markers)) {
    host->playback().seek(previous->time.cmTime());
  }
}

}  // namespace tamrin
