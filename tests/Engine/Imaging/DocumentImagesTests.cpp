#include <gtest/gtest.h>

#include <cmath>

#include "../../Platform/Image/ImageTestSupport.h"
#include "Engine/Imaging/BlendCompositing.h"
#include "Engine/Imaging/ClipEffects.h"
#include "Engine/Imaging/ClipMaskImage.h"
#include "Platform/Image/Filter.h"
#include "Platform/Image/ScopedUnavailable.h"

using namespace tamrin;
using namespace platform;
using namespace imagetest;

namespace {

float alphaAt(const Image& img, long x, long y) { return render(img, x, y, 1, 1).at(x, y)[3]; }

TEST(ClipMaskImageTest, LinearRampLengthDirectionAndInversion)
{
    const CGRect hd = CGRectMake(0, 0, 1920, 1080);
    // Softness 0: a one-pixel ramp centred on the mask centre, opaque to the right at angle 0.
    const auto hard = ClipMaskImage::alphaRamp(ClipMask::linear(0.5, 0.5, 0, 0, false), hd);
    ASSERT_TRUE(hard);
    EXPECT_EQ(hard->extent(), hd);
    EXPECT_EQ(alphaAt(*hard, 958, 500), 0.0f);
    EXPECT_EQ(alphaAt(*hard, 961, 500), 1.0f);
    const auto mirrored = ClipMaskImage::alphaRamp(ClipMask::linear(0.5, 0.5, 180, 0, false), hd);
    EXPECT_EQ(alphaAt(*mirrored, 958, 500), 1.0f);
    const auto inverted = ClipMaskImage::alphaRamp(ClipMask::linear(0.5, 0.5, 0, 0, true), hd);
    EXPECT_EQ(alphaAt(*inverted, 961, 500), 0.0f);

    // Softness 1: the half length is half the diagonal (≈1101.45 px), smoothstepped.
    const auto soft = ClipMaskImage::uncroppedAlphaRamp(ClipMask::linear(0.5, 0.5, 0, 1, false), hd);
    ASSERT_TRUE(soft);
    EXPECT_TRUE(soft->isInfinite());
    const double half = 0.5 * std::hypot(1920.0, 1080.0);
    EXPECT_NEAR(half, 1101.45, 0.01);
    const float t = float((1000.5 - (960 - half)) / (2 * half)); // pixel 1000's centre
    EXPECT_NEAR(alphaAt(*soft, 1000, 10), t * t * (3 - 2 * t), 1e-4);
}

TEST(ClipMaskImageTest, RadialMaskIsAnEllipseOfTheFrame)
{
    const CGRect hd = CGRectMake(0, 0, 1920, 1080);
    const auto ellipse = ClipMaskImage::alphaRamp(ClipMask::radial(0.5, 0.5, 0.35, 0.35, 0, 0, false), hd);
    ASSERT_TRUE(ellipse);
    // Semi-axes 672 and 378 about (960, 540): a hard edge at softness 0.
    EXPECT_EQ(alphaAt(*ellipse, 960 + 670, 540), 1.0f);
    EXPECT_EQ(alphaAt(*ellipse, 960 + 674, 540), 0.0f);
    EXPECT_EQ(alphaAt(*ellipse, 960, 540 + 376), 1.0f);
    EXPECT_EQ(alphaAt(*ellipse, 960, 540 + 380), 0.0f);
    // On a square frame the same radii are a circle; softness 1 fades from the centre.
    const auto circle = ClipMaskImage::alphaRamp(ClipMask::radial(0.5, 0.5, 0.35, 0.35, 0, 1, false), CGRectMake(0, 0, 1000, 1000));
    EXPECT_NEAR(alphaAt(*circle, 500 + 174, 500), 1.0f - 174.5f / 350.0f, 2e-3);
    // Rotated by 90°: the long axis turns vertical.
    const auto turned = ClipMaskImage::alphaRamp(ClipMask::radial(0.5, 0.5, 0.35, 0.35, 90, 0, false), hd);
    EXPECT_EQ(alphaAt(*turned, 960 + 400, 540), 0.0f);
    EXPECT_EQ(alphaAt(*turned, 960, 540 + 500), 1.0f);
}

TEST(ClipMaskImageTest, UnusableMasksAndExtentsGiveNoImage)
{
    const ClipMask good = ClipMask::radial(0.5, 0.5, 0.35, 0.35, 0, 0.2, false);
    EXPECT_FALSE(ClipMaskImage::alphaRamp(ClipMask::linear(1.5, 0.5, 0, 0.2, false), CGRectMake(0, 0, 100, 100)));
    EXPECT_FALSE(ClipMaskImage::uncroppedAlphaRamp(good, CGRectMake(0, 0, 0, 100)));
    EXPECT_FALSE(ClipMaskImage::alphaRamp(good, CGRectNull));
    ScopedUnavailable missing(ScopedUnavailable::Kind::filter, "CIRadialGradient");
    EXPECT_FALSE(ClipMaskImage::alphaRamp(good, CGRectMake(0, 0, 100, 100)));
}

TEST(ClipMaskImageTest, BlendThroughTheMask)
{
    const Image image = solid(2, 2, {1, 0, 0, 1}), background = solid(2, 2, {0, 0, 1, 1});
    EXPECT_EQ(render(ClipMaskImage::blend(image, background, solid(2, 2, {0, 0, 0, 1})), 0, 0, 1, 1).at(0, 0), (Pixel{1, 0, 0, 1}));
    EXPECT_EQ(render(ClipMaskImage::blend(image, background, solid(2, 2, {0, 0, 0, 0})), 0, 0, 1, 1).at(0, 0), (Pixel{0, 0, 1, 1}));
    ScopedUnavailable missing(ScopedUnavailable::Kind::filter, "CIBlendWithAlphaMask");
    EXPECT_TRUE(ClipMaskImage::blend(image, background, image).isSameRecipe(background));
}

TEST(BlendCompositingTest, LayersOverThePictureBelow)
{
    const Image clip = solid(2, 2, {0.2f, 0.6f, 0.9f, 1}), black = solid(2, 2, {0, 0, 0, 1});
    const Image half = solid(2, 2, {0.1f, 0.1f, 0.1f, 0.5f});
    const Pixel p = {0.2f, 0.6f, 0.9f, 1};
    EXPECT_EQ(render(compositeLayer(clip, black, BlendMode::screen), 0, 0, 1, 1).at(0, 0), p);
    EXPECT_EQ(render(compositeLayer(clip, black, BlendMode::multiply), 0, 0, 1, 1).at(0, 0), (Pixel{0, 0, 0, 1}));
    EXPECT_EQ(render(compositeLayer(half, clip, BlendMode::normal), 0, 0, 1, 1).at(0, 0), (Pixel{0.2f, 0.4f, 0.55f, 1}));
    const Pixel added = render(compositeLayer(half, clip, BlendMode::add), 0, 0, 1, 1).at(0, 0);
    EXPECT_NEAR(added[0], 0.3f, 1e-6);
    EXPECT_NEAR(added[3], 1.5f, 1e-6);
    ScopedUnavailable missing(ScopedUnavailable::Kind::filter, "CIScreenBlendMode");
    EXPECT_TRUE(compositeLayer(clip, black, BlendMode::screen).isSameRecipe(black));
}

// Pixel (i, j) = (i, j, 0, 1).
Image coordinates(long w, long h)
{
    return makeImage(w, h, [](long i, long j) { return Pixel{float(i), float(j), 0, 1}; });
}

const CMTimeRange kSpan = CMTimeRangeMake(CMTimeMake(10, 1), CMTimeMake(20, 1));

Image effectAt(ClipEffect effect, const Image& frame, double seconds)
{
    return ClipEffects::apply({effect}, frame, CMTimeAdd(kSpan.start, CMTimeMakeWithSeconds(seconds, 600)), kSpan,
                              ColorSpace::rec709());
}

TEST(ClipEffectsTest, SkipsWhatHasNothingToDo)
{
    const Image frame = coordinates(32, 16);
    EXPECT_TRUE(ClipEffects::apply({}, frame, kCMTimeZero, kSpan, ColorSpace::rec709()).isSameRecipe(frame));
    const Image infinite = Image::constantColor({});
    EXPECT_TRUE(effectAt(ClipEffect::make(ClipEffectKind::gaussianBlur), infinite, 1).isSameRecipe(infinite));
    EXPECT_TRUE(effectAt(ClipEffect::make(ClipEffectKind::gaussianBlur, 0.0), frame, 1).isSameRecipe(frame));
    EXPECT_TRUE(effectAt(ClipEffect::make(ClipEffectKind::pixellate, -2.0), frame, 1).isSameRecipe(frame));
    // A strength above 1 renders as 1.
    const auto strong = render(effectAt(ClipEffect::make(ClipEffectKind::pixellate, 1.7), frame, 1), 0, 0, 32, 16);
    const auto full = render(effectAt(ClipEffect::make(ClipEffectKind::pixellate, 1.0), frame, 1), 0, 0, 32, 16);
    EXPECT_EQ(strong.rgba, full.rgba);
}

TEST(ClipEffectsTest, BlurAndPixellateStrengths)
{
    const Image frame = coordinates(64, 32);
    auto direct = [&](const char* name, std::initializer_list<std::pair<const char*, FilterValue>> values) {
        auto f = Filter::make(name);
        f->setValue(kCIInputImageKey, frame);
        for (const auto& [k, v] : values) f->setValue(k, v);
        return render(f->outputImage()->cropped(frame.extent()), 0, 0, 64, 32).rgba;
    };
    const Image blurred = effectAt(ClipEffect::make(ClipEffectKind::gaussianBlur, 0.25), frame, 0);
    EXPECT_EQ(blurred.extent(), frame.extent());
    EXPECT_EQ(render(blurred, 0, 0, 64, 32).rgba, direct("CIGaussianBlur", {{kCIInputRadiusKey, 10.0}}));
    EXPECT_EQ(render(effectAt(ClipEffect::make(ClipEffectKind::pixellate, 0.5), frame, 0), 0, 0, 64, 32).rgba,
              direct("CIPixellate", {{kCIInputScaleKey, 31.0}, {kCIInputCenterKey, FilterVector{32, 16}}}));
}

TEST(ClipEffectsTest, ZoomPulseAndShakeScaleAboutTheCentre)
{
    const Image frame = coordinates(200, 100);
    auto sourceX = [&](const Image& img) { return render(img, 150, 50, 1, 1).at(150, 50)[0]; };
    // Output centre 150.5 shows the source at 100 + 50.5 / s (minus the half-pixel of sampling).
    struct Case {
        double t, scale;
    };
    const double a = 0.5;
    for (const Case c : {Case{0, 1 + 0.06 * a}, Case{0.125, 1 + 0.12 * a}, Case{0.375, 1}}) {
        const Image z = effectAt(ClipEffect::make(ClipEffectKind::zoomPulse, a), frame, c.t);
        EXPECT_NEAR(sourceX(z), 100 + 50.5 / c.scale - 0.5, 1e-3) << c.t;
    }
    // Shake: the zoom of 1 + 0.11a plus an offset never beyond 1.5 × 0.03a × min(w, h).
    for (double t : {0.0, 0.3, 1.7}) {
        const double x = sourceX(effectAt(ClipEffect::make(ClipEffectKind::shake, 1.0), frame, t));
        EXPECT_NEAR(x, 100 + 50.5 / 1.11 - 0.5, 1.5 * 0.03 * 100 / 1.11 + 1e-3) << t;
    }
}

TEST(ClipEffectsTest, GlitchShiftsRedInStepsOfATwelfth)
{
    const Image frame = coordinates(400, 4);
    auto at = [&](double t) { return render(effectAt(ClipEffect::make(ClipEffectKind::glitch, 1.0), frame, t), 0, 0, 400, 4); };
    const auto a = at(0.0), b = at(0.08), c = at(0.09);
    EXPECT_EQ(a.rgba, b.rgba);
    EXPECT_NE(a.rgba, c.rgba);
    for (const auto& r : {a, c}) {
        const Pixel p = r.at(200, 1);
        EXPECT_EQ(p[1], 1.0f);  // green and alpha stay
        EXPECT_EQ(p[3], 1.0f);
        EXPECT_LE(std::abs(p[0] - 200.0f), 0.03f * 400 + 1e-3); // red comes from at most 12 px away
    }
    EXPECT_NE(c.at(200, 1)[0], 200.0f);
    // Step 0 hashes to r = 0: the full shift of −0.03·a·w, so red comes from 12 px to the right.
    EXPECT_EQ(a.at(200, 1)[0], 212.0f);
}

TEST(ClipEffectsTest, GrainDriftsAndRepeatsAfter512Pixels)
{
    const Image frame = solid(64, 64, {0.5f, 0.5f, 0.5f, 1});
    auto at = [&](double t) { return render(effectAt(ClipEffect::make(ClipEffectKind::grain, 1.0), frame, t), 0, 0, 64, 64).rgba; };
    const auto base = at(10);
    EXPECT_EQ(base, at(10 + 512.0 / 60));
    EXPECT_EQ(base, at(88.0 / 60)); // 600 mod 512: the same 88 px offset
    EXPECT_NE(base, at(11));
    float lo = 1, hi = 0;
    for (std::size_t i = 0; i < base.size(); i += 4) lo = std::min(lo, base[i]), hi = std::max(hi, base[i]);
    EXPECT_LT(lo, 0.5f);
    EXPECT_GT(hi, 0.5f);
    // Before the clip's start the effects render as at its start.
    EXPECT_EQ(render(ClipEffects::apply({ClipEffect::make(ClipEffectKind::grain, 1.0)}, frame, kCMTimeZero, kSpan, ColorSpace::rec709()),
                     0, 0, 64, 64).rgba,
              at(0));
}

TEST(ClipEffectsTest, GrainIsGreyNoiseWithinTheImagesRange)
{
    const Image frame = solid(64, 64, {0.5f, 0.5f, 0.5f, 1});
    for (const double amount : {0.2, 1.0}) {
        const auto pixels = render(effectAt(ClipEffect::make(ClipEffectKind::grain, amount), frame, 3), 0, 0, 64, 64).rgba;
        float lo = 1, hi = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            for (std::size_t k = 0; k < 3; ++k) lo = std::min(lo, pixels[i + k]), hi = std::max(hi, pixels[i + k]);
            EXPECT_EQ(pixels[i], pixels[i + 1]) << "grey noise keeps grey grey";
            EXPECT_EQ(pixels[i + 3], 1.0f);
        }
        EXPECT_GE(lo, 0.5f - 0.5f * float(amount)) << amount;
        EXPECT_LE(hi, 0.5f + 0.5f * float(amount)) << amount;
        EXPECT_LT(lo, hi);
    }
}

