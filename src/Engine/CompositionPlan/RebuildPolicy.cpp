/*
 * Sorts a project edit into the smallest sufficient update by blanking groups of fields on copies
 * of both projects and comparing the copies. action() first blanks what playback ignores, then the
 * drawing fields, then the sound fields on top of those; whatever still differs forces a full
 * rebuild. A field that no helper blanks therefore counts as structural, including one added to
 * the clip later.
 */
#include "Engine/CompositionPlan/RebuildPolicy.h"

#include "Engine/Document/VideoProject.h"

namespace tamrin::RebuildPolicy {

namespace {

template <class Edit>
VideoProject everyClip(VideoProject project, Edit edit) {
  for (auto& track : project.tracks) {
    for (auto& clip : track.clips) edit(clip);
  }
  return project;
}

// Fields whose changes the preview does not show.
VideoProject playbackNeutral(VideoProject project) {
  project.beatGrid.reset();
  return everyClip(std::move(project), [](VideoClip& clip) {
    clip.linkID.reset();
    clip.sourceNaturalSize.reset();
  });
}

ClipCompositorInstructions neutralInstructions() {
  ClipCompositorInstructions neutral;
  neutral.color.inputSpace = InputColorSpace::rec709();
  neutral.color.look.reset();
  neutral.color.grade = GlobalAdjustments();
  neutral.color.localGrade.reset();
  neutral.transform = ClipTransform();
  neutral.transformEnd.reset();
  neutral.transformKeyframes.reset();
  neutral.stabilization.reset();
  neutral.effects.clear();
  neutral.opacity = 1.0;
  neutral.opacityKeyframes.reset();
  neutral.blendMode = BlendMode::normal;
  neutral.frameFill = ClipCompositorInstructions::FrameFill::black;
  return neutral;
}

// Fields a new video composition carries. The transition's length stays: it moves clips.
VideoProject droppingInstructions(VideoProject project) {
  static const ClipCompositorInstructions neutral = neutralInstructions();
  return everyClip(std::move(project), [](VideoClip& clip) {
    // The whole struct is replaced, so a field added to the compositor instructions becomes
    // patchable without a change here, unlike a field added to the clip itself.
    clip.compositor = neutral;
    clip.transitionKind = TransitionKind::dissolve;
    clip.transitionAlignment.reset();
    clip.zoomPunchAnchor.reset();
    clip.transitionSoftness.reset();
    clip.lumaCutDirection.reset();
    clip.transitionMask.reset();
  });
}

// Fields a new audio mix carries.
VideoProject droppingAudio(VideoProject project) {
  for (auto& track : project.tracks) track.isMuted = false;
  return everyClip(std::move(project), [](VideoClip& clip) {
    clip.audioMix.audioVolume = 1.0;
    clip.audioMix.volumeKeyframes.reset();
    clip.audioMix.isMuted = false;
    clip.audioMix.fadeIn = CodableCMTime(0, 600);
    clip.audioMix.fadeOut = CodableCMTime(0, 600);
  });
}

}  // namespace

RebuildAction action(const VideoProject& from, const VideoProject& to) {
  const auto a = playbackNeutral(from);
  const auto b = playbackNeutral(to);
  if (a == b) return RebuildAction::none();
  const auto instructionNeutralA = droppingInstructions(a);
  const auto instructionNeutralB = droppingInstructions(b);
  if (droppingAudio(instructionNeutralA) != droppingAudio(instructionNeutralB)) return RebuildAction::fullRebuild();
  // At most one of these two can hold: the blanked groups do not overlap, so projects equal under
  // both would already have been equal above. A volume change from 1.0 to 0.5 leaves videoOnly
  // false and audioOnly true; with a blend mode change as well, both are false and both parts are
  // patched.
  const bool videoOnly = instructionNeutralA == instructionNeutralB;
  const bool audioOnly = droppingAudio(a) == droppingAudio(b);
  if (audioOnly) return RebuildAction::audioMixOnly();
  if (videoOnly) return RebuildAction::videoCompositionOnly();
  return RebuildAction::patch(true, true);
}

}  // namespace tamrin::RebuildPolicy
