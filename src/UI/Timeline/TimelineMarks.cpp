/*
 * Turns project times into positions and shapes at a scale of pps points per second. Transition
 * markers take two steps: the cuts are gathered in seconds, independent of scale, and then sized,
 * culled and matched against the selection. Beat lines, marker lines, the music strip, the drag
 * ghost and the playhead are each worked out directly from their arguments. Nothing is kept
 * between calls, so a result holds only for the project and scale it was made from.
 */
#include "UI/Timeline/TimelineMarks.h"

#include <algorithm>
#include <cmath>

#include "UI/Timeline/TimelineGeometry.h"

namespace tamrin {

using platform::CGPoint;
using platform::CGRect;
using platform::CMTimeGetSeconds;

std::vector<TimelineMarks::TransitionCut> TimelineMarks::transitionCuts(const SharedValueList<VideoClip>& clips) {
  std::vector<TransitionCut> cuts;
  // Writing the bound as i + 1 keeps an empty list from wrapping the unsigned size below zero.
  for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
    const VideoClip& left = clips[i];
    const VideoClip& right = clips[i + 1];
    if (!left.transitionToNext) continue;
    const double seconds = CMTimeGetSeconds(left.transitionToNext->cmTime());
    // Drops zero, negative and NaN lengths alike.
    if (!(seconds > 0)) continue;
    const auto end = platform::CMTimeAdd(left.timelineStart.cmTime(), left.duration.cmTime());
    // The times are compared as media times, not as doubles, so the smallest real gap or overlap
    // drops the cut while rounding cannot.
    if (platform::CMTimeCompare(right.timelineStart.cmTime(), end) != 0) continue;
    const double shorter = std::min(CMTimeGetSeconds(left.duration.cmTime()), CMTimeGetSeconds(right.duration.cmTime()));
    cuts.push_back({left.id, right.id, CMTimeGetSeconds(end), seconds, shorter, left.transitionKind});
  }
  return cuts;
}

std::vector<TimelineMarks::Marker> TimelineMarks::transitionMarkers(
    const std::vector<TransitionCut>& cuts, double pps, const std::optional<TimelineMetrics::SecondsWindow>& window,
    const std::set<platform::UUID>& selection) {
  std::vector<Marker> markers;
  for (const auto& cut : cuts) {
    // The marker covers the transition's length but at most 80 percent of the shorter clip. At 10
    // pps, a 3 second transition beside a 2 second clip wants 30 and is capped at 16. Both values
    // have the same floor, so the width never falls below 8, even where the clips themselves are
    // narrower.
    const double cap = std::max(pps * cut.shorterSeconds * 0.8, markerMinimumWidth);
    const double want = std::max(pps * cut.seconds, markerMinimumWidth);
    const double width = std::min(cap, want);
    // Culling uses the drawn width turned back into seconds, since the floor can make a marker
    // wider than its transition. At 2 pps a width of 8 reaches 2 seconds to either side, so a cut
    // at 11 still shows in a window ending at 10.
    const double halfSeconds = pps > 0 ? width * 0.5 / pps : 0;
    if (window && !(cut.cutSeconds - halfSeconds <= window->upperBound && cut.cutSeconds + halfSeconds >= window->lowerBound)) {
      continue;
    }
    // Selecting the clip on either side activates the marker, but it is identified by the left
    // clip alone.
    markers.push_back({cut.leftID, pps * cut.cutSeconds, width,
                       selection.contains(cut.leftID) || selection.contains(cut.rightID), cut.seconds, cut.kind});
  }
  return markers;
}

std::vector<TimelineMarks::Marker> TimelineMarks::transitionMarkers(
    const SharedValueList<VideoClip>& clips, double pps, const std::optional<TimelineMetrics::SecondsWindow>& window,
    const std::set<platform::UUID>& selection) {
  return transitionMarkers(transitionCuts(clips), pps, window, selection);
}

std::vector<TimelineMarks::Bowtie::Triangle> TimelineMarks::Bowtie::path(const CGRect& rect) {
  const CGPoint mid{rect.midX(), rect.midY()};
  return {{{rect.minX(), rect.minY()}, mid, {rect.minX(), rect.maxY()}},
          {{rect.maxX(), rect.minY()}, mid, {rect.maxX(), rect.maxY()}}};
}

