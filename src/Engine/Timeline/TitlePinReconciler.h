#pragma once

#include <set>

#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// Keeps title pins consistent with the clips they name after timeline edits. Only `Title::pin`
// ever changes; a pin that cannot be kept is dropped silently.
namespace TitlePinReconciler {

VideoProject afterClipRemoval(VideoProject project, const std::set<platform::UUID>& removedClipIDs);
// The pins of the split clip move to the half whose source range holds their anchor (marked for
// re-analysis), or are dropped when neither does or the pin cannot be retargeted.
VideoProject afterSplit(VideoProject project, const platform::UUID& originalClipID, const VideoClip& left,
                        const VideoClip& right);
// Drops every pin whose clip is on no track (of either kind).
VideoProject clearingDanglingPins(VideoProject project);

}  // namespace TitlePinReconciler

}  // namespace tamrin
