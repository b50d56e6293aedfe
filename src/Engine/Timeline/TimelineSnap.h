#pragma once

#include <optional>
#include <span>

#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// Where a dragged edit point may land: the nearest candidate (clip edges, the playhead, beats,
// markers) within a tolerance that the caller derives from its pixel tolerance and zoom.
namespace TimelineSnap {

struct SnapResult {
  platform::CMTime time;
  std::optional<platform::CMTime> snappedTo;  // the winning candidate; absent when none won

  bool operator==(const SnapResult&) const = default;
};

// Candidates are expected sorted ascending, so a tie between one before and one after the time
// goes to the earlier.
SnapResult snap(const platform::CMTime& time, std::span<const platform::CMTime> candidates,
                const platform::CMTime& tolerance);

}  // namespace TimelineSnap

}  // namespace tamrin
