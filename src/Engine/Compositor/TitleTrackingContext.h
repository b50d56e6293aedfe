#pragma once

#include "Engine/Compositor/PinnedBaseLayerRef.h"
#include "Engine/Document/TrackedPath.h"
#include "Engine/Document/TrackingFingerprint.h"
#include "Engine/Compositor/CropSuspension.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// What the compositor needs to move one pinned title inside one instruction: the tracked path,
// the tracked region and anchor in the source, the source's raw size, the base clip, and whether
// this instruction shows that base.
struct TitleTrackingContext {
  TrackedPath path;
  NormalizedSourceRect roi;
  platform::CMTime anchorSourcePTS;
  platform::CGSize rawSize;
  PinnedBaseLayerRef base;
  bool activeInInstruction = false;

  // The title's translation at composition time t (PinnedTitleProjection::translation).
  platform::CGAffineTransform translation(const platform::CMTime& t, const platform::CMTimeRange& titleRange,
                                          const platform::CGSize& renderSize,
                                          const CropSuspensionState& suspension = CropSuspensionState::none()) const;

  bool operator==(const TitleTrackingContext&) const = default;
};

}  // namespace tamrin
