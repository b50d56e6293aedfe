/*
 * Gathers the times an edit can snap to and moves a given time onto one of them. The list is
 * filled from all sources first, then filtered, sorted and stripped of repeats, which yields the
 * ascending order that snap expects. The search itself is left to TimeMath::snapIndex.
 */
#include "Engine/Timeline/TimelineSnap.h"

#include <algorithm>

#include "Engine/Timeline/TimeMath.h"

namespace tamrin::TimelineSnap {

using platform::CMTime;

SnapResult snap(const CMTime& time, std::span<const CMTime> candidates, const CMTime& tolerance) {
  const auto index = TimeMath::snapIndex(time, candidates, tolerance);
  // A miss returns the time unchanged with snappedTo empty, which sets it apart from a hit that
  // lies exactly on the time.
  if (!index) return {time, std::nullopt};
  return {candidates[*index], candidates[*index]};
}

std::vector<CMTime> candidates(std::span<const VideoTrack> tracks, const std::optional<platform::UUID>& excluding,
                               const std::optional<int>& onlyTrackIndex, const CMTime& playhead,
                               const std::optional<BeatGrid>& beatGrid, std::span<const CMTime> markers,
                               const platform::CMTimeRange& beatSpan) {
  std::vector<CMTime> times;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (onlyTrackIndex && *onlyTrackIndex != static_cast<int>(i)) continue;
    for (const auto& clip : tracks[i].clips) {
      if (excluding && clip.id == *excluding) continue;
      const CMTime start = clip.timelineStart.cmTime();
      times.push_back(start);
      times.push_back(platform::CMTimeAdd(start, clip.duration.cmTime()));
    }
  }
  if (playhead.isValid()) times.push_back(playhead);
  if (beatGrid) {
    const auto beats = beatGrid->beatTimes(beatSpan, 600);
    times.insert(times.end(), beats.begin(), beats.end());
  }
  times.insert(times.end(), markers.begin(), markers.end());
  // Adding an invalid start or duration gives an invalid end, so those are dropped here, before
  // the sort has to order them.
  std::erase_if(times, [](const CMTime& t) { return !t.isValid(); });
  // unique only compares neighbours, so sorting must come first, and stability keeps append order
  // among equals: a clip edge at 2 s outlives a playhead at 2 s.
  std::stable_sort(times.begin(), times.end(),
                   [](const CMTime& a, const CMTime& b) { return platform::CMTimeCompare(a, b) < 0; });
  times.erase(std::unique(times.begin(), times.end(),
                          [](const CMTime& kept, const CMTime& t) { return platform::CMTimeCompare(kept, t) == 0; }),
              times.end());
  return times;
}

std::vector<CMTime> candidates(const VideoTrack& track, const std::optional<platform::UUID>& excluding,
                               const CMTime& playhead, const std::optional<BeatGrid>& beatGrid,
                               const platform::CMTimeRange& beatSpan) {
  return candidates(std::span<const VideoTrack>(&track, 1), excluding, std::nullopt, playhead, beatGrid, {}, beatSpan);
}

}  // namespace tamrin::TimelineSnap
