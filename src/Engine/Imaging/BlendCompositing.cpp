/*
 * Runs one Core Image compositing filter chosen by blend mode; a filter that can't be made and one
 * without output both give back `below`.
 */
#include "Engine/Imaging/BlendCompositing.h"

#include <string>

#include "Platform/Image/Filter.h"

namespace tamrin {

using namespace platform;

Image compositeLayer(const Image& layer, const Image& below, BlendMode mode)
{
    // A mode without a filter name of its own is composited source-over.
    const std::string name(ciFilterName(mode).value_or("CISourceOverCompositing"));
    auto filter = Filter::make(name);
    if (!filter) return below;
    filter->setValue(kCIInputImageKey, layer);
    filter->setValue(kCIInputBackgroundImageKey, below);
    return filter->outputImage().value_or(below);
}

} // namespace tamrin
