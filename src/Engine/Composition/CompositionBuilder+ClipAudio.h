#pragma once

#include "Engine/Composition/CompositionBuilder.h"

namespace tamrin::CompositionBuilder {

// The own audio of a video placement, right after its picture, on the audio track of its
// composition video track; clipped to what the source holds. Throws BuildError.sourceOutOfBounds
// for a malformed segment and the media layer's errors unchanged.
void placeClipAudio(const std::filesystem::path& url, const std::shared_ptr<platform::Asset>& asset,
                    const CompositionPlan::Placement& placement, platform::MutableComposition& composition,
                    AudioTables& tables);

// The gains of one audio-track clip: its volume keyframes when it has any, else its level with
// its fades; never limited to the audio actually present. Muted clips get 0.
void addAudioClipRamps(platform::AudioMixInputParameters& parameters, const CompositionPlan::AudioPlacement& placement);

}  // namespace tamrin::CompositionBuilder
