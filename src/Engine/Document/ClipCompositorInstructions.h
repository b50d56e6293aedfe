#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/BlendMode.h"
#include "Engine/Document/ClipColorParams.h"
#include "Engine/Document/ClipEffect.h"
#include "Engine/Document/ClipStabilization.h"
#include "Engine/Document/ClipTransform.h"
#include "Engine/Document/KeyframeTrack.h"

namespace tamrin {

// Everything that says how a clip's picture is drawn into the output frame. In the stored clip
// these keys stand flat in the clip's own object.
struct ClipCompositorInstructions {
  enum class FrameFill { black, blurredSource };

  ClipColorParams color;
  ClipTransform transform;
  std::optional<ClipTransform> transformEnd;
  std::optional<KeyframeTrack<ClipTransform>> transformKeyframes;
  std::optional<ClipStabilization> stabilization;
  std::vector<ClipEffect> effects;
  double opacity = 1.0;
  std::optional<KeyframeTrack<double>> opacityKeyframes;
  BlendMode blendMode = BlendMode::normal;
  FrameFill frameFill = FrameFill::black;

  // The opacity at a timeline instant of a clip starting at `clipStart`: keys decide alone when
  // there are any.
  double opacityAt(const platform::CMTime& at, const platform::CMTime& clipStart) const;

  bool operator==(const ClipCompositorInstructions&) const = default;
};

inline constexpr std::array<ClipCompositorInstructions::FrameFill, 2> allFrameFills{
    ClipCompositorInstructions::FrameFill::black,
    ClipCompositorInstructions::FrameFill::blurredSource};

std::string_view rawValue(ClipCompositorInstructions::FrameFill fill);
std::optional<ClipCompositorInstructions::FrameFill> frameFillFromRaw(std::string_view raw);
std::string displayName(ClipCompositorInstructions::FrameFill fill);

nlohmann::json toJson(const ClipCompositorInstructions& instructions);
// Throws only when `json` is not an object; every key falls back on its own.
ClipCompositorInstructions clipCompositorInstructionsFromJson(const nlohmann::json& json);

}  // namespace tamrin
