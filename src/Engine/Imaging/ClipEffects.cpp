#include "Engine/Imaging/ClipEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "Platform/Image/ColorKernel.h"
#include "Platform/Image/Filter.h"
#include "Platform/Image/PixelFormulas.h"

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

// The random generator's noise on pixel ix of the picture's row whose hash is `row`, made grey
// as the colour matrix of the grain makes it: a third of each of its colours (0.33).
float grainNoise(std::int64_t ix, std::uint32_t row)
{
    const std::uint32_t pixel = randomPixel(ix, row);
    return 0.33f * randomChannel(pixel, 0) + 0.33f * randomChannel(pixel, 1) + 0.33f * randomChannel(pixel, 2);
}

// Film grain in one pass over the frame, as the random generator's noise made grey, drifting with
// time and laid over the frame in soft light at half the strength's opacity would give it, each
// step made on each pixel. Arguments: that opacity, the drift in picture pixels, and the frame's
// pixels per picture pixel. A frame that is the picture scaled takes the noise as the whole
// picture sampled at that size would: between picture pixels it is mixed from the four around.
const ColorKernel& grainKernel()
{
    static const ColorKernel kernel("filmGrain", 1, [](const KernelRow& row) {
        // Whole parts without the library's floor, which is a call per pixel on the plain x86-64
        // instruction set.
        const auto whole = [](double v) {
            const auto i = static_cast<std::int64_t>(v);
            return i - (double(i) > v);
        };
        const float as = row.arguments[0];
        const double drift = row.arguments[1], step = 1 / double(row.arguments[2]);
        const double fy = row.y * step - drift - 0.5;
        const std::int64_t y0 = whole(fy);
        const float wy = float(fy - double(y0));
        const std::uint32_t rows[2] = {noiseHash(static_cast<std::uint32_t>(y0)), noiseHash(static_cast<std::uint32_t>(y0 + 1))};
        const double fx0 = row.x * step - drift - 0.5;
        float* px = row.out;
        for (long i = 0; i < row.count; ++i, px += 4) {
            const double fx = fx0 + double(i) * step;
            const std::int64_t ix = whole(fx);
            const float wx = float(fx - double(ix));
            float g = grainNoise(ix, rows[0]);
            if (wx != 0) g += wx * (grainNoise(ix + 1, rows[0]) - g);
            if (wy != 0) {
                float below = grainNoise(ix, rows[1]);
                if (wx != 0) below += wx * (grainNoise(ix + 1, rows[1]) - below);
                g += wy * (below - g);
            }
            const float ad = px[3], id = ad > 0 ? 1 / ad : 0;
            for (int c = 0; c < 3; ++c) px[c] = separableComposite(g * as, as, px[c], ad, softLight(px[c] * id, g));
            px[3] = as + ad - as * ad;
        }
    });
    return kernel;
}

Image grain(double a, double t, const CGRect& extent, const Image& image, double pixelScale)
{
    if (!Filter::make("CIRandomGenerator")) return image;
    const double drift = std::fmod(60 * t, 512.0);
    return grainKernel().apply(extent, {image}, {float(0.5 * a), float(drift), float(pixelScale)}).value_or(image);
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

bool ClipEffects::samplesPicture(ClipEffectKind kind) { return kind == ClipEffectKind::pixellate; }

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