bool TimelineMarks::showsBeatLines(const VideoProject& project, double pps) {
  if (!project.beatGrid) return false;
  // A tempo that is not positive gives a period of 0, which fails the test below at any finite
  // scale. At 120 bpm the period is 0.5 seconds, so lines appear from 8 pps.
  const double period = project.beatGrid->bpm > 0 ? 60.0 / project.beatGrid->bpm : 0;
  return pps * period >= 4;
}

std::vector<double> TimelineMarks::beatLineSeconds(const VideoProject& project) {
  if (!project.beatGrid) return {};
  std::vector<double> seconds;
  const auto range = platform::CMTimeRangeMake(platform::kCMTimeZero, project.editableDuration());
  for (const auto& time : project.beatGrid->beatTimes(range, 600)) seconds.push_back(CMTimeGetSeconds(time));
  return seconds;
}

std::vector<double> TimelineMarks::beatLineXs(const VideoProject& project, double pps) {
  if (!showsBeatLines(project, pps)) return {};
  auto xs = beatLineSeconds(project);
  for (double& x : xs) x *= pps;
  return xs;
}

std::vector<TimelineMarks::MarkerLine> TimelineMarks::markerLines(const VideoProject& project, double pps) {
  std::vector<MarkerLine> lines;
  lines.reserve(project.markers.size());
  for (const auto& marker : project.markers) {
    MarkerLine line{pps * CMTimeGetSeconds(marker.time.cmTime()), marker.kind, {}};
    if (marker.kind != MarkerKind::beat) line.flag = {{line.x, 0}, {line.x + 7, 0}, {line.x, 7}};
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<TimelineMarks::MusicStripFrame> TimelineMarks::musicStrip(const MusicBed& bed, double pps,
                                                                        double renderSeconds,
                                                                        const WaveformEnvelope& envelope, double top) {
  const double startOffset = CMTimeGetSeconds(bed.startOffset.cmTime());
  const double sourceStart = CMTimeGetSeconds(bed.sourceStart.cmTime());
  // The visible length depends on both the rendered duration and the stretch of source that the
  // envelope covers.
  const double visible = TimelineMetrics::musicVisibleDuration(renderSeconds, startOffset,
                                                               CMTimeGetSeconds(envelope.sourceStart),
                                                               CMTimeGetSeconds(envelope.duration), sourceStart);
  if (!(visible > 0) || envelope.peaks.empty()) return std::nullopt;
  // The window is measured in source time, from the bed's source start, while the frame below is
  // placed by its timeline offset.
  const auto [from, to] = envelope.window(platform::CMTimeMakeWithSeconds(sourceStart, 600),
                                          platform::CMTimeMakeWithSeconds(sourceStart + visible, 600));
  // With 10 pps, an offset of 3 and 20 visible seconds, the frame starts at x 30 and is 200 wide.
  // The minimum of 2 widens only the frame, not the envelope window.
  return MusicStripFrame{{{startOffset * pps, top}, {std::max(visible * pps, 2.0), musicStripHeight}}, from, to};
}

std::optional<CGRect> TimelineMarks::dragGhost(const VideoProject& drawn, int targetTrack, double ghostStartSeconds,
                                               double clipSeconds, double pps) {
  if (targetTrack < 0 || static_cast<std::size_t>(targetTrack) >= drawn.tracks.size()) return std::nullopt;
  const auto top = TimelineGeometry::laneTopY(drawn, targetTrack);
  if (!top) return std::nullopt;
  // The ghost takes its height from the target lane's kind, and the clip's own kind plays no part.
  const bool audio = drawn.tracks[static_cast<std::size_t>(targetTrack)].kind == VideoTrack::Kind::audio;
  return CGRect{{pps * ghostStartSeconds, *top},
                {std::max(pps * clipSeconds, TimelineGeometry::minimumBlockWidth),
                 audio ? TimelineGeometry::audioBlockHeight : TimelineGeometry::videoBlockHeight}};
}

double TimelineMarks::playheadX(double pps, double currentSeconds) {
  const double x = pps * currentSeconds;
  return x >= 0 ? x : 0;
}

double TimelineMarks::playheadStepTarget(double currentSeconds, bool increment) {
  // Checked first because std::max would hand a NaN back and infinity would stay infinite.
  if (!std::isfinite(currentSeconds)) return increment ? 1 : 0;
  // Stepping back from 0.4 seconds stops at 0 and does not reach -0.6.
  return std::max(currentSeconds + (increment ? 1 : -1), 0.0);
}

}  // namespace tamrin
