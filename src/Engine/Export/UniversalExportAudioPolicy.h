#pragma once

// What audio an exported file carries, and what the user must still do with a platform sound,
// which is never rendered into the file. Pure; dates are seconds since 2001-01-01 UTC.

#include <optional>
#include <variant>

#include "Engine/Document/PlatformAudioReference.h"

namespace tamrin {

struct UniversalExportAudioStatus {
  enum class MusicInclusion { projectMusic, none };

  struct PlatformPlan {
    enum class Kind { pendingNativeAttach, nativeSelectionRequired };
    Kind kind = Kind::nativeSelectionRequired;
    TemplateAudioPlatform platform = TemplateAudioPlatform::none;
    bool operator==(const PlatformPlan&) const = default;
  };

  // The one line the export controls show.
  struct Disposition {
    enum class Kind { platformHint, omittedNativeSelection, includesProjectMusic, noMusic };
    Kind kind = Kind::noMusic;
    TemplateAudioPlatform platform = TemplateAudioPlatform::none;  // platformHint, omittedNativeSelection
    bool operator==(const Disposition&) const = default;
  };

  MusicInclusion music = MusicInclusion::none;
  std::optional<PlatformPlan> platformPlan;
  std::optional<double> soundStartOffset;

  // Project music wins: with it the platform sound is not mentioned.
  Disposition disposition() const;
  bool operator==(const UniversalExportAudioStatus&) const = default;
};

namespace UniversalExportAudioPolicy {
UniversalExportAudioStatus status(bool musicIncluded, const std::optional<PlatformAudioReference>& platformAudio,
                                  double at);
}

}  // namespace tamrin
