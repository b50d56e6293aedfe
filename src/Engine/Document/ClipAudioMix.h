#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/KeyframeTrack.h"

namespace tamrin {

// A clip's audio settings. Nothing is clamped here; the mix builder limits what it plays. In the
// stored clip these keys stand flat in the clip's own object.
struct ClipAudioMix {
  double audioVolume = 1.0;
  std::optional<KeyframeTrack<double>> volumeKeyframes;
  bool isMuted = false;
  CodableCMTime fadeIn;
  CodableCMTime fadeOut;

  bool operator==(const ClipAudioMix&) const = default;
};

// The five keys, to be merged into the owner's object.
nlohmann::json toJson(const ClipAudioMix& mix);
// Throws only when `json` is not an object.
ClipAudioMix clipAudioMixFromJson(const nlohmann::json& json);

}  // namespace tamrin
