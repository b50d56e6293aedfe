#pragma once

// The steps shown with a template whose sound lives in a social platform's library; the texts
// for them belong to the views. Pure; dates are seconds since 2001-01-01 UTC.

#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/PlatformAudioReference.h"

namespace tamrin::PlatformAudioGuide {

struct Step {
  enum class Kind { openComposer, pickSound, alignSoundStart, exportVideo };
  Kind kind = Kind::exportVideo;
  TemplateAudioPlatform platform = TemplateAudioPlatform::none;  // openComposer, pickSound
  std::optional<std::string> soundID;                            // pickSound
  double seconds = 0;                                            // alignSoundStart
  bool operator==(const Step&) const = default;
};

// Export, open the composer, pick the sound (by identifier while it is usable), and align its
// start when the reference gives a positive offset and the identifier is usable.
std::vector<Step> steps(const std::optional<PlatformAudioReference>& reference, double at);

}  // namespace tamrin::PlatformAudioGuide
