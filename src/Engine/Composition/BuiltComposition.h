#pragma once

#include <memory>
#include <utility>

#include "Engine/Composition/AudioTrackRoles.h"
#include "Platform/Media/AudioMix.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/VideoComposition.h"

namespace tamrin {

// What a build hands to playback and export: every inserted segment (with the filler or black
// backing track and the music bed), the video composition that names the frame compositor, and
// the audio mix, absent when the build made no mix parameters at all. The caller owns it.
class BuiltComposition {
 public:
  BuiltComposition(std::shared_ptr<platform::MutableComposition> composition,
                   std::shared_ptr<const platform::VideoComposition> videoComposition,
                   std::shared_ptr<const platform::AudioMix> audioMix, AudioTrackRoles audioTrackRoles = {})
      : composition_(std::move(composition)),
        videoComposition_(std::move(videoComposition)),
        audioMix_(std::move(audioMix)),
        audioTrackRoles_(std::move(audioTrackRoles)) {}

  const std::shared_ptr<platform::MutableComposition>& composition() const { return composition_; }
  const std::shared_ptr<const platform::VideoComposition>& videoComposition() const { return videoComposition_; }
  // nullptr: no audio mix.
  const std::shared_ptr<const platform::AudioMix>& audioMix() const { return audioMix_; }
  // Which audio track carries each clip's audio and the music bed, for the audio patch.
  const AudioTrackRoles& audioTrackRoles() const { return audioTrackRoles_; }

 private:
  std::shared_ptr<platform::MutableComposition> composition_;
  std::shared_ptr<const platform::VideoComposition> videoComposition_;
  std::shared_ptr<const platform::AudioMix> audioMix_;
  AudioTrackRoles audioTrackRoles_;
};

}  // namespace tamrin
