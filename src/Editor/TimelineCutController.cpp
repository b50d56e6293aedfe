/*
 * Works out where a cut falls and which lanes it touches, has TimelineOps build a cut copy of the
 * project, and publishes that copy only when the cut took effect. Playhead splits take their time
 * from playheadCutTime; blade cuts pick a lane in bladeLane, compute in bladeResult and publish in
 * blade. Both kinds snap through beatRounded. Nothing is kept here but the host pointer, so
 * project, selection and snap setting are read afresh on each call.
 */
#include "Editor/TimelineCutController.h"

#include <algorithm>
#include <cmath>

#include "Editor/ProjectLookup.h"
#include "Engine/Timeline/AudioTrackOps.h"
#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Timeline/TimelineResolver.h"
#include "Engine/Timeline/TrackOps.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;

std::optional<CMTime> TimelineCutController::beatRounded(const CMTime& time, const std::optional<BeatGrid>& grid) {
  // Written as a negated comparison so that a NaN tempo is turned away along with zero and
  // negative ones.
  if (!grid || !(grid->bpm > 0) || !platform::CMTimeIsNumeric(time)) return std::nullopt;
  const double interval = 60.0 / grid->bpm;
  const double offset = grid->offset.cmTime().seconds();
  // At 120 bpm with an offset of 0.1 s the interval is 0.5 s; 0.8 s is 1.4 intervals past the
  // offset, rounds to 1 and gives 0.6 s. The grid also runs to the left of its offset, so a time
  // near zero can round to a beat below zero.
  const double beat = offset + interval * std::round((time.seconds() - offset) / interval);
  // A tiny positive tempo can make the interval infinite, and the beat with it.
  if (!std::isfinite(beat)) return std::nullopt;
  return platform::CMTimeMakeWithSeconds(beat, 600);
}

// Beat first, frame last: a beat at 0.25 s is frame 7.5 at 30 fps, so the reverse order could
// leave the cut between two frames.
CMTime TimelineCutController::playheadCutTime(const CMTime& raw) const {
  const VideoProject& project = host->project();
  CMTime time = raw;
  if (host->snapEnabled()) {
    if (const auto beat = beatRounded(time, project.beatGrid)) time = *beat;
  }
  return TimeMath::roundToFrame(time, project.frameDuration());
}

// A targeted clip overrides the selection. The set drops duplicates and sorts: selected clips on
// lanes 2, 0 and 2 give {0, 2}.
std::vector<int> TimelineCutController::laneIndices(const std::optional<UUID>& targetingClipID,
                                                    const std::set<UUID>& selection, const VideoProject& project) {
  if (targetingClipID) {
    if (const auto track = ProjectLookup::trackIndex(project, *targetingClipID)) return {*track};
    // An unknown target yields no lanes, which makes the caller give up; it must not fall through
    // to the rule below that cuts every lane.
    return {};
  }
  std::set<int> lanes;
  for (const auto& id : selection) {
    if (const auto track = ProjectLookup::trackIndex(project, id)) lanes.insert(*track);
  }
  if (lanes.empty()) {
    // A stale or empty selection cuts every lane.
    for (int i = 0; i < static_cast<int>(project.tracks.size()); ++i) lanes.insert(i);
  }
  return {lanes.begin(), lanes.end()};
}

void TimelineCutController::splitAtPlayhead() { splitAtPlayheadReportingEffect(std::nullopt, std::nullopt); }

void TimelineCutController::splitAtPlayhead(const CMTime& time) { splitAtPlayheadReportingEffect(time, std::nullopt); }

// Without a time the playhead's is used. The time before snapping goes to splitLanes next to the
// final cut time. Returns true only if the project changed.
bool TimelineCutController::splitAtPlayheadReportingEffect(const std::optional<CMTime>& time,
                                                           const std::optional<UUID>& targetingClipID) {
  if (!host) return false;
  const VideoProject& project = host->project();
  const CMTime raw = time.value_or(host->playback().currentTime.value());
  const CMTime cut = playheadCutTime(raw);
  const auto lanes = laneIndices(targetingClipID, host->selectedClipIDs(), project);
  if (lanes.empty()) return false;
  VideoProject result = TimelineOps::splitLanes(cut, project, lanes, raw);
  // A cut that changed nothing must not be published, as it would become an empty undo step.
  if (result == project) return false;
  if (targetingClipID) host->setSelectedClipID(*targetingClipID);
  host->publishCut(std::move(result));
  return true;
}

