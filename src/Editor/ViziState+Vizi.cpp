/*
 * Splits clips at the beats of the project's beat grid. Beat times over the whole timeline are
 * collected, thinned when there are too many, and passed to TimelineOps with the lanes to cut; the
 * result is written with one setProject call. Without a grid only the status line changes.
 */
#include "Editor/ViziState.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Timeline/TrackOps.h"
#include "Localization/L10n.h"

namespace tamrin {

using platform::CMTime;

std::vector<int> ViziState::videoTrackIndices() const {
  std::vector<int> indices;
  const auto& tracks = project().tracks;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].kind == VideoTrack::Kind::video) indices.push_back(static_cast<int>(i));
  }
  return indices;
}

void ViziState::cutOnBeats(bool selectedLaneOnly) {
  constexpr std::string_view comment = "Beat-cut status";
  const auto& grid = project().beatGrid;
  if (!grid) {
    setStatusMessage(L10n::tr("Tap a tempo first (⌘K)", {}, comment));
    return;
  }
  const std::int64_t everyN = BeatController::everyN(beatCutInterval(), grid->beatsPerBar);
  std::vector<CMTime> times =
      grid->beatTimes(platform::CMTimeRangeMake(platform::kCMTimeZero, project().totalDuration()), everyN, 600);
  if (times.size() > maximumBeatCuts) {
    // Evenly thinned: every c-th time, so the cuts still fall on beats.
    const std::size_t stride = (times.size() + maximumBeatCuts - 1) / maximumBeatCuts;
    std::vector<CMTime> thinned;
    for (std::size_t i = 0; i < times.size(); i += stride) thinned.push_back(times[i]);
    times = std::move(thinned);
    setStatusMessage(L10n::trf("Long timeline — cut every %lld beats (%lld cuts)", std::nullopt,
                               {stride, times.size()}, comment));
  }
  if (!selectedLaneOnly) {
    setProject(TimelineOps::cutOnBeats(times, project(), videoTrackIndices()));
    return;
  }
  // The selected clip's lane comes first, then the base video track when nothing is selected or
  // the clip is on no track; with neither, nothing is cut.
  std::optional<int> lane;
  if (const auto selected = selectedClipID()) lane = trackIndex(*selected);
  if (!lane) lane = TrackOps::baseVideoTrackIndex(project());
  if (!lane) return;
  setProject(TimelineOps::cutOnBeats(times, project(), *lane));
}

}  // namespace tamrin
