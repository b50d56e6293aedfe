#pragma once

#include <vector>

#include "Engine/Document/ClipEffect.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// Renders a clip's effect list onto one frame as an image recipe.
namespace ClipEffects {

// The effects in list order at the frame's timeline `time` within the clip's `span`; each is
// cropped to the frame's extent. An empty list, or a frame with an infinite or empty extent,
// gives the frame itself. Effects whose strength is 0 at that time are skipped. The recipes add no
// colours of their own, so they need nothing of `workingSpace`: they act on the working values.
// `pixelScale`: the frame's pixels per pixel of the clip's picture, where the frame is the picture
// scaled (a preview's reader brings it to the size it is drawn at); blur, pixellation and grain
// measure in the picture's pixels, so they reach as far over it either way.
platform::Image apply(const std::vector<ClipEffect>& effects, const platform::Image& image, const platform::CMTime& time,
                      const platform::CMTimeRange& span, const platform::ColorSpace& workingSpace,
                      double pixelScale = 1);

// One kind at strength `amount` (0 < amount ≤ 1), `relSeconds` from the clip's start, on a frame
// with extent `extent`.
platform::Image applyOne(ClipEffectKind kind, double amount, double relSeconds, const platform::CGRect& extent,
                         const platform::Image& image, double pixelScale = 1);

// Whether the kind's result depends on the pixels the picture comes in (pixellation averages
// blocks of them): the same picture at another size gives other blocks.
bool samplesPicture(ClipEffectKind kind);

// How far the kind enlarges the picture at most, at any strength and time (1: never).
double largestMagnification(ClipEffectKind kind);

} // namespace ClipEffects

} // namespace tamrin
