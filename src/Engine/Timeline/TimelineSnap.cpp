#include "Engine/Timeline/TimelineSnap.h"

#include "Engine/Timeline/TimeMath.h"

namespace tamrin::TimelineSnap {

using platform::CMTime;

SnapResult snap(const CMTime& time, std::span<const CMTime> candidates, const CMTime& tolerance) {
  const auto index = TimeMath::snapIndex(time, candidates, tolerance);
  if (!index) return {time, std::nullopt};
  return {candidates[*index], candidates[*index]};
}

}  // namespace tamrin::TimelineSnap
