#include "UI/Timeline/TimelineMarks.h"

#include <algorithm>
#include <cmath>

#include "UI/Timeline/TimelineGeometry.h"

namespace tamrin {

using platform::CGPoint;
using platform::CGRect;
using platform::CMTimeGetSeconds;

namespace {

std::vector<TimelineMarks::Marker> markersOf(const SharedValueList<VideoClip>& clips, double pps,
                                             const std::optional<TimelineMetrics::SecondsWindow>& window,
                                             const std::set<platform::UUID>& selection) {
  using Marker = TimelineMarks::Marker;
  constexpr double markerMinimumWidth = TimelineMarks::markerMinimumWidth;
  std::vector<Marker> markers;
  for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
    const VideoClip& left = clips[i];
    const VideoClip& right = clips[i + 1];
    if (!left.transitionToNext) continue;
    const double seconds = CMTimeGetSeconds(left.transitionToNext->cmTime());
    if (!(seconds > 0)) continue;
    const auto end = platform::CMTimeAdd(left.timelineStart.cmTime(), left.duration.cmTime());
    if (platform::CMTimeCompare(right.timelineStart.cmTime(), end) != 0) continue;
    const double cut = CMTimeGetSeconds(end);
    const double shorter = std::min(CMTimeGetSeconds(left.duration.cmTime()), CMTimeGetSeconds(right.duration.cmTime()));
    const double cap = std::max(pps * shorter * 0.8, markerMinimumWidth);
    const double want = std::max(pps * seconds, markerMinimumWidth);
    const double width = std::min(cap, want);
    const double halfSeconds = pps > 0 ? width * 0.5 / pps : 0;
    if (window && !(cut - halfSeconds <= window->upperBound && cut + halfSeconds >= window->lowerBound)) continue;
    markers.push_back({left.id, pps * cut, width, selection.contains(left.id) || selection.contains(right.id), seconds,
                       left.transitionKind});
  }
  return markers;
}

}  // namespace

std::vector<TimelineMarks::Marker> TimelineMarks::transitionMarkers(
    const SharedValueList<VideoClip>& clips, double pps, const std::optional<TimelineMetrics::SecondsWindow>& window,
    const std::set<platform::UUID>& selection) {
  return markersOf(clips, pps, window, selection);
}

std::vector<TimelineMarks::Bowtie::Triangle> TimelineMarks::Bowtie::path(const CGRect& rect) {
  const CGPoint mid{rect.midX(), rect.midY()};
  return {{{rect.minX(), rect.minY()}, mid, {rect.minX(), rect.maxY()}},
          {{rect.maxX(), rect.minY()}, mid, {rect.maxX(), rect.maxY()}}};
}

std::vector<double> TimelineMarks::beatLineXs(const VideoProject& project, double pps) {
  if (!project.beatGrid) return {};
  const double period = project.beatGrid->bpm > 0 ? 60.0 / project.beatGrid->bpm : 0;
  if (!(pps * period >= 4)) return {};
  std::vector<double> xs;
  const auto range = platform::CMTimeRangeMake(platform::kCMTimeZero, project.editableDuration());
  for (const auto& time : project.beatGrid->beatTimes(range, 600)) xs.push_back(pps * CMTimeGetSeconds(time));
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
  const double visible = TimelineMetrics::musicVisibleDuration(renderSeconds, startOffset,
                                                               CMTimeGetSeconds(envelope.sourceStart),
                                                               CMTimeGetSeconds(envelope.duration), sourceStart);
  if (!(visible > 0) || envelope.peaks.empty()) return std::nullopt;
  const auto [from, to] = envelope.window(platform::CMTimeMakeWithSeconds(sourceStart, 600),
                                          platform::CMTimeMakeWithSeconds(sourceStart + visible, 600));
  return MusicStripFrame{{{startOffset * pps, top}, {std::max(visible * pps, 2.0), musicStripHeight}}, from, to};
}

std::optional<CGRect> TimelineMarks::dragGhost(const VideoProject& drawn, int targetTrack, double ghostStartSeconds,
                                               double clipSeconds, double pps) {
  if (targetTrack < 0 || static_cast<std::size_t>(targetTrack) >= drawn.tracks.size()) return std::nullopt;
  const auto top = TimelineGeometry::laneTopY(drawn, targetTrack);
  if (!top) return std::nullopt;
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
  if (!std::isfinite(currentSeconds)) return increment ? 1 : 0;
  return std::max(currentSeconds + (increment ? 1 : -1), 0.0);
}

}  // namespace tamrin