// Film grain in one pass is the generator's noise made grey by the colour matrix, drifted and laid
// over the frame in soft light, as the filters make it step by step, between whole pixels too.
TEST(ClipEffectsTest, GrainIsTheNoiseMadeGreyDriftedAndSoftLit)
{
    const Image frame = makeImage(48, 40, [](long x, long y) {
        return Pixel{float(x) / 48, float(y) / 40, 0.5f, 1};
    });
    auto filter = [](const char* name, std::initializer_list<std::pair<const char*, FilterValue>> values) {
        auto f = Filter::make(name);
        for (const auto& [k, v] : values) f->setValue(k, v);
        return *f->outputImage();
    };
    for (const double t : {10.0, 0.37}) {
        SCOPED_TRACE(t);
        const double a = 0.7, o = std::fmod(60 * t, 512.0);
        const Image opaque = filter("CISourceOverCompositing", {{kCIInputImageKey, filter("CIRandomGenerator", {})},
                                                                {kCIInputBackgroundImageKey, Image::constantColor({0, 0, 0, 1})}});
        const FilterVector third{0.33, 0.33, 0.33, 0};
        const Image grey = filter("CIColorMatrix", {{kCIInputImageKey, opaque},
                                                    {"inputRVector", third},
                                                    {"inputGVector", third},
                                                    {"inputBVector", third},
                                                    {"inputAVector", FilterVector{0, 0, 0, 0}},
                                                    {"inputBiasVector", FilterVector{0, 0, 0, 0.5 * a}}});
        const Image drifting = grey.transformed(CGAffineTransformMakeTranslation(o, o)).cropped(frame.extent());
        const auto wanted = render(filter("CISoftLightBlendMode", {{kCIInputImageKey, drifting}, {kCIInputBackgroundImageKey, frame}}),
                                   0, 0, 48, 40).rgba;
        const auto got = render(effectAt(ClipEffect::make(ClipEffectKind::grain, a), frame, t), 0, 0, 48, 40).rgba;
        ASSERT_EQ(got.size(), wanted.size());
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], wanted[i], 1e-5) << i;
    }
    ScopedUnavailable missing(ScopedUnavailable::Kind::filter, "CIRandomGenerator");
    EXPECT_TRUE(effectAt(ClipEffect::make(ClipEffectKind::grain, 0.5), frame, 1).isSameRecipe(frame));
}

