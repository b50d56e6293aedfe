#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>

#include "Engine/Document/VideoClip.h"
#include "Platform/System/UUID.h"
#include "UI/Inspector/InspectorSpeedPointAction.h"
#include "UI/Inspector/SpeedSliderEditSession.h"

namespace tamrin {

// What the speed section derives from the primary clip; pure.
struct InspectorSpeedModel {
  static constexpr std::array<double, 5> kPresets{0.25, 0.5, 1, 2, 4};
  static constexpr double kMinimumRate = 0.25;
  static constexpr double kMaximumRate = 4;

  static bool hasSpeedRamp(const std::optional<VideoClip>& clip);
  // The average rate (source over timeline), clamped to 0.25 ... 4; the stored rate when the
  // speed map cannot be built; 1 without a clip.
  static double effectiveSpeed(const std::optional<VideoClip>& clip);
  // The stored rate at the action's point (or the ramp sampled there); the constant rate else.
  static double suggestedRampPointRate(const std::optional<VideoClip>& clip, const InspectorSpeedPointAction& action);
  // "Timeline duration: … · Source used: … · Source out: …"; not-a-number where unmappable.
  static std::string summary(const VideoClip& clip);
  // Both from one mapping of the clip's speed (the costly part on a long ramp).
  struct Readout {
    double effectiveSpeed = 1;
    std::string summary;
  };
  static Readout readout(const std::optional<VideoClip>& clip);

  // "0.25×", "1×"; spoken "Set clip speed to 0.25 times".
  static std::string presetLabel(double rate);

  static std::optional<SpeedSliderEditContext> constantContext(const std::optional<platform::UUID>& clipID,
                                                               const std::set<platform::UUID>& selection);
  static std::optional<SpeedSliderEditContext> rampPointContext(const std::optional<platform::UUID>& clipID,
                                                                const std::set<platform::UUID>& selection,
                                                                const InspectorSpeedPointAction& action);

  InspectorSpeedModel() = delete;
};

}  // namespace tamrin
