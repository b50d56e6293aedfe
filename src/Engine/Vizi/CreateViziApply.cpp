/*
 * Each rewrite takes the project by value and returns the changed copy, so the finishing functions
 * simply nest them, the innermost call running first. The canvas is set, overlay clips are cleared
 * along with the title pins that named them, and the base lane's transforms are edited last. Both
 * fit rewrites share one helper, which checks the index and applies a callback to each clip on
 * that lane.
 */
#include "Engine/Vizi/CreateViziApply.h"

#include <set>

#include "Engine/Timeline/TitlePinReconciler.h"

namespace tamrin::CreateViziApply {

namespace {

bool qualifies(const VideoProject& project, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= project.tracks.size()) return false;
  const VideoTrack& track = project.tracks[static_cast<std::size_t>(index)];
  return track.kind == VideoTrack::Kind::video && !track.isOverlay;
}

// A project already at the preset's size skips both setters.
VideoProject withCanvas(VideoProject project, AspectPreset preset) {
  const PresetSize target = size(preset);
  if (project.renderWidth() != target.width || project.renderHeight() != target.height) {
    project.setRenderWidth(target.width);
    project.setRenderHeight(target.height);
  }
  return project;
}

// `rewrite` receives the transform by reference, so its change lands in the clip itself.
template <class Rewrite>
VideoProject rewritingBaseClips(VideoProject project, int trackIndex, Rewrite rewrite) {
  if (!qualifies(project, trackIndex)) return project;
  for (VideoClip& clip : project.tracks[static_cast<std::size_t>(trackIndex)].clips) rewrite(clip.transform());
  return project;
}

}  // namespace

VideoProject removingOverlayClips(VideoProject project) {
  std::set<platform::UUID> removed;
  for (VideoTrack& track : project.tracks) {
    if (track.kind != VideoTrack::Kind::video || !track.isOverlay || track.clips.empty()) continue;
    // The ids must be gathered before the clear below, because the reconciler is told through them
    // which clips went.
    for (const VideoClip& clip : std::as_const(track.clips)) removed.insert(clip.id);
    track.clips.clear();
  }
  // With nothing removed, the project does not go through the reconciler at all.
  if (removed.empty()) return project;
  return TitlePinReconciler::afterClipRemoval(std::move(project), removed);
}

VideoProject clearingOverlays(VideoProject project) { return removingOverlayClips(std::move(project)); }

VideoProject fittingBaseTrack(VideoProject project, int trackIndex, ClipTransform::FitMode fitMode) {
  return rewritingBaseClips(std::move(project), trackIndex,
                            [fitMode](ClipTransform& transform) { transform.fitMode = fitMode; });
}

VideoProject promotingOriginalToFit(VideoProject project, int trackIndex) {
  return rewritingBaseClips(std::move(project), trackIndex, [](ClipTransform& transform) {
    // A clip set to another mode keeps it, unlike in `fittingBaseTrack`, which overwrites the mode
    // of each clip.
    if (transform.fitMode == ClipTransform::FitMode::none) transform.fitMode = ClipTransform::FitMode::fit;
  });
}

VideoProject finishing(VideoProject project, int baseTrackIndex, AspectPreset canvas, ClipTransform::FitMode fitMode) {
  return fittingBaseTrack(removingOverlayClips(withCanvas(std::move(project), canvas)), baseTrackIndex, fitMode);
}

VideoProject finishingManual(VideoProject project, int baseTrackIndex) {
  return promotingOriginalToFit(removingOverlayClips(withCanvas(std::move(project), AspectPreset::vertical9x16)),
                                baseTrackIndex);
}

}  // namespace tamrin::CreateViziApply
