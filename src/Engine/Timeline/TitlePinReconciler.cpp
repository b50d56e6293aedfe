/*
 * Each function takes the project by value, edits pins in that copy and returns it. Removal and
 * split work from the clip ids they are handed, while clearingDanglingPins rescans the tracks.
 */
#include "Engine/Timeline/TitlePinReconciler.h"

#include <algorithm>

namespace tamrin::TitlePinReconciler {

VideoProject afterClipRemoval(VideoProject project, const std::set<platform::UUID>& removedClipIDs) {
  if (removedClipIDs.empty()) return project;
  for (auto& title : project.titles) {
    if (title.pin && removedClipIDs.contains(title.pin->clipID())) title.pin.reset();
  }
  return project;
}

VideoProject afterSplit(VideoProject project, const platform::UUID& originalClipID, const VideoClip& left,
                        const VideoClip& right) {
  for (auto& title : project.titles) {
    if (!title.pin || title.pin->clipID() != originalClipID) continue;
    const platform::CMTime anchor = title.pin->anchorSourcePTS().cmTime();
    const VideoClip* half = nullptr;
    // The ranges exclude their end, so with halves covering 0–5 s and 5–10 s of the source, an
    // anchor at 5 s goes to the right one.
    if (left.sourceRange().containsTime(anchor)) {
      half = &left;
    } else if (right.sourceRange().containsTime(anchor)) {
      half = &right;
    }
    // Both outcomes overwrite the pin, so none keeps the original reference.
    title.pin = half ? title.pin->retargeted(half->id) : std::nullopt;
  }
  return project;
}

VideoProject clearingDanglingPins(VideoProject project) {
  const bool anyPin = std::any_of(project.titles.begin(), project.titles.end(),
                                  [](const Title& title) { return title.pin.has_value(); });
  if (!anyPin) return project;
  // Gathering the ids once makes each pin a single set lookup.
  std::set<platform::UUID> present;
  for (const auto& track : project.tracks) {
    for (const auto& clip : track.clips) present.insert(clip.id);
  }
  for (auto& title : project.titles) {
    if (title.pin && !present.contains(title.pin->clipID())) title.pin.reset();
  }
  return project;
}

}  // namespace tamrin::TitlePinReconciler
