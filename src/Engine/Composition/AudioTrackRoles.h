#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// Which composition audio track carries what, recorded while a build places it, so that an audio
// patch ramps the very tracks the build ramped instead of guessing them from track positions.
struct AudioTrackRoles {
  struct ClipAudio {
    std::int32_t trackID = 0;
    // The span of audio actually inserted, which the clip's ramps are limited to; nothing for
    // audio-track clips, whose ramps are never limited.
    std::optional<platform::CMTimeRange> window;
    bool operator==(const ClipAudio&) const = default;
  };
  // Every clip whose gains the build set, video clips' own audio and audio-track clips alike.
  std::map<platform::UUID, ClipAudio> clipAudio;
  std::optional<std::int32_t> musicBed;
  bool operator==(const AudioTrackRoles&) const = default;
};

}  // namespace tamrin