// Passes no lane list, so the selection plays no part here.
void TimelineCutController::splitAllAtPlayhead() {
  if (!host) return;
  const VideoProject& project = host->project();
  const CMTime cut = playheadCutTime(host->playback().currentTime.value());
  VideoProject result = TimelineOps::splitLanes(cut, project, std::nullopt, std::nullopt);
  if (result == project) return;
  host->publishCut(std::move(result));
}

// `trackIndex` must be a valid index; the callers get it from bladeLane. The clip is looked up at
// the clicked time, before any snapping, so the clip under the pointer is the one that gets cut.
std::optional<TimelineCutController::BladeResult> TimelineCutController::bladeResult(
    double seconds, int trackIndex, const VideoProject& project, const std::optional<BeatGrid>& snapTo) {
  // std::max would hand a NaN first argument straight back, hence the separate test.
  const double clamped = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
  const CMTime t = platform::CMTimeMakeWithSeconds(clamped, project.timescale);
  const auto& lane = project.tracks[static_cast<std::size_t>(trackIndex)];
  const auto resolved = TimelineResolver::clip(lane, t);
  if (!resolved) return std::nullopt;
  const auto found = std::find_if(lane.clips.begin(), lane.clips.end(),
                                  [&](const VideoClip& c) { return c.id == resolved->clipID; });
  if (found == lane.clips.end()) return std::nullopt;
  CMTime cut = t;
  // The beat counts only inside the clicked clip. For a clip from 2.0 to 3.0 s clicked at 2.9 s, a
  // nearest beat at 3.1 s is ignored and the cut stays at 2.9 s.
  if (const auto beat = beatRounded(t, snapTo); beat && found->timelineRange().containsTime(*beat)) cut = *beat;
  VideoProject result = found->linkID
                            ? TimelineOps::splitLinkedGroup(*found->linkID, cut, project, std::nullopt)
                            : TimelineOps::splitSingle(found->id, cut, project, trackIndex, std::nullopt);
  // The clip count of the clicked lane decides: if it has not grown, the blade did nothing there
  // and the whole result is dropped.
  if (result.tracks[static_cast<std::size_t>(trackIndex)].clips.size() <= lane.clips.size()) return std::nullopt;
  return BladeResult{std::move(result), resolved->clipID};
}

// Needs a host, which both callers check before they ask for a lane. The clip that was hit is
// selected after the cut is published, and an audio cut also brings up the audio tab.
void TimelineCutController::blade(double seconds, int lane, bool audio) {
  const VideoProject& project = host->project();
  const auto grid = host->snapEnabled() ? project.beatGrid : std::nullopt;
  auto result = bladeResult(seconds, lane, project, grid);
  if (!result) return;
  host->publishCut(std::move(result->project));
  host->setSelectedClipID(result->clipID);
  if (audio) host->setClipTab(ClipTab::audio);
}

// The given lane when it is one of `kind`, else the fallback lane of that kind.
std::optional<int> TimelineCutController::bladeLane(std::optional<int> trackIndex, VideoTrack::Kind kind) const {
  const VideoProject& project = host->project();
  const int count = static_cast<int>(project.tracks.size());
  if (trackIndex && *trackIndex >= 0 && *trackIndex < count &&
      project.tracks[static_cast<std::size_t>(*trackIndex)].kind == kind) {
    return trackIndex;
  }
  return kind == VideoTrack::Kind::video ? TrackOps::baseVideoTrackIndex(project)
                                         : AudioTrackOps::audioTrackIndex(project);
}

void TimelineCutController::bladeCut(double seconds, std::optional<int> trackIndex) {
  if (!host) return;
  if (const auto lane = bladeLane(trackIndex, VideoTrack::Kind::video)) blade(seconds, *lane, false);
}

void TimelineCutController::bladeCutAudio(double seconds, std::optional<int> trackIndex) {
  if (!host) return;
  if (const auto lane = bladeLane(trackIndex, VideoTrack::Kind::audio)) blade(seconds, *lane, true);
}

// Uses the same resolver as the blade but does not snap or change anything. A bad lane index and a
// time with no clip both give nothing.
std::optional<UUID> TimelineCutController::clipID(const CMTime& time, int onTrack) const {
  if (!host) return std::nullopt;
  const VideoProject& project = host->project();
  if (onTrack < 0 || onTrack >= static_cast<int>(project.tracks.size())) return std::nullopt;
  const auto resolved = TimelineResolver::clip(project.tracks[static_cast<std::size_t>(onTrack)], time);
  if (!resolved) return std::nullopt;
  return resolved->clipID;
}

}  // namespace tamrin
