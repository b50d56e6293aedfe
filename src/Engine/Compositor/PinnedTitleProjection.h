#pragma once

#include "Engine/Compositor/CropSuspension.h"
#include "Engine/Compositor/PinnedBaseLayerRef.h"
#include "Engine/Compositor/TitleTrackingContext.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// How a pinned title follows its tracked object: the tracked point at the frame's source time and
// the same point at the anchor, each carried through the base clip's spatial chain into render
// space; their difference is the title's translation. Pure and allocation-free: the compositor
// calls it for every frame on its render threads. Spaces have their origin at the bottom left.
namespace PinnedTitleProjection {

// Raw source space → display space → render space at one moment of the base clip.
struct SpatialChain {
  platform::CGAffineTransform toDisplay;  // stabilization, then orientation
  platform::CGSize displaySize;
  platform::CGRect cropRect;              // in display space
  platform::CGAffineTransform toRender;   // crop normalisation, then fit, scale, offset, rotation

  platform::CGAffineTransform combined() const { return toDisplay.concatenating(toRender); }
  bool cropsAnything() const;

  bool operator==(const SpatialChain&) const = default;
};

SpatialChain spatialChain(const PinnedBaseLayerRef& base, const platform::CGSize& rawSize,
                          const platform::CGSize& renderSize, const platform::CMTime& atSource,
                          const platform::CMTime& atComposition,
                          const CropSuspensionState& suspension = CropSuspensionState::none());

platform::CGAffineTransform pointTransform(const PinnedBaseLayerRef& base, const platform::CGSize& rawSize,
                                           const platform::CGSize& renderSize, const platform::CMTime& atSource,
                                           const platform::CMTime& atComposition,
                                           const CropSuspensionState& suspension = CropSuspensionState::none());

// A pure translation, or the identity wherever the title cannot follow the object: no overlap
// of the title with the base clip, a frame before the clip or before the anchor, or an
// instruction inside the clip that does not show the base. After the clip's end the position at
// its end holds.
platform::CGAffineTransform translation(const TitleTrackingContext& context, const platform::CMTime& t,
                                        const platform::CMTimeRange& titleRange, const platform::CGSize& renderSize,
                                        const CropSuspensionState& suspension = CropSuspensionState::none());

}  // namespace PinnedTitleProjection

}  // namespace tamrin
