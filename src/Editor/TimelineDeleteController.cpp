/*
 * Builds the edited project on a working copy and hands it to the host in one write.
 */
#include "Editor/TimelineDeleteController.h"

#include "Editor/ProjectLookup.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Timeline/TrackOps.h"
#include "Localization/L10n.h"

namespace tamrin {

void TimelineDeleteController::deleteSelected(bool ripple, const std::vector<platform::UUID>& ids) {
  if (!host || ids.empty()) return;
  VideoProject working = host->project();
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    if (ripple) {
      working = TimelineOps::rippleDeleteLinked(*it, working);
      continue;
    }
    // The lane is looked up in the working copy, since earlier passes have already changed it; an
    // id no longer found is skipped.
    const auto track = ProjectLookup::trackIndex(working, *it);
    if (track) working = TimelineOps::liftDelete(*it, working, *track);
  }
  host->setProject(std::move(working));
}

void TimelineDeleteController::closeGapsOnTrack() {
  if (!host) return;
  const VideoProject& project = host->project();
  std::optional<int> track;
  // The selected clip names the lane; with no selection, or a stale one, the base video lane is
  // used.
  if (const auto selected = host->selectedClipID()) track = ProjectLookup::trackIndex(project, *selected);
  if (!track) track = TrackOps::baseVideoTrackIndex(project);
  if (!track) return;
  host->setProject(TimelineOps::closeGaps(project, *track));
  host->setStatusMessage(L10n::tr("Closed gaps", {}, "Timeline edit status"));
}

}  // namespace tamrin