// A frame that is the clip's picture at half its size, its pixels half as many to the picture's
// pixel, gets each effect as the whole picture scaled after the effect does: the blur and the
// pixellation reach as far over the picture, the grain lies on the picture's pixels, and the
// pulse, the shake and the glitch move it by the same share of its size.
TEST(ClipEffectsTest, AFrameScaledDownGetsTheEffectsOfTheWholePicture)
{
    constexpr long kSide = 240;
    // Bars 30 pixels wide with a fine stripe inside each, over a ramp: edges near and far.
    const Image whole = makeImage(kSide, kSide, [](long x, long y) {
        const float v = ((x / 30) % 2 ? 0.7f : 0.3f) + ((x % 30) == 15 ? 0.1f : 0.0f) + 0.1f * float(y) / kSide;
        return Pixel{v, v, 0.5f, 1};
    });
    const auto half = [](const Image& image) {
        return image.transformed(CGAffineTransformMakeScale(0.5, 0.5)).cropped({{0, 0}, {kSide / 2, kSide / 2}});
    };
    const CMTime at = CMTimeAdd(kSpan.start, CMTimeMake(13, 10));
    for (const auto kind : allClipEffectKinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        const std::vector<ClipEffect> effects{ClipEffect::make(kind, 0.5)};
        const auto wanted = render(half(ClipEffects::apply(effects, whole, at, kSpan, ColorSpace::rec709())), 0, 0,
                                   kSide / 2, kSide / 2).rgba;
        const auto error = [&](double pixelScale) {
            const auto got = render(ClipEffects::apply(effects, half(whole), at, kSpan, ColorSpace::rec709(), pixelScale),
                                    0, 0, kSide / 2, kSide / 2).rgba;
            double sum = 0;
            for (std::size_t i = 0; i < got.size(); i += 4) sum += std::abs(got[i] - wanted[i]);
            return sum / double(got.size() / 4);
        };
        const double scaled = error(0.5), unscaled = error(1);
        // A pixellated block takes one pixel of its picture: the scaled one is the mean of four.
        EXPECT_LT(scaled, kind == ClipEffectKind::pixellate ? 0.025 : 0.005) << scaled << " against " << unscaled;
        if (ClipEffects::largestMagnification(kind) == 1 && kind != ClipEffectKind::glitch) {
            EXPECT_LT(scaled, 0.5 * unscaled) << scaled << " against " << unscaled;
        }
    }
}

} // namespace
