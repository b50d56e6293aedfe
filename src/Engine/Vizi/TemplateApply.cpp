/*
 * Fills a track in two passes. The first pairs sources with slots by position, builds a fresh clip
 * for each usable pair and adds it at a running cursor, noting slot index and clip id. The second
 * sets the transitions, which need both neighbours in place and are addressed by those ids. Music,
 * beat grid and the clean-up of title pins follow, and the input project is kept aside as the
 * answer when no source was usable.
 */
#include "Engine/Vizi/TemplateApply.h"

#include <algorithm>
#include <utility>

#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Timeline/TitlePinReconciler.h"

namespace tamrin::TemplateApply {

using platform::CMTime;
using platform::CMTimeCompare;

namespace {

// The slot index is stored because skipped sources make it differ from the position in the list of
// placements.
struct Placement {
  std::size_t slotIndex;
  platform::UUID id;
};

// The slot's target on whole frames, never under one frame.
CMTime slotLength(const ClipSlot& slot, const CMTime& frame) {
  CMTime target = cappedTemplateTime(slot.targetDuration).cmTime();
  if (target.isValid() && frame.isValid() && CMTimeCompare(frame, platform::kCMTimeZero) > 0) {
    target = TimeMath::roundToFrame(target, frame);
  }
  // At 30 frames per second a target of 0.01 s still gives one whole frame, so no clip ends up
  // with zero length.
  return CMTimeCompare(target, frame) < 0 ? frame : target;
}

// A clip made afresh for a slot: the source's media, colour, stabilization (the keys of the slot's
// own source range) and constant effects, and its volume; everything else as a new clip has it.
VideoClip placedClip(const VideoClip& source, const ClipSlot& slot, const CMTime& length, const CMTime& start) {
  VideoClip clip(platform::UUID::random(), source.source, source.sourceStart.cmTime(), length, start);
  clip.sourceTransform = source.sourceTransform;
  clip.sourceNaturalSize = source.sourceNaturalSize;
  clip.compositor.color = source.color();
  // A grade or look given by the slot replaces the source's; without one the source's own stays.
  if (slot.grade) clip.compositor.color.grade = *slot.grade;
  if (slot.look) clip.compositor.color.look = *slot.look;
  clip.compositor.stabilization = source.stabilization();
  clip.compositor.effects = source.effects();
  for (auto& effect : clip.compositor.effects) effect.amountKeyframes.reset();
  clip.audioMix.audioVolume = source.audioVolume();
  clip.audioMix.isMuted = source.isMuted();
  TimelineOps::keepStabilizationForOwnSource(clip);
  return clip;
}

}  // namespace

VideoProject apply(const ViziTemplate& viziTemplate, const VideoProject& project,
                   const std::vector<VideoClip>& sourceClips, int trackIndex) {
  if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= project.tracks.size()) return project;
  if (sourceClips.empty() || viziTemplate.slots.empty()) return project;
  const auto track = static_cast<std::size_t>(trackIndex);
  // Surplus slots or surplus sources are ignored: 5 sources and 3 slots give at most 3 clips.
  const std::size_t count = std::min(sourceClips.size(), viziTemplate.slots.size());

  VideoProject result = project;
  result.tracks[track].clips.clear();
  const CMTime frame = project.frameDuration();
  CMTime cursor = platform::kCMTimeZero;
  std::vector<Placement> placements;

  for (std::size_t i = 0; i < count; ++i) {
    const ClipSlot& slot = viziTemplate.slots[i];
    const VideoClip& source = sourceClips[i];
    const CMTime length = slotLength(slot, frame);
    CMTime available;
    try {
      // Measured in source time, since the new clip does not take over the source's speed map. A
      // speed map that fails validation costs this slot its clip, not the whole run.
      available = source.validatedSpeedMap().sourceDuration();
    } catch (const SpeedMapError&) {
      continue;
    }
    if (!available.isNumeric() || CMTimeCompare(available, platform::kCMTimeZero) <= 0) continue;
    const bool runsShort = CMTimeCompare(available, length) < 0;
    const CMTime placed = runsShort ? available : length;
    // A 1.5 s source in a 2 s slot is placed at 1.5 s. Under `stretchSlot` the cursor also moves
    // by 1.5 s, so the next clip follows directly; otherwise it moves by 2 s, and later clips keep
    // their slot times.
    const CMTime advance = runsShort && viziTemplate.slotFill == SlotFillPolicy::stretchSlot ? available : length;
    VideoClip clip = placedClip(source, slot, placed, cursor);
    placements.push_back({i, clip.id});
    result = TimelineOps::addClip(std::move(clip), result, trackIndex);
    cursor = platform::CMTimeAdd(cursor, advance);
  }
  if (placements.empty()) return project;

  for (std::size_t p = 0; p + 1 < placements.size(); ++p) {
    const Placement& a = placements[p];
    // If slot 1 was skipped, the clips of slots 0 and 2 become neighbours in the list, but slot
    // 0's transition was meant for slot 1 and is left out.
    if (placements[p + 1].slotIndex != a.slotIndex + 1) continue;
    const auto& transition = viziTemplate.slots[a.slotIndex].transition;
    if (!transition) continue;
    const CMTime duration = cappedTemplateTime(transition->duration).cmTime();
    if (CMTimeCompare(duration, platform::kCMTimeZero) <= 0) continue;
    result = TimelineOps::setTransition(a.id, transition->kind, duration, result, trackIndex);
  }

  // A template without music or beat grid leaves the project's own in place.
  if (viziTemplate.music) result.music = viziTemplate.music;
  if (viziTemplate.beatGrid) result.beatGrid = viziTemplate.beatGrid;
  return TitlePinReconciler::clearingDanglingPins(std::move(result));
}

}  // namespace tamrin::TemplateApply
