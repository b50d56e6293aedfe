#pragma once

#include <cstdint>
#include <optional>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/Keyframe.h"
#include "Engine/Document/KeyframeTrack.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// What "add or update a ramp point at the playhead" would do right now.
struct InspectorSpeedPointAction {
  enum class Kind { add, update, full, outsideClip };
  // A ramp holds at most this many points; an existing one can still be updated.
  static constexpr std::size_t kMaximumPoints = 256;

  Kind kind = Kind::outsideClip;
  CodableCMTime time;  // the rounded playhead time; meaningless for outsideClip

  static InspectorSpeedPointAction add(CodableCMTime t) { return {Kind::add, t}; }
  static InspectorSpeedPointAction update(CodableCMTime t) { return {Kind::update, t}; }
  static InspectorSpeedPointAction full(CodableCMTime t) { return {Kind::full, t}; }
  static InspectorSpeedPointAction outsideClip() { return {}; }

  std::optional<platform::CMTime> pointTime() const;
  bool canCommit() const { return kind == Kind::add || kind == Kind::update; }

  // Times by instant: add(1/2) == add(300/600).
  bool operator==(const InspectorSpeedPointAction& other) const;

  static InspectorSpeedPointAction resolve(const std::optional<KeyframeTrack<double>>& track,
                                           const std::optional<VideoClip>& clip, const platform::CMTime& playhead,
                                           const platform::CMTime& frameDuration, const VideoProject& project);
};

// The identity of a listed ramp point: the time as stored, so 1/2 and 300/600 differ.
struct InspectorSpeedPointID {
  platform::UUID clipID;
  std::int64_t value = 0;
  std::int32_t timescale = 0;

  bool operator==(const InspectorSpeedPointID&) const = default;
  auto operator<=>(const InspectorSpeedPointID&) const = default;
};

struct InspectorSpeedPointModel {
  platform::UUID clipID;
  Keyframe<double> keyframe;

  InspectorSpeedPointID id() const { return {clipID, keyframe.time.value, keyframe.time.timescale}; }
};

struct InspectorSpeedPointRatePresentation {
  static double resolve(double authoritative, double draft, bool isEditing) { return isEditing ? draft : authoritative; }
  InspectorSpeedPointRatePresentation() = delete;
};

}  // namespace tamrin
