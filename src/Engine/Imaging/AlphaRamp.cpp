/*
 * Sets up two Core Image gradient filters whose colours differ only in alpha. Inverting swaps the
 * two colours and leaves the geometry alone. Either function returns nothing when its filter can't
 * be made or has no output.
 */
#include "Engine/Imaging/AlphaRamp.h"

#include <utility>

#include "Platform/Image/Filter.h"

namespace tamrin {

using namespace platform;

namespace {
const Color kTransparent{0, 0, 0, 0};
const Color kOpaque{0, 0, 0, 1};
} // namespace

std::optional<Image> AlphaRamp::linear(CGPoint from, CGPoint to, bool inverted)
{
    auto filter = Filter::make("CISmoothLinearGradient");
    if (!filter) return std::nullopt;
    // Colour 0 belongs to `from`. With `from` at y 0 and `to` at y 100, alpha is 0 at y 0 and 1 at
    // y 100; inverted, 1 and 0.
    auto [c0, c1] = inverted ? std::pair{kOpaque, kTransparent} : std::pair{kTransparent, kOpaque};
    filter->setValue("inputPoint0", FilterVector{from.x, from.y});
    filter->setValue("inputPoint1", FilterVector{to.x, to.y});
    filter->setValue("inputColor0", c0);
    filter->setValue("inputColor1", c1);
    return filter->outputImage();
}

std::optional<Image> AlphaRamp::radial(CGPoint center, double inner, double outer, bool inverted)
{
    auto filter = Filter::make("CIRadialGradient");
    if (!filter) return std::nullopt;
    // The pair is the reverse of linear's, as colour 0 belongs to the inner radius: with radii 50
    // and 100, a point 30 from the centre is opaque and one at 120 transparent.
    auto [c0, c1] = inverted ? std::pair{kTransparent, kOpaque} : std::pair{kOpaque, kTransparent};
    filter->setValue(kCIInputCenterKey, FilterVector{center.x, center.y});
    filter->setValue("inputRadius0", inner);
    filter->setValue("inputRadius1", outer);
    filter->setValue("inputColor0", c0);
    filter->setValue("inputColor1", c1);
    return filter->outputImage();
}

} // namespace tamrin
