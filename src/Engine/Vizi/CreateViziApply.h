#pragma once

#include "Engine/Document/ClipTransform.h"
#include "Engine/Document/FrameRatePreset.h"
#include "Engine/Document/VideoProject.h"

namespace tamrin {

// The rewrites every newly created vizi ends with: overlay lanes emptied, the canvas set to a
// preset and the base lane's clips told how to fill the frame. Pure; no track is added or
// removed, so an index found before a rewrite stays valid after it. A base index qualifies only
// when it names a video track that is not an overlay; otherwise the fit steps change nothing.
namespace CreateViziApply {

// Every overlay video track emptied (the tracks stay); titles pinned to the removed clips lose
// their pins. Without overlay clips the project comes back as given.
VideoProject removingOverlayClips(VideoProject project);
VideoProject clearingOverlays(VideoProject project);
VideoProject fittingBaseTrack(VideoProject project, int trackIndex, ClipTransform::FitMode fitMode);
// Only clips shown as "Original" (`none`) become `fit`.
VideoProject promotingOriginalToFit(VideoProject project, int trackIndex);
// Canvas, then overlays, then fit.
VideoProject finishing(VideoProject project, int baseTrackIndex, AspectPreset canvas, ClipTransform::FitMode fitMode);
// A 1080 × 1920 canvas, overlays removed, "Original" promoted to fit.
VideoProject finishingManual(VideoProject project, int baseTrackIndex);

}  // namespace CreateViziApply

}  // namespace tamrin
