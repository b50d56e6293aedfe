#pragma once

#include "Engine/Document/ClipColorParams.h"
#include "Engine/Document/DeliveryTarget.h"
#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// The grade of one clip's frame as an image recipe, in a fixed order: input transform or log
// conversion, the look (SDR renders only) mixed by its amount, the global grade, the masked
// local grade. The result has the input's extent. Never fails: a stage that yields no image (a
// missing, refused or malformed LUT, a look name with no built-in file, an invalid mask) leaves
// its input as it was. LUT files are read only through `VideoCubeLUT::load`, whose access policy
// and size cap stand between a document's path and the disk.
namespace VideoColorPipeline {

// An ungraded Rec.709 clip returns the very image it was given, for every target. `pixelScale`:
// the image's pixels per pixel of the picture it shows (see Adjustments::apply).
platform::Image process(const platform::Image& image, const ClipColorParams& params, DeliveryTarget target,
                        double pixelScale = 1);

// Input LUTs and looks apply in this space: Rec.709 for SDR, linear BT.2020 for HDR.
const platform::ColorSpace& lutColorSpace(DeliveryTarget target);

// `over` mixed onto `base` by `amount` (≥ 1: over, ≤ 0: base), cropped to base's extent.
platform::Image mix(const platform::Image& base, const platform::Image& over, double amount);

}  // namespace VideoColorPipeline

}  // namespace tamrin
