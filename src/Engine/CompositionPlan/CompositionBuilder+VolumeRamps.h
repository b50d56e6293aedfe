#pragma once

#include <optional>
#include <vector>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Media/AudioMix.h"

namespace tamrin::CompositionBuilder {

// Writing a clip's loudness as volume ramps on the audio-mix input parameters of the composition
// track that carries it. Every operation may cut its ramps to a window (a partial rebuild
// writes only part of the timeline); a ramp outside the window, or touching it at one instant,
// is dropped.

// The part of `ramp` inside `window`, its gains interpolated at the cut; nothing when no part of
// positive length is left. Without a window the ramp is kept whole.
std::optional<CompositionPlan::VolumeRamp> cut(const CompositionPlan::VolumeRamp& ramp,
                                               const std::optional<platform::CMTimeRange>& window);

void applyVolumeEnvelope(platform::AudioMixInputParameters& parameters,
                         const std::vector<CompositionPlan::VolumeRamp>& ramps,
                         const std::optional<platform::CMTimeRange>& limitedTo);

// Fade in from silence, hold `volume`, fade out to silence; fades clamped to the duration.
void addAudioFadeRamps(platform::AudioMixInputParameters& parameters, const platform::CMTime& start,
                       const platform::CMTime& duration, float volume, const platform::CMTime& fadeIn,
                       const platform::CMTime& fadeOut, const std::optional<platform::CMTimeRange>& limitedTo);

// A video clip's own audio: its keyframed envelope with the transitions' crossfades when it has
// keys, otherwise its volume with fades at least as long as its transitions (a crossfade).
void addVolumeRamps(platform::AudioMixInputParameters& parameters, const CompositionPlan::Placement& placement,
                    const std::optional<platform::CMTimeRange>& limitedTo);

// Every caller follows an envelope with this many linear pieces per stepped segment.
inline constexpr std::int64_t volumeRampSteps = 12;

}  // namespace tamrin::CompositionBuilder
