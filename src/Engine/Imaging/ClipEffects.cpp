#include "Engine/Imaging/ClipEffects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Platform/Image/ColorKernel.h"
#include "Platform/Image/Filter.h"

namespace tamrin {

using namespace platform;

namespace {

std::optional<Image> filtered(const char* name, std::initializer_list<std::pair<const char*, FilterValue>> values)
{
    auto filter = Filter::make(name);
    if (!filter) return std::nullopt;
    for (const auto& [key, value] : values) filter->setValue(key, value);
    return filter->outputImage();
}

CGAffineTransform scaleAbout(double cx, double cy, double s)
{
    return CGAffineTransform::makeTranslation(-cx, -cy)
        .concatenating(CGAffineTransform::makeScale(s, s))
        .concatenating(CGAffineTransform::makeTranslation(cx, cy));
}

// The red of the shifted frame with the green, blue and alpha of the frame itself. Written as one
// kernel: the colour-matrix spelling (red alone at zero alpha, added) loses the red to the
// premultiplication, and the split is what the effect is for.
const ColorKernel& glitchKernel()
{
    static const ColorKernel kernel("glitchSplit", 2, [](const KernelRow& row) {
        const float* shifted = row.inputs[1];
        for (long i = 0; i < row.count; ++i) row.out[i * 4] = shifted[i * 4];
    });
    return kernel;
}

Image glitch(double a, double t, const CGRect& extent, const Image& image)
{
    const double k = std::floor(12 * t);
    const double q = std::sin(12.9898 * k) * 43758.5453;
    const double r = q - std::floor(q);
    const double d = (2 * r - 1) * a * extent.width() * 0.03;
    const Image shifted = image.transformed(CGAffineTransform::makeTranslation(d, 0)).cropped(extent);
    return glitchKernel().apply(extent, {image, shifted}, {}).value_or(image);
}

// The noise lies on the picture's own pixels, so a scaled frame gets it as the whole picture
// sampled at that size would. It drifts and is scaled before it is made grey: each step after
// works on each pixel alike, so it is done on the frame's pixels alone.
Image grain(double a, double t, const CGRect& extent, const Image& image, double pixelScale)
{
    auto noise = filtered("CIRandomGenerator", {});
    if (!noise) return image;
    const double o = std::fmod(60 * t, 512.0);
    CGAffineTransform drift = CGAffineTransform::makeTranslation(o, o);
    if (pixelScale != 1) drift = drift.concatenating(CGAffineTransform::makeScale(pixelScale, pixelScale));
    noise = noise->transformed(drift).cropped(extent);
    // The generator's four channels are independent, so its colour may exceed its alpha: read as
    // premultiplied pixels and divided by that alpha, it would blow the grain out. Over opaque
    // black the noise is opaque with its colour unchanged, and the matrix below makes valid
    // premultiplied grey of it.
    const Image black = Image::constantColor(Color{0, 0, 0, 1, std::nullopt});
    auto opaque = filtered("CISourceOverCompositing", {{kCIInputImageKey, *noise}, {kCIInputBackgroundImageKey, black}});
    if (opaque) noise = opaque->cropped(extent);
    const FilterVector third{0.33, 0.33, 0.33, 0};
    auto grey = filtered("CIColorMatrix", {{kCIInputImageKey, *noise},
                                           {"inputRVector", third},
                                           {"inputGVector", third},
                                           {"inputBVector", third},
                                           {"inputAVector", FilterVector{0, 0, 0, 0}},
                                           {"inputBiasVector", FilterVector{0, 0, 0, 0.5 * a}}});
    const Image drifting = grey.value_or(*noise).cropped(extent);
    return filtered("CISoftLightBlendMode", {{kCIInputImageKey, drifting}, {kCIInputBackgroundImageKey, image}}).value_or(image);
}

// The zoom that keeps a shaken picture's edges off the canvas, and a pulse's largest zoom, at full
// strength.
constexpr double kShakeZoom = 0.11;
constexpr double kPulseZoom = 0.12;

} // namespace

double ClipEffects::largestMagnification(ClipEffectKind kind)
{
    switch (kind) {
    case ClipEffectKind::shake: return 1 + kShakeZoom;
    case ClipEffectKind::zoomPulse: return 1 + kPulseZoom;
    case ClipEffectKind::gaussianBlur:
    case ClipEffectKind::pixellate:
    case ClipEffectKind::glitch:
    case ClipEffectKind::grain: break;
    }
    return 1;
}

Image ClipEffects::applyOne(ClipEffectKind kind, double a, double t, const CGRect& extent, const Image& image,
                            double pixelScale)
{
    const double w = extent.width(), h = extent.height(), cx = extent.midX(), cy = extent.midY();
    switch (kind) {
    case ClipEffectKind::gaussianBlur:
        return filtered("CIGaussianBlur", {{kCIInputImageKey, image}, {kCIInputRadiusKey, 40 * a * pixelScale}}).value_or(image);
    case ClipEffectKind::pixellate:
        return filtered("CIPixellate", {{kCIInputImageKey, image},
                                        {kCIInputScaleKey, (60 * a + 1) * pixelScale},
                                        {kCIInputCenterKey, FilterVector{cx, cy}}})
            .value_or(image);
    case ClipEffectKind::shake: {
        const double amplitude = a * std::min(w, h) * 0.03;
        const double x = (std::sin(37 * t) + 0.5 * std::sin(53 * t)) * amplitude;
        const double y = (std::sin(41 * t + 1.3) + 0.5 * std::sin(61 * t + 0.7)) * amplitude;
        return image.transformed(scaleAbout(cx, cy, 1 + kShakeZoom * a).concatenating(CGAffineTransform::makeTranslation(x, y)));
    }
    case ClipEffectKind::zoomPulse: {
        const double s = 1 + kPulseZoom * a * (0.5 * std::sin(4 * std::numbers::pi * t) + 0.5);
        return image.transformed(scaleAbout(cx, cy, s));
    }
    case ClipEffectKind::glitch: return glitch(a, t, extent, image);
    case ClipEffectKind::grain: return grain(a, t, extent, image, pixelScale);
    }
    return image;
}

Image ClipEffects::apply(const std::vector<ClipEffect>& effects, const Image& image, const CMTime& time,
                         const CMTimeRange& span, const ColorSpace& /*workingSpace: the recipes need none*/,
                         double pixelScale)
{
    if (effects.empty()) return image;
    const CGRect extent = image.extent();
    if (extent.isInfinite() || extent.isEmpty()) return image;
    const CMTime relative = CMTimeMaximum(CMTimeSubtract(time, span.start), kCMTimeZero);
    const double t = CMTimeGetSeconds(relative);
    Image result = image;
    for (const auto& effect : effects) {
        const double a = effect.amountAt(relative);
        if (!(a > 0)) continue;
        result = applyOne(effect.kind, a, t, extent, result, pixelScale).cropped(extent);
    }
    return result;
}

} // namespace tamrin
