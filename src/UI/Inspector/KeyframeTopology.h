#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/ClipEffect.h"
#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/VideoClip.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The kind of a keyframe lane.
struct KeyframeChannel {
  enum class Kind { speed, motion, volume, opacity, effectAmount };
  Kind kind = Kind::speed;
  platform::UUID effectID;  // only for effectAmount

  static KeyframeChannel speed() { return {Kind::speed, {}}; }
  static KeyframeChannel motion() { return {Kind::motion, {}}; }
  static KeyframeChannel volume() { return {Kind::volume, {}}; }
  static KeyframeChannel opacity() { return {Kind::opacity, {}}; }
  static KeyframeChannel effectAmount(const platform::UUID& id) { return {Kind::effectAmount, id}; }

  // "speed", "motion", "volume", "opacity", "effect.<UUID>".
  std::string laneID() const;
  // The lane's label; an effect that is gone reads "Amount".
  std::string displayName(const std::vector<ClipEffect>& effects) const;

  bool operator==(const KeyframeChannel& o) const {
    return kind == o.kind && (kind != Kind::effectAmount || effectID == o.effectID);
  }
};

// A drawn diamond's identity: the time as stored (1/2 and 300/600 are different diamonds).
struct TimeID {
  std::int64_t value = 0;
  std::int32_t timescale = 0;
  bool operator==(const TimeID&) const = default;
};

// The selected keyframe; times by instant.
struct KFSel {
  KeyframeChannel channel;
  CodableCMTime time;
  bool operator==(const KFSel&) const = default;
};

// The keyframe being dragged and the offset it is drawn at.
struct DragState {
  KeyframeChannel channel;
  CodableCMTime time;
  double dx = 0;
  bool operator==(const DragState&) const = default;
};

// The selected clip's keyframe layout (times only), to notice that it changed.
struct KeyframeTopology {
  std::optional<platform::UUID> clipID;
  CodableCMTime duration{0, 600};
  std::vector<CodableCMTime> speedTimes;
  std::vector<CodableCMTime> motionTimes;
  std::vector<CodableCMTime> volumeTimes;
  std::vector<CodableCMTime> opacityTimes;
  std::map<platform::UUID, std::vector<CodableCMTime>> effectAmountTimes;

  static KeyframeTopology of(const std::optional<platform::UUID>& selectedClipID, const std::optional<VideoClip>& clip);

  bool operator==(const KeyframeTopology&) const = default;
};

// The lanes a clip shows, in order: speed, motion, volume, opacity, then keyed effect amounts.
std::vector<KeyframeChannel> activeKeyframeChannels(const std::optional<VideoClip>& clip);

}  // namespace tamrin
