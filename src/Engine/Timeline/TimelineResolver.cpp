/*
 * Scans one track's clips in stored order and turns the time's offset into the first covering clip
 * into a source time through its speed map.
 */
#include "Engine/Timeline/TimelineResolver.h"

#include "Engine/Document/SpeedMap.h"

namespace tamrin::TimelineResolver {

std::optional<ResolvedClip> clip(const VideoTrack& track, const platform::CMTime& time) {
  if (!time.isValid()) return std::nullopt;
  for (const auto& c : track.clips) {
    const platform::CMTimeRange placed{c.timelineStart.cmTime(), c.duration.cmTime()};
    if (!placed.containsTime(time)) continue;
    try {
      const SpeedMap map = c.validatedSpeedMap();
      // At 12 s in a clip placed at 10 s, 2 s goes into the map.
      const platform::CMTime offset = platform::CMTimeSubtract(time, placed.start);
      return ResolvedClip{c.id, platform::CMTimeAdd(c.sourceStart.cmTime(), map.sourceOffset(offset)),
                          c.compositor.color};
    } catch (const SpeedMapError&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tamrin::TimelineResolver
