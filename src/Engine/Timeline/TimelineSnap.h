#pragma once

#include <optional>
#include <span>
#include <vector>

#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// Where a dragged edit point may land: the nearest candidate (clip edges, the playhead, beats,
// markers) within a tolerance that the caller derives from its pixel tolerance and zoom.
namespace TimelineSnap {

struct SnapResult {
  platform::CMTime time;
  std::optional<platform::CMTime> snappedTo;  // the winning candidate; absent when none won

  bool operator==(const SnapResult&) const = default;
};

// Clip edges (of every track, or only `onlyTrackIndex`, without the excluded clip), the playhead,
// the grid's beats inside `beatSpan` and the markers: valid times only, ascending, each instant
// once (the first appended of equal times survives, in its own timescale).
std::vector<platform::CMTime> candidates(std::span<const VideoTrack> tracks,
                                         const std::optional<platform::UUID>& excluding,
                                         const std::optional<int>& onlyTrackIndex, const platform::CMTime& playhead,
                                         const std::optional<BeatGrid>& beatGrid,
                                         std::span<const platform::CMTime> markers,
                                         const platform::CMTimeRange& beatSpan);
std::vector<platform::CMTime> candidates(const VideoTrack& track, const std::optional<platform::UUID>& excluding,
                                         const platform::CMTime& playhead, const std::optional<BeatGrid>& beatGrid,
                                         const platform::CMTimeRange& beatSpan);

// Candidates are expected sorted ascending, so a tie between one before and one after the time
// goes to the earlier.
SnapResult snap(const platform::CMTime& time, std::span<const platform::CMTime> candidates,
                const platform::CMTime& tolerance);

}  // namespace TimelineSnap

}  // namespace tamrin
