/*
 * Builds the alpha gradient of a clip mask over a frame and mixes two images through such a
 * gradient. The mask's centre and radii are fractions of the extent, so one mask suits frames of
 * different sizes. alphaRamp is the uncropped ramp cut to the extent, and blend takes a ramp of
 * this kind as its mask.
 */
#include "Engine/Imaging/ClipMaskImage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Engine/Imaging/AlphaRamp.h"
#include "Platform/Image/Filter.h"

namespace tamrin {

using namespace platform;

std::optional<Image> ClipMaskImage::uncroppedAlphaRamp(const ClipMask& mask, const CGRect& extent)
{
    if (!mask.isValid() || extent.isNull()) return std::nullopt;
    const double w = extent.width(), h = extent.height();
    // Written as negated comparisons so that a NaN side is turned away too.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
    const double cx = extent.minX() + w * mask.centerX, cy = extent.minY() + h * mask.centerY;
    const double theta = mask.angleDegrees * std::numbers::pi / 180;

    if (mask.kind() == ClipMask::Kind::linear) {
        const double d = 0.5 * std::hypot(w, h) * mask.softness;
        // At least half a pixel each side keeps the two gradient points apart when the edge is
        // hard. On 1920×1080 with softness 0.1, d is about 110, so the ramp is some 220 pixels
        // long.
        const double half = (d > 0.5 && mask.softness > 0) ? d : 0.5;
        const CGPoint from{cx - std::cos(theta) * half, cy - std::sin(theta) * half};
        const CGPoint to{cx + std::cos(theta) * half, cy + std::sin(theta) * half};
        return AlphaRamp::linear(from, to, mask.isInverted);
    }

    const double rx = w * mask.radialRadiusX().value_or(0), ry = h * mask.radialRadiusY().value_or(0);
    const double m = std::max(rx, ry);
    if (!(m > 0)) return std::nullopt;
    // Drawn as a circle of the larger radius and squeezed below: radii 400 and 200 give m = 400
    // and scales 1 and 0.5.
    auto circle = AlphaRamp::radial({cx, cy}, (1 - mask.softness) * m, m, mask.isInverted);
    if (!circle) return std::nullopt;
    const double sx = rx / m, sy = ry / m;
    if (std::abs(sx - 1) <= 1e-6 && std::abs(sy - 1) <= 1e-6 && std::abs(theta) <= 1e-9) return circle;
    // Points go through these steps from the last call to the first: centre to origin, scale,
    // rotate, back. Scaling before rotating keeps the radii along the ellipse's own axes.
    const CGAffineTransform t =
        CGAffineTransformIdentity.translatedBy(cx, cy).rotated(theta).scaledBy(sx, sy).translatedBy(-cx, -cy);
    return circle->transformed(t);
}

std::optional<Image> ClipMaskImage::alphaRamp(const ClipMask& mask, const CGRect& extent)
{
    auto ramp = uncroppedAlphaRamp(mask, extent);
    if (!ramp) return std::nullopt;
    return ramp->cropped(extent);
}

Image ClipMaskImage::blend(const Image& image, const Image& background, const Image& mask)
{
    auto filter = Filter::make("CIBlendWithAlphaMask");
    if (!filter) return background;
    filter->setValue(kCIInputImageKey, image);
    filter->setValue(kCIInputBackgroundImageKey, background);
    filter->setValue(kCIInputMaskImageKey, mask);
    return filter->outputImage().value_or(background);
}

} // namespace tamrin
