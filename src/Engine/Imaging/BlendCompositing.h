#pragma once

#include "Engine/Document/BlendMode.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// An overlay layer over the picture below it, by the layer's blend mode: the mode's filter with
// the layer as input image and the picture below as background (source-over for `normal`). When
// the filter gives nothing, the picture below stays.
platform::Image compositeLayer(const platform::Image& layer, const platform::Image& below, BlendMode mode);

} // namespace tamrin
