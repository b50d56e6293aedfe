#pragma once

#include <optional>

#include "Engine/Document/GlobalAdjustments.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// A grade rendered onto an image by a fixed chain: exposure, contrast and saturation, vibrance,
// the historical tone stage, tone curve, white balance, HSL mixer, clarity, sharpening, vignette.
// Stages with neutral values add nothing; each stage is cropped to the input's extent, so the
// result has exactly that extent. A stage whose filter or kernel is missing is skipped. Never fails.
namespace Adjustments {
// A neutral grade returns the very image it was given. `pixelScale`: the image's pixels per
// pixel of the picture it shows (below 1 for a picture scaled down), so that clarity and
// sharpening reach as far over the picture at any size.
platform::Image apply(const GlobalAdjustments& grade, const platform::Image& image, double pixelScale = 1);
}

// The same operation under the name the rendering context offers.
namespace VideoAdjustments {
platform::Image apply(const GlobalAdjustments& grade, const platform::Image& image);
}

// Blacks, shadows, highlights and whites of older documents as a five-point tone curve.
namespace HistoricalToneStage {
platform::Image apply(double blacks, double shadows, double highlights, double whites, const platform::Image& image);
}

// A Gaussian blur that reads edge pixels beyond the border instead of transparent black.
namespace EdgeSafeBlur {
std::optional<platform::Image> gaussian(const platform::Image& image, double radius, const platform::CGRect& croppedTo);
}

}  // namespace tamrin
