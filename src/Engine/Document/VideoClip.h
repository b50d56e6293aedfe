#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/ClipAudioMix.h"
#include "Engine/Document/ClipCompositorInstructions.h"
#include "Engine/Document/ClipMask.h"
#include "Engine/Document/ClipTransitionAlignment.h"
#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/CodableGeometry.h"
#include "Engine/Document/LumaCutDirection.h"
#include "Engine/Document/MediaReference.h"
#include "Engine/Document/SpeedMap.h"
#include "Engine/Document/SpeedSpec.h"
#include "Engine/Document/TransitionKind.h"
#include "Engine/Document/ZoomPunchAnchor.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// One clip on a track (video and audio tracks alike): its source and the part of it used, its
// place on the timeline, its speed, how it is drawn and mixed and how it hands over to the next
// clip. A retimed clip always carries the source duration its speed consumes; the speed check
// guards every read and write so that an inconsistent retimed clip can never be stored.
struct VideoClip {
  platform::UUID id;
  MediaReference source;
  CodableCMTime sourceStart;
  CodableCMTime duration;
  CodableCMTime timelineStart;
  std::optional<CodableCGAffineTransform> sourceTransform;
  std::optional<CodableCGSize> sourceNaturalSize;
  ClipCompositorInstructions compositor;
  bool isEnabled = true;
  std::optional<platform::UUID> linkID;
  SpeedSpec speed;
  std::optional<CodableCMTime> sourceDurationOverride;
  ClipAudioMix audioMix;
  std::optional<CodableCMTime> transitionToNext;
  TransitionKind transitionKind = TransitionKind::dissolve;
  std::optional<ClipTransitionAlignment> transitionAlignment;
  std::optional<ZoomPunchAnchor> zoomPunchAnchor;
  std::optional<double> transitionSoftness;
  std::optional<LumaCutDirection> lumaCutDirection;
  std::optional<ClipMask> transitionMask;

  VideoClip(const platform::UUID& id, MediaReference source, const platform::CMTime& sourceStart,
            const platform::CMTime& duration, const platform::CMTime& timelineStart);

  // Forwarding accessors of the compositor instructions and the audio mix.
  ClipColorParams& color() { return compositor.color; }
  const ClipColorParams& color() const { return compositor.color; }
  ClipTransform& transform() { return compositor.transform; }
  const ClipTransform& transform() const { return compositor.transform; }
  std::optional<ClipTransform>& transformEnd() { return compositor.transformEnd; }
  const std::optional<ClipTransform>& transformEnd() const { return compositor.transformEnd; }
  std::optional<KeyframeTrack<ClipTransform>>& transformKeyframes() { return compositor.transformKeyframes; }
  const std::optional<KeyframeTrack<ClipTransform>>& transformKeyframes() const { return compositor.transformKeyframes; }
  std::optional<ClipStabilization>& stabilization() { return compositor.stabilization; }
  const std::optional<ClipStabilization>& stabilization() const { return compositor.stabilization; }
  std::vector<ClipEffect>& effects() { return compositor.effects; }
  const std::vector<ClipEffect>& effects() const { return compositor.effects; }
  double& opacity() { return compositor.opacity; }
  double opacity() const { return compositor.opacity; }
  std::optional<KeyframeTrack<double>>& opacityKeyframes() { return compositor.opacityKeyframes; }
  const std::optional<KeyframeTrack<double>>& opacityKeyframes() const { return compositor.opacityKeyframes; }
  BlendMode& blendMode() { return compositor.blendMode; }
  BlendMode blendMode() const { return compositor.blendMode; }
  ClipCompositorInstructions::FrameFill& frameFill() { return compositor.frameFill; }
  ClipCompositorInstructions::FrameFill frameFill() const { return compositor.frameFill; }
  double& audioVolume() { return audioMix.audioVolume; }
  double audioVolume() const { return audioMix.audioVolume; }
  std::optional<KeyframeTrack<double>>& volumeKeyframes() { return audioMix.volumeKeyframes; }
  const std::optional<KeyframeTrack<double>>& volumeKeyframes() const { return audioMix.volumeKeyframes; }
  bool& isMuted() { return audioMix.isMuted; }
  bool isMuted() const { return audioMix.isMuted; }
  CodableCMTime& fadeIn() { return audioMix.fadeIn; }
  const CodableCMTime& fadeIn() const { return audioMix.fadeIn; }
  CodableCMTime& fadeOut() { return audioMix.fadeOut; }
  const CodableCMTime& fadeOut() const { return audioMix.fadeOut; }

  // Timing.
  platform::CMTimeRange timelineRange() const;
  // The speed check: the clip's own override rules first, then the map's constructor. Throws
  // SpeedMapError.
  SpeedMap validatedSpeedMap() const;
  std::optional<SpeedMap> speedMap() const;
  // The map's source duration; invalid for a broken retimed clip, the duration for a broken
  // identity clip.
  platform::CMTime sourceDuration() const;
  platform::CMTimeRange sourceRange() const;

  // Geometry.
  std::optional<platform::CGSize> displaySize() const;
  // The transform, the end transform when present, then every keyframe's value.
  std::vector<ClipTransform> geometryValues() const;
  void mapGeometry(const std::function<void(ClipTransform&)>& edit);
  void reconformCrop(const std::optional<platform::CGSize>& sourceSize);

  bool operator==(const VideoClip&) const = default;
};

// Throws DocumentCodingError (invalid value, "Invalid speed state: <case>") when the speed check
// fails; nothing of the clip is written then.
nlohmann::json toJson(const VideoClip& clip);
// Lenient key by key, strict for the speed; see the stored form's rules.
VideoClip videoClipFromJson(const nlohmann::json& json);

}  // namespace tamrin
