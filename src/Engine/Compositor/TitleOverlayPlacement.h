#pragma once

#include "Engine/Compositor/CropSuspension.h"
#include "Engine/Compositor/ViziCompositionInstruction.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// The pre-rendered overlays of an instruction laid over a frame's video picture: stickers in list
// order, then the title (animated, and following its tracked object when pinned), then the
// caption with the spoken word highlighted. Recomputed from the composition time every frame.
namespace TitleOverlayPlacement {

// The picture itself when the instruction has no sticker, title or caption; else the overlays
// over it, cropped to `rect`. The overlays are rendered for the canvas; `canvasScale` brings
// them to a smaller one that `rect` stands for (a preview's), whose frames compute in
// `workingSpace`.
platform::Image drawn(const ViziCompositionInstruction& instruction, const platform::Image& picture,
                      const platform::CMTime& time, const platform::CGRect& rect, const CropSuspensionState& suspension,
                      double canvasScale = 1, const platform::ColorSpace& workingSpace = platform::ColorSpace::rec709());

}  // namespace TitleOverlayPlacement

}  // namespace tamrin
