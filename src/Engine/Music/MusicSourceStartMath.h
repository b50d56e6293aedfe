#pragma once

#include <cstdint>
#include <optional>

#include "Engine/Document/BeatGrid.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// The time arithmetic around the music bed's in-point: keep it inside the file, snap it to a
// downbeat as the beats fall in the file, and move the beat grid with it so the beat marks stay
// on the same beats. A timescale of 0 or below means 600; an invalid time reads as 0 s.
namespace MusicSourceStartMath {

// Rounded down to a tick, between 0 and the last tick strictly before the end of the file; zero
// for an invalid proposal or a file duration that is invalid or not positive.
platform::CMTime clamp(const platform::CMTime& proposed, const platform::CMTime& assetDuration,
                       std::int32_t timescale);
// The legal in-point on the downbeat nearest to `proposed` (halves away from zero); `offset` is the
// downbeat phase in file time. Only clamped when no downbeat fits in the file.
platform::CMTime snapToDownbeat(const platform::CMTime& proposed, double bpm, const platform::CMTime& offset,
                                const platform::CMTime& assetDuration, std::int32_t timescale);
// The grid's downbeat phase measured in the file: timeline offset + in-point, modulo one period.
platform::CMTime fileAnchoredPhase(const platform::CMTime& timelineOffset, const platform::CMTime& sourceStart,
                                   double periodSeconds, std::int32_t timescale);
// The grid offset after the in-point moved by `sourceStartDelta`: offset − delta, modulo a period.
platform::CMTime adjustedGridOffset(const platform::CMTime& currentOffset, double periodSeconds,
                                    const platform::CMTime& sourceStartDelta, std::int32_t timescale);
// Snapped when snapping is on and the grid has a positive tempo, else clamped.
platform::CMTime resolve(const platform::CMTime& proposed, const platform::CMTime& assetDuration,
                         const std::optional<BeatGrid>& grid, bool snapEnabled,
                         const platform::CMTime& currentSourceStart, std::int32_t timescale);

}  // namespace MusicSourceStartMath

}  // namespace tamrin
