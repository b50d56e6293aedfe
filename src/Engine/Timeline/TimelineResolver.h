#pragma once

#include <optional>

#include "Engine/Document/ClipColorParams.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The clip a track shows at a timeline time, the source time that plays there, and its colour.
struct ResolvedClip {
  platform::UUID clipID;
  platform::CMTime sourceTime;
  ClipColorParams color;

  bool operator==(const ResolvedClip&) const = default;
};

// Chooses by position alone (hidden, muted and disabled do not matter), on one track.
namespace TimelineResolver {

// The first clip in stored order with start ≤ time < end; nothing for an invalid time, a gap,
// or when that clip's speed mapping cannot be built (later clips are then not tried).
std::optional<ResolvedClip> clip(const VideoTrack& track, const platform::CMTime& time);

}  // namespace TimelineResolver

}  // namespace tamrin
