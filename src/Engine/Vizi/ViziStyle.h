#pragma once

#include <array>
#include <string>
#include <vector>

#include "Engine/Document/ClipTransform.h"
#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/FrameRatePreset.h"
#include "Engine/Document/GlobalAdjustments.h"
#include "Engine/Document/TransitionKind.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// The recipe of a generated vizi: clip length in beats, the transitions used in turn and their
// length, the grade of every clip, how clips fill the frame and the canvas aspect.
struct ViziStyle {
  std::string name;
  int beatsPerClip = 1;
  std::vector<TransitionKind> transitionKinds;
  platform::CMTime transitionDuration = platform::kCMTimeZero;
  GlobalAdjustments grade;
  ClipTransform::FitMode fitMode = ClipTransform::FitMode::fill;
  AspectPreset aspect = AspectPreset::vertical9x16;

  ViziStyle(std::string name, int beatsPerClip, std::vector<TransitionKind> transitionKinds,
            const platform::CMTime& transitionDuration, GlobalAdjustments grade, ClipTransform::FitMode fitMode,
            AspectPreset aspect)
      : name(std::move(name)), beatsPerClip(beatsPerClip), transitionKinds(std::move(transitionKinds)),
        transitionDuration(transitionDuration), grade(std::move(grade)), fitMode(fitMode), aspect(aspect) {}

  // The kinds repeat in their order; dissolve when there are none.
  TransitionKind transitionKind(std::size_t position) const;

  // Durations compare as instants (1/2 == 300/600).
  bool operator==(const ViziStyle&) const = default;
};

// The four built-in styles; each access builds a new value.
namespace ViziStyleLibrary {
ViziStyle fastPunchy();
ViziStyle smoothFlow();
ViziStyle hype();
ViziStyle cinematic();
// fastPunchy, smoothFlow, hype, cinematic.
std::vector<ViziStyle> builtIn();
}  // namespace ViziStyleLibrary

}  // namespace tamrin
