#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Document/VideoClip.h"

namespace tamrin {

class VideoProject;

// The parts of a clip's look the user can paste onto other clips.
enum class ClipStyleComponent { colorLook, effects, transform, opacityBlend, audioLevels };
using ClipStyleComponents = std::set<ClipStyleComponent>;

const std::array<ClipStyleComponent, 5>& allClipStyleComponents();
const ClipStyleComponents& everyClipStyleComponent();
std::string_view rawValue(ClipStyleComponent component);
std::optional<ClipStyleComponent> clipStyleComponentFromRaw(std::string_view raw);
std::string displayName(ClipStyleComponent component);

// A copied look: colour, effects, geometry with its animation, opacity and blend, audio levels.
// Held in memory only; stabilization, speed, timing, transitions and the source never travel.
struct ClipStyle {
  ClipColorParams color;
  std::vector<ClipEffect> effects;
  ClipTransform transform;
  std::optional<ClipTransform> transformEnd;
  std::optional<KeyframeTrack<ClipTransform>> transformKeyframes;
  ClipCompositorInstructions::FrameFill frameFill = ClipCompositorInstructions::FrameFill::black;
  double opacity = 1;
  std::optional<KeyframeTrack<double>> opacityKeyframes;
  BlendMode blendMode = BlendMode::normal;
  double audioVolume = 1;
  std::optional<KeyframeTrack<double>> volumeKeyframes;
  bool isMuted = false;
  CodableCMTime fadeIn;
  CodableCMTime fadeOut;

  explicit ClipStyle(const VideoClip& clip);

  // Pasting the geometry re-fits every crop to the target's own picture.
  void apply(const ClipStyleComponents& components, VideoClip& clip) const;

  bool operator==(const ClipStyle&) const = default;
};

namespace ClipStyleOps {
// Every clip of every video track (base and overlay lanes); audio tracks are left alone.
VideoProject applyToAllVideoClips(const ClipStyle& style, const ClipStyleComponents& components,
                                  const VideoProject& project);
// Every clip of one track of any kind; an index outside the tracks changes nothing.
VideoProject applyToLane(const ClipStyle& style, const ClipStyleComponents& components, std::int64_t trackIndex,
                         const VideoProject& project);
}  // namespace ClipStyleOps

}  // namespace tamrin
