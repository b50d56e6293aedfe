/*
 * Carries a look from one clip to others. The constructor copies values out of a clip's compositor
 * and audio mix, and apply writes back the groups named in a component set. The two ClipStyleOps
 * functions run apply over a copy of the project and return it, so the project passed in stays as
 * it was.
 */
#include "Engine/Document/ClipStyle.h"

#include "Engine/Document/DocumentText.h"
#include "Engine/Document/RawValueTable.h"
#include "Engine/Document/VideoProject.h"

namespace tamrin {
namespace {

// The raw column serves both rawValue and clipStyleComponentFromRaw, so the two directions cannot
// drift apart. The English column goes through documentText before it is returned.
constexpr std::array<RawValueEntry<ClipStyleComponent>, 5> table{{
    {ClipStyleComponent::colorLook, "colorLook", "Colour & Look"},
    {ClipStyleComponent::effects, "effects", "Effects"},
    {ClipStyleComponent::transform, "transform", "Transform / Motion"},
    {ClipStyleComponent::opacityBlend, "opacityBlend", "Opacity & Blend"},
    {ClipStyleComponent::audioLevels, "audioLevels", "Audio Levels"},
}};
constexpr auto allCases = allCasesOf(table);

}  // namespace

const std::array<ClipStyleComponent, 5>& allClipStyleComponents() { return allCases; }
const ClipStyleComponents& everyClipStyleComponent() {
  static const ClipStyleComponents all(allCases.begin(), allCases.end());
  return all;
}
std::string_view rawValue(ClipStyleComponent component) { return rawEntry(table, component).raw; }
std::optional<ClipStyleComponent> clipStyleComponentFromRaw(std::string_view raw) { return caseFromRaw(table, raw); }
std::string displayName(ClipStyleComponent component) {
  return documentText(rawEntry(table, component).english, "Clip style component");
}

ClipStyle::ClipStyle(const VideoClip& clip)
    : color(clip.compositor.color),
      effects(clip.compositor.effects),
      transform(clip.compositor.transform),
      transformEnd(clip.compositor.transformEnd),
      transformKeyframes(clip.compositor.transformKeyframes),
      frameFill(clip.compositor.frameFill),
      opacity(clip.compositor.opacity),
      opacityKeyframes(clip.compositor.opacityKeyframes),
      blendMode(clip.compositor.blendMode),
      audioVolume(clip.audioMix.audioVolume),
      volumeKeyframes(clip.audioMix.volumeKeyframes),
      isMuted(clip.audioMix.isMuted),
      fadeIn(clip.audioMix.fadeIn),
      fadeOut(clip.audioMix.fadeOut) {}

// Each chosen group replaces the target's values whole, empty optionals included: pasting a look
// without keyframes removes the keyframes the target had. Groups left out of the set are not
// touched.
void ClipStyle::apply(const ClipStyleComponents& components, VideoClip& clip) const {
  auto& c = clip.compositor;
  if (components.contains(ClipStyleComponent::colorLook)) c.color = color;
  if (components.contains(ClipStyleComponent::effects)) c.effects = effects;
  if (components.contains(ClipStyleComponent::transform)) {
    c.transform = transform;
    c.transformEnd = transformEnd;
    c.transformKeyframes = transformKeyframes;
    c.frameFill = frameFill;
    // Must follow the copies above, because the pasted crop fractions were made for another
    // picture. A square cut from 1920x1080 takes 0.21875 off the left and right; on 1080x1920 the
    // same fractions would leave 607.5x1920.
    clip.reconformCrop(clip.displaySize());
  }
  if (components.contains(ClipStyleComponent::opacityBlend)) {
    c.opacity = opacity;
    c.opacityKeyframes = opacityKeyframes;
    c.blendMode = blendMode;
  }
  if (components.contains(ClipStyleComponent::audioLevels)) {
    auto& mix = clip.audioMix;
    mix.audioVolume = audioVolume;
    mix.volumeKeyframes = volumeKeyframes;
    mix.isMuted = isMuted;
    mix.fadeIn = fadeIn;
    mix.fadeOut = fadeOut;
  }
}

namespace ClipStyleOps {

VideoProject applyToAllVideoClips(const ClipStyle& style, const ClipStyleComponents& components,
                                  const VideoProject& project) {
  VideoProject out = project;
  if (components.empty()) return out;
  for (auto& track : out.tracks) {
    if (track.kind != VideoTrack::Kind::video) continue;
    for (auto& clip : track.clips) style.apply(components, clip);
  }
  return out;
}

VideoProject applyToLane(const ClipStyle& style, const ClipStyleComponents& components, std::int64_t trackIndex,
                         const VideoProject& project) {
  VideoProject out = project;
  // The negative test has to come before the cast to size_t below, which would turn -1 into a huge
  // index.
  if (components.empty() || trackIndex < 0 || trackIndex >= static_cast<std::int64_t>(out.tracks.size())) return out;
  for (auto& clip : out.tracks[static_cast<std::size_t>(trackIndex)].clips) style.apply(components, clip);
  return out;
}

}  // namespace ClipStyleOps
}  // namespace tamrin
