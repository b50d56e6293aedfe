/*
 * Checks the image filters and colour kernels by rendering small synthetic pictures and comparing
 * the pixels with formulas written out in the tests. Most tests go the same way: a filter is made
 * by name, values are set by key, outputImage gives a recipe, and rendering a region of that
 * recipe gives floats to compare. Pixels are premultiplied and in working values, so an expected
 * colour is scaled by its alpha and may lie outside 0…1. Filters signal bad input by giving no
 * image, which several tests provoke on purpose. The blur tests instead compare against a second,
 * directly built Gaussian.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ImageTestSupport.h"
#include "Platform/Image/ColorKernel.h"
#include "Platform/Image/Filter.h"
#include "Platform/Image/ImageNode.h"
#include "Platform/Image/ScopedUnavailable.h"

using namespace platform;
using namespace imagetest;

namespace {

// Sets the values in list order on a new filter and takes its output. A missing output is recorded
// as a non-fatal failure and replaced by a default Image, so the calling test runs on and may
// report further failures that follow from the first.
Image run(const std::string& name, std::initializer_list<std::pair<const char*, FilterValue>> values)
{
    auto f = Filter::make(name);
    EXPECT_TRUE(f) << name;
    for (const auto& [k, v] : values) f->setValue(k, v);
    auto out = f->outputImage();
    EXPECT_TRUE(out) << name;
    return out ? *out : Image();
}

// Renders just the one pixel asked for. The rendered block is addressed with image coordinates,
// not from its own corner, so the same x and y serve for the region and for the lookup, negative
// ones included.
Pixel one(const Image& img, long x = 0, long y = 0) { return render(img, x, y, 1, 1).at(x, y); }

// Compares all four channels, alpha included, as stored. Want must therefore be premultiplied:
// colour (0.2, 0.4, 0.6) at half alpha is written (0.1, 0.2, 0.3, 0.5).
void expectNear(const Pixel& got, const Pixel& want, float tol = 1e-4f)
{
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[std::size_t(c)], want[std::size_t(c)], tol) << "channel " << c;
}

TEST(FilterTest, ColourFiltersFollowTheirFormulas)
{
    const Image px = solid(1, 1, {0.2f, 0.4f, 0.6f, 1});
    const Image half = solid(1, 1, {0.1f, 0.2f, 0.3f, 0.5f}); // colour (0.2, 0.4, 0.6) at α ½
    // The BT.709 luminance of the colour, 0.0425 + 0.2861 + 0.0433 ≈ 0.372. It is the luminance of
    // px and of the unpremultiplied half alike, so results for half use y / 2.
    const float y = 0.2126f * 0.2f + 0.7152f * 0.4f + 0.0722f * 0.6f;
    struct Case {
        const char* name;
        Image input;
        std::vector<std::pair<const char*, FilterValue>> values;
        Pixel expected;
    };
    // Exposure multiplies by 2^EV without a clamp, so 0.6 becomes 1.2. Brightness is added after
    // contrast: (0.2 − 0.5)·2 + 0.5 + 0.1 = 0, where adding it first would give 0.1. The colour
    // matrix works on unpremultiplied colour: alpha falls from 0.5 to the bias 0.25, and 0.2 is
    // stored as 0.2·0.25 = 0.05.
    const Case cases[] = {
        {"CIExposureAdjust", px, {{kCIInputEVKey, 1.0}}, {0.4f, 0.8f, 1.2f, 1}},
        {"CIExposureAdjust", half, {{kCIInputEVKey, -1.0}}, {0.05f, 0.1f, 0.15f, 0.5f}},
        {"CIColorControls", px, {{kCIInputContrastKey, 0.0}}, {0.5f, 0.5f, 0.5f, 1}},
        {"CIColorControls", half, {{kCIInputSaturationKey, 0.0}}, {y / 2, y / 2, y / 2, 0.5f}},
        {"CIColorControls", px, {{kCIInputContrastKey, 2.0}, {kCIInputBrightnessKey, 0.1}}, {-0.0f, 0.4f, 0.8f, 1}},
        {"CIVibrance", px, {{kCIInputAmountKey, 1.0}}, {y + (0.2f - y) * 1.6f, y + (0.4f - y) * 1.6f, y + (0.6f - y) * 1.6f, 1}},
        {"CIPhotoEffectMono", px, {}, {y, y, y, 1}},
        {"CIColorMatrix", half, {{"inputAVector", FilterVector{0, 0, 0, 0}}, {"inputBiasVector", FilterVector{0, 0, 0, 0.25}}},
         {0.05f, 0.1f, 0.15f, 0.25f}},
        {"CIToneCurve", px, {{"inputPoint1", FilterVector{0.25, 0.35}}, {"inputPoint3", FilterVector{0.75, 0.85}}}, {}},
    };
    for (const auto& c : cases) {
        auto f = Filter::make(c.name);
        // A fatal assertion, unlike the ones in run, because the next lines dereference f.
        ASSERT_TRUE(f);
        f->setValue(kCIInputImageKey, c.input);
        for (const auto& [k, v] : c.values) f->setValue(k, v);
        auto out = f->outputImage();
        ASSERT_TRUE(out) << c.name;
        // These filters work on each pixel alone, so the output must cover just the input's
        // rectangle, neither grown nor infinite.
        EXPECT_EQ(out->extent(), c.input.extent()) << c.name;
        // The tone curve row has an empty expected pixel, so it must leave the loop before the
        // comparison; here it proves only that an output exists and keeps its extent.
        if (std::string(c.name) == "CIToneCurve") continue; // checked below
        SCOPED_TRACE(c.name);
        expectNear(one(*out), c.expected);
    }
}

TEST(FilterTest, CroppedChainsRunInOrder)
{
    // Exposure then contrast: (0.2·2 − 0.5)·2 + 0.5 = 0.3; the other order would give −0.2.
    const Image px = solid(3, 3, {0.2f, 0.2f, 0.2f, 1});
    const Image exposed = run("CIExposureAdjust", {{kCIInputImageKey, px}, {kCIInputEVKey, 1.0}}).cropped(px.extent());
    const Image contrasted = run("CIColorControls", {{kCIInputImageKey, exposed}, {kCIInputContrastKey, 2.0}}).cropped(px.extent());
    // Cropping to a rectangle that already holds the whole image must return the same recipe, so
    // repeated crops in a chain add no work.
    EXPECT_TRUE(exposed.cropped(CGRectMake(-5, -5, 20, 20)).isSameRecipe(exposed));
    expectNear(one(contrasted, 2, 2), {0.3f, 0.3f, 0.3f, 1});
}

TEST(FilterTest, ToneCurveHitsItsKnotsAndContinuesLinearly)
{
    // Only points 1 and 3 are set. The outputs expected at 0, 0.5 and 1 are those inputs
    // themselves, so the points left unset have to default to the identity.
    const FilterVector p1{0.25, 0.35}, p3{0.75, 0.85};
    const Image in = makeImage(5, 1, [](long i, long) {
        const float v[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
        return Pixel{v[i], v[i], v[i], 1};
    });
    // The five pixels sit exactly on the curve's knots, where an interpolating curve must return
    // the knot's own value, whatever shape it takes between them.
    const auto r = render(run("CIToneCurve", {{kCIInputImageKey, in}, {"inputPoint1", p1}, {"inputPoint3", p3}}), 0, 0, 5, 1);
    const float knots[] = {0, 0.35f, 0.5f, 0.85f, 1};
    for (long i = 0; i < 5; ++i) EXPECT_NEAR(r.at(i, 0)[0], knots[i], 1e-5) << i;
    // The identity curve keeps values beyond 0…1.
    const auto wide = one(run("CIToneCurve", {{kCIInputImageKey, solid(1, 1, {-0.5f, 1.5f, 0.5f, 1})}}));
    expectNear(wide, {-0.5f, 1.5f, 0.5f, 1});
    // Knots that do not increase make no curve.
    auto bad = Filter::make("CIToneCurve");
    bad->setValue(kCIInputImageKey, in);
    // Setting a value never reports an error here; the bad order of the knots comes to light only
    // when outputImage is asked for.
    bad->setValue("inputPoint2", FilterVector{0.1, 0.5});
    EXPECT_FALSE(bad->outputImage());
}

TEST(FilterTest, WhiteBalanceWarmsForALowerTargetAndIsNeutralWhenEqual)
{
    const Image grey = solid(1, 1, {0.5f, 0.5f, 0.5f, 1});
    // With the target equal to the neutral the filter must hand back its input recipe, not an
    // image that merely looks the same. The neutral is left unset, so this also fixes its default
    // at 6500 K and tint 0.
    const Image same = run("CITemperatureAndTint", {{kCIInputImageKey, grey}, {"inputTargetNeutral", FilterVector{6500, 0}}});
    EXPECT_TRUE(same.isSameRecipe(grey));
    const Pixel warm = one(run("CITemperatureAndTint", {{kCIInputImageKey, grey}, {"inputTargetNeutral", FilterVector{2500, 0}}}));
    EXPECT_GT(warm[0], 0.5f);
    EXPECT_LT(warm[2], 0.45f);
    const Pixel cool = one(run("CITemperatureAndTint", {{kCIInputImageKey, grey}, {"inputTargetNeutral", FilterVector{10500, 0}}}));
    EXPECT_LT(cool[0], 0.5f);
    EXPECT_GT(cool[2], 0.5f);
    // Tint moves green against red and blue, opposite tints the opposite way.
    auto greenShift = [&](double tint) {
        const Pixel p = one(run("CITemperatureAndTint", {{kCIInputImageKey, grey}, {"inputTargetNeutral", FilterVector{6500, tint}}}));
        return p[1] - (p[0] + p[2]) / 2;
    };
    EXPECT_GT(std::abs(greenShift(-50)), 0.02f);
    // A negative product means that the two shifts have opposite signs, without the test fixing
    // which tint goes which way; the white point test below does that.
    EXPECT_LT(greenShift(-50) * greenShift(50), 0.0f);
}

// CIE 1960 (u, v) of a point on the Planckian locus by Kim et al.'s published cubic fit of CIE
// 1931 (x, y), an approximation independent of the isotherm table the filter interpolates.
std::array<double, 2> planckianUV(double kelvin)
{
    const double t = kelvin;
    const double x = t >= 4000 ? -3.0258469e9 / (t * t * t) + 2.1070379e6 / (t * t) + 0.2226347e3 / t + 0.240390
                               : -0.2661239e9 / (t * t * t) - 0.2343589e6 / (t * t) + 0.8776956e3 / t + 0.179910;
    const double y = t >= 4000 ? 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483
                               : -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683;
    // Turns (x, y) into CIE 1960 with u = 4x/d and v = 6y/d. Distances across the locus are
    // measured in this plane, so the tint check below needs it.
    const double d = -2 * x + 12 * y + 3;
    return {4 * x / d, 6 * y / d};
}

TEST(FilterTest, WhiteBalanceCarriesTheNeutralToTheTargetWhitePoint)
{
    // Linear BT.709 ↔ XYZ, the published sRGB matrices.
    const double toRGB[9] = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560, 0.0556434, -0.2040259, 1.0572252};
    const double toXYZ[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522, 0.0721750, 0.0193339, 0.1191920, 0.9503041};
    // The 6500 K Planckian white, Y = 1, as a linear BT.709 pixel (the default working space).
    const auto [u0, v0] = planckianUV(6500);
    // The inverse of the conversion at the end of planckianUV. The XYZ below then follows from Y =
    // 1 as X = x/y and Z = (1 − x − y)/y.
    const double x0 = 1.5 * u0 / (u0 - 4 * v0 + 2), y0 = v0 / (u0 - 4 * v0 + 2);
    const double xyz[3] = {x0 / y0, 1, (1 - x0 - y0) / y0};
    Pixel white{0, 0, 0, 1};
    for (int r = 0; r < 3; ++r) white[std::size_t(r)] = float(toRGB[r * 3] * xyz[0] + toRGB[r * 3 + 1] * xyz[1] + toRGB[r * 3 + 2] * xyz[2]);
    // Filters the white pixel, then takes the result back through XYZ to (u, v), using u = 4X/(X +
    // 15Y + 3Z) and v = 6Y over the same sum. Brightness cancels in these ratios, so only the
    // chromaticity is tested, not how the filter scales luminance.
    auto balancedUV = [&](double kelvin, double tint) {
        const Pixel p = one(run("CITemperatureAndTint", {{kCIInputImageKey, solid(1, 1, white)}, {"inputTargetNeutral", FilterVector{kelvin, tint}}}));
        double c[3];
        for (int r = 0; r < 3; ++r) c[r] = toXYZ[r * 3] * p[0] + toXYZ[r * 3 + 1] * p[1] + toXYZ[r * 3 + 2] * p[2];
        const double d = c[0] + 15 * c[1] + 3 * c[2];
        return std::array<double, 2>{4 * c[0] / d, 6 * c[1] / d};
    };
    // One target on either side of 6500 K. The tolerance has to cover the gap between the cubic
    // fit and the filter's own table as well as float rounding.
    for (double kelvin : {2500.0, 10500.0}) {
        const auto got = balancedUV(kelvin, 0), want = planckianUV(kelvin);
        EXPECT_NEAR(got[0], want[0], 5e-4) << kelvin;
        EXPECT_NEAR(got[1], want[1], 5e-4) << kelvin;
    }
    // Tint moves across the locus by tint/3000 in uv. A negative target tint (what a positive
    // user tint asks for) goes below the locus, toward magenta; a positive one toward green.
    const auto magenta = balancedUV(6500, -50), green = balancedUV(6500, 50);
    // The distance from the untinted white must be 50/3000 ≈ 0.0167. The hypot ignores direction,
    // so the comparisons after it settle which side of the locus each tint lands on.
    EXPECT_NEAR(std::hypot(magenta[0] - u0, magenta[1] - v0), 50.0 / 3000, 5e-4);
    EXPECT_LT(magenta[1], v0 - 0.005);
    EXPECT_GT(magenta[0], u0 + 0.005);
    EXPECT_GT(green[1], v0 + 0.005);
    const Pixel tinted = one(run("CITemperatureAndTint", {{kCIInputImageKey, solid(1, 1, {0.5f, 0.5f, 0.5f, 1})},
                                                        {"inputTargetNeutral", FilterVector{6500, -50}}}));
    // The same direction seen in plain RGB: a negative target tint leaves green below both other
    // channels of a grey.
    EXPECT_LT(tinted[1], std::min(tinted[0], tinted[2]));
}

// The Gaussian itself, at full size with its taps to ±5σ, past which no weight shows in 8 bits.
Image gaussianReference(const Image& image, double sigma)
{
    // The tap count on one side of the centre: σ 6 gives m = 30, so 61 taps across.
    const long m = long(std::ceil(5 * sigma));
    std::vector<double> g;
    double sum = 0;
    for (long k = 0; k <= m; ++k) {
        g.push_back(std::exp(-double(k * k) / (2 * sigma * sigma)));
        // Only the centre and one side are stored, but each off-centre weight is used twice, left
        // and right. Counting it twice makes the full kernel sum to 1; without that, flat areas
        // would change brightness.
        sum += (k ? 2 : 1) * g.back();
    }
    std::vector<float> weights;
    // The sum is gathered in double and each weight narrowed to float only after the division,
    // which keeps rounding out of the reference.
    for (const double w : g) weights.push_back(float(w / sum));
    return Image(imaging::makeSeparableBlur(image.node(), weights));
}

// Every road of the blur, full size below σ 8 and halved from there on as often as it takes, and
// the edge-safe one through the picture clamped to its extent, stays within an 8-bit code of the
// Gaussian everywhere: as working values and through the sRGB curve over black, where dark areas
// show the smallest error (a cut tail, an edge moved by half a pixel) as several codes. Over bars,
// fine lines and a lone dot, and by a 3-pixel white border around black; the total is kept.
TEST(FilterTest, BlursMatchTheGaussianWithinACodeEvenInDarkAreas)
{
    // Bars 24 pixels wide alternate between 0.2 and 0.8, and every sixteenth row adds 0.15. The
    // largest v is 0.95, so v, 0.5·v and 1 − v all stay within 0…1. The dot at (170, 40) is a lone
    // impulse that shows the kernel's own shape.
    const Image pattern = makeImage(240, 160, [](long x, long y) {
        if (x == 170 && y == 40) return Pixel{1, 1, 1, 1};
        const float v = ((x / 24) % 2 ? 0.8f : 0.2f) + ((y % 16) == 3 ? 0.15f : 0.0f);
        return Pixel{v, 0.5f * v, 1 - v, 1};
    });
    const auto bordered = [](long w, long h) {
        return makeImage(w, h, [w, h](long x, long y) {
            const float v = x < 3 || y < 3 || x >= w - 3 || y >= h - 3 ? 1.0f : 0.0f;
            return Pixel{v, v, v, 1};
        });
    };
    struct Case {
        const char* what;
        Image picture;
        double sigma;
        bool edgeSafe;
    };
    // The sigmas lie on both sides of the switch at 8, and 8 itself is included. The edgeSafe
    // pictures have odd sizes, so their far edges do not line up with a halving by two.
    const std::vector<Case> cases = {
        {"pattern, full size", pattern, 6, false},  {"pattern", pattern, 8, false},
        {"pattern", pattern, 12.5, false},          {"pattern", pattern, 30, false},
        {"border, full size", bordered(160, 120), 6, false},
        {"border", bordered(160, 120), 8, false},   {"border, edge-safe", bordered(161, 121), 8, true},
        {"border", bordered(120, 90), 54, false},   {"border, edge-safe", bordered(341, 331), 54, true},
    };
    const RenderContext linear;
    const Image black = Image::constantColor(Color{0, 0, 0, 1});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at σ " + std::to_string(c.sigma));
        // Clamping carries the border pixels on without end, so no transparency bleeds in at the
        // edges. The same input feeds both the filter and the reference, so any difference comes
        // from the blur alone.
        const Image input = c.edgeSafe ? c.picture.clampedToExtent() : c.picture;
        const Image blurred = run("CIGaussianBlur", {{kCIInputImageKey, input}, {kCIInputRadiusKey, c.sigma}});
        const Image exact = gaussianReference(input, c.sigma);
        // Edge-safe: a quarter of the picture, as the others mirror it.
        const CGRect whole = c.picture.extent();
        const double reach = std::ceil(4 * c.sigma);
        // A clamped picture has no finite blurred extent, so a region inside it is chosen: 161 ×
        // 121 gives 81 × 61. Otherwise the negative inset grows the picture by 4σ on each side:
        // 160 × 120 at σ 8 becomes 224 × 184 from (−32, −32).
        const CGRect region = c.edgeSafe ? CGRectMake(0, 0, std::ceil(whole.width() / 2), std::ceil(whole.height() / 2))
                                         : whole.insetBy(-reach, -reach);
        if (!c.edgeSafe) {
            // The filter's extent must be the picture grown by exactly ceil(4σ), even though the
            // reference runs its taps to 5σ.
            EXPECT_EQ(blurred.extent(), region);
        }
        // Without a colour space the context returns working values. Both images are cropped to
        // the same region, so the two buffers have equal length and index i means the same channel
        // in each.
        const auto a = linear.renderRGBA(blurred.cropped(region), region, std::nullopt);
        const auto b = linear.renderRGBA(exact.cropped(region), region, std::nullopt);
        const auto encoded = [&](const Image& image) {
            // Outside the picture the blur fades to transparent. Compositing over opaque black
            // first makes those pixels opaque, so the sRGB curve acts on the colour as it would be
            // seen.
            return linear.renderRGBA(image.cropped(region).composited(black).cropped(region), region, ColorSpace::sRGB());
        };
        const auto ea = encoded(blurred), eb = encoded(exact);
        double worst = 0, worstEncoded = 0, total = 0, totalExact = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, double(std::abs(a[i] - b[i])));
            worstEncoded = std::max(worstEncoded, double(std::abs(ea[i] - eb[i])));
            // Every fourth float is alpha. Its sum measures how much of the picture's coverage the
            // blur keeps.
            if (i % 4 == 3) total += a[i], totalExact += b[i];
        }
        EXPECT_LT(worst * 255, 1);
        EXPECT_LT(worstEncoded * 255, 1);
        // The total is compared only where the region holds the whole blurred picture. In an
        // edgeSafe case the region cuts through it, and light crosses that cut both ways.
        if (!c.edgeSafe) {
            EXPECT_NEAR(total / totalExact, 1, 0.0005);
        }
    }
}

// What a blur is said to reach is all it reads, also of a picture carried on past its edges
// (where no extent bounds it): white from one column or row on leaves black untouched just beyond
// the reach from it, at either place of a halving's pair, by the full-size road and the halved
// ones; within 4σ of it, it shows.
TEST(FilterTest, ABlurReadsNothingBeyondItsReach)
{
    for (const double sigma : {6.0, 12.5, 54.0}) {
        SCOPED_TRACE("σ " + std::to_string(sigma));
        const double reach = gaussianBlurReach(sigma);
        EXPECT_GE(reach, std::ceil(4 * sigma));
        // The margin of 8 keeps the probed pixels inside the picture: reach + 1 and reach + 2
        // before the edge are at 7 and 6, real black pixels and not clamped ones.
        const long edge = long(reach) + 8;
        const auto whiteFrom = [edge](long i) { return i >= edge ? Pixel{1, 1, 1, 1} : Pixel{0, 0, 0, 1}; };
        // The picture is one pixel longer than edge, so its last pixel is the only white one and
        // clamping repeats it for ever. The other axis is one pixel thick and clamps to itself,
        // leaving a pure step along x.
        const Image across = makeImage(edge + 1, 1, [&](long x, long) { return whiteFrom(x); }).clampedToExtent();
        const Image down = makeImage(1, edge + 1, [&](long, long y) { return whiteFrom(y); }).clampedToExtent();
        const auto blurred = [&](const Image& image, long x, long y) {
            return one(run("CIGaussianBlur", {{kCIInputImageKey, image}, {kCIInputRadiusKey, sigma}}), x, y)[0];
        };
        // Two neighbouring positions, one odd and one even, are the two places a pixel can have in
        // a pair that is halved. The result must be exactly 0, since even a tiny weight on a white
        // pixel would show that the stated reach is too small.
        for (const long beyond : {long(reach) + 1, long(reach) + 2}) {
            EXPECT_EQ(blurred(across, edge - beyond, 0), 0) << beyond << " across";
            EXPECT_EQ(blurred(down, 0, edge - beyond), 0) << beyond << " down";
        }
        // The counterpart: σ 6 probes 22 pixels before the edge. Without it, a blur that read
        // nothing at all would pass the checks above.
        const long within = long(std::floor(4 * sigma)) - 2;
        EXPECT_GT(blurred(across, edge - within, 0), 0);
        EXPECT_GT(blurred(down, 0, edge - within), 0);
    }
}

TEST(FilterTest, BlursSpreadKeepFlatAreasAndReplicateEdgesWhenAsked)
{
    // A single bright pixel: the blur keeps the total and grows the extent by 4σ.
    const Image dot = makeImage(1, 1, [](long, long) { return Pixel{1, 1, 1, 1}; });
    const Image blurred = run("CIGaussianBlur", {{kCIInputImageKey, dot}, {kCIInputRadiusKey, 4.0}});
    // Radius 4 acts as σ, so the single pixel grows by 16 on each side: 16 + 1 + 16 = 33.
    EXPECT_EQ(blurred.extent(), CGRectMake(-16, -16, 33, 33));
    const auto r = render(blurred, -16, -16, 33, 33);
    double sum = 0;
    // Starts at 3 to add up alpha only. One opaque pixel has coverage 1, and the blur must spread
    // it without gain or loss.
    for (std::size_t i = 3; i < r.rgba.size(); i += 4) sum += r.rgba[i];
    EXPECT_NEAR(sum, 1.0, 1e-4);
    // The peak of a two-dimensional Gaussian, 1/(2πσ²) with σ² = 16, about 0.00995.
    EXPECT_NEAR(r.at(0, 0)[0], 1.0 / (2 * M_PI * 16) , 2e-4);
    EXPECT_GT(r.at(4, 0)[0], r.at(8, 0)[0]);

    const Image flat = solid(40, 30, {0.3f, 0.3f, 0.3f, 1});
    // Unclamped: edges fade. Edge-replicated unsharp mask: flat stays flat, border included.
    EXPECT_LT(one(run("CIGaussianBlur", {{kCIInputImageKey, flat}, {kCIInputRadiusKey, 5.0}}), 0, 0)[3], 0.5f);
    const Image sharpened = run("CIUnsharpMask", {{kCIInputImageKey, flat}, {kCIInputRadiusKey, 50.0}, {kCIInputIntensityKey, 2.0}});
    const Image luminance = run("CISharpenLuminance", {{kCIInputImageKey, flat}, {kCIInputSharpnessKey, 3.0}});
    const Image box = run("CIBoxBlur", {{kCIInputImageKey, flat.clampedToExtent()}, {kCIInputRadiusKey, 3.0}});
    // Both outer corners and the middle are probed. With radius 50 the unsharp kernel is wider
    // than the 40 × 30 picture, so the corners would darken or overshoot if transparency entered
    // the blur.
    for (const Image& img : {sharpened, luminance, box})
        for (auto [x, y] : {std::pair{0L, 0L}, {39L, 29L}, {20L, 15L}}) expectNear(one(img, x, y), {0.3f, 0.3f, 0.3f, 1});
    EXPECT_EQ(sharpened.extent(), flat.extent());

    // An edge: unsharp mask overshoots on both sides of it.
    const Image edge = makeImage(20, 1, [](long i, long) { return i < 10 ? Pixel{0.2f, 0.2f, 0.2f, 1} : Pixel{0.8f, 0.8f, 0.8f, 1}; });
    const auto e = render(run("CIUnsharpMask", {{kCIInputImageKey, edge}, {kCIInputRadiusKey, 2.0}, {kCIInputIntensityKey, 1.0}}), 0, 0, 20, 1);
    EXPECT_LT(e.at(9, 0)[0], 0.2f);
    EXPECT_GT(e.at(10, 0)[0], 0.8f);
    // By the numbers: the replicated-edge blur B of a sampled Gaussian (σ = radius, taps to ±4σ)
    // gives P + k(P − B) for the unsharp mask and P + s(L(P) − L(B)) on every channel for the
    // luminance sharpening.
    auto blurredAt = [](long i, double sigma) {
        double sum = 0, weights = 0;
        for (long k = -long(std::ceil(4 * sigma)); k <= long(std::ceil(4 * sigma)); ++k) {
            const double w = std::exp(-double(k * k) / (2 * sigma * sigma));
            sum += w * (std::clamp(i + k, 0L, 19L) < 10 ? 0.2 : 0.8);
            weights += w;
        }
        return sum / weights;
    };
    const auto l = render(run("CISharpenLuminance", {{kCIInputImageKey, edge}, {kCIInputRadiusKey, 1.5}, {kCIInputSharpnessKey, 0.7}}), 0, 0, 20, 1);
    // The ends test the replicated border, 8 to 10 the edge itself, and 12 the tail of the
    // overshoot.
    for (long i : {0L, 8L, 9L, 10L, 12L, 19L}) {
        const double p = i < 10 ? 0.2 : 0.8;
        EXPECT_NEAR(e.at(i, 0)[0], p + 1.0 * (p - blurredAt(i, 2.0)), 1e-5) << i;
        // On grey pixels luminance equals each channel, so P + s(L(P) − L(B)) comes down to the
        // same form as the unsharp mask and reading green alone is enough.
        EXPECT_NEAR(l.at(i, 0)[1], p + 0.7 * (p - blurredAt(i, 1.5)), 1e-5) << i;
    }
}

TEST(FilterTest, GeneratorsAreInfiniteAndFollowTheirFormulas)
{
    const Color black{0, 0, 0, 1, std::nullopt}, white{1, 1, 1, 1, std::nullopt}, clear{0, 0, 0, 0, std::nullopt};
    const Image radial = run("CIRadialGradient", {{kCIInputCenterKey, FilterVector{0, 0}}, {"inputRadius0", 10.0},
                                                  {"inputRadius1", 30.0}, {"inputColor0", white}, {"inputColor1", clear}});
    EXPECT_TRUE(radial.isInfinite());
    // Pixel centres along x at 4.5, 19.5, 39.5.
    EXPECT_NEAR(one(radial, 4, 0)[3], 1.0f, 1e-4);
    // The centre of pixel (19, 0) is (19.5, 0.5), about 19.506 from the origin, so alpha is 1 −
    // 9.506/20 ≈ 0.525. Leaving out the half pixel in y would use a slightly different distance.
    EXPECT_NEAR(one(radial, 19, 0)[3], 1.0f - float((std::hypot(19.5, 0.5) - 10) / 20), 1e-4);
    EXPECT_NEAR(one(radial, 39, 0)[3], 0.0f, 1e-4);
    // Equal radii leave no ramp to divide by and must give a hard step. Pixel 4 has its centre 4
    // away and is white; pixel 5 is exactly 5 away and already black, so the radius itself belongs
    // to the outer colour.
    const Image step = run("CIRadialGradient", {{kCIInputCenterKey, FilterVector{0.5, 0.5}}, {"inputRadius0", 5.0},
                                                {"inputRadius1", 5.0}, {"inputColor0", white}, {"inputColor1", black}});
    EXPECT_EQ(one(step, 4, 0)[0], 1.0f);
    EXPECT_EQ(one(step, 5, 0)[0], 0.0f);

    const FilterVector p0{0, 0}, p1{100, 0};
    const Image smooth = run("CISmoothLinearGradient", {{"inputPoint0", p0}, {"inputPoint1", p1}, {"inputColor0", clear}, {"inputColor1", white}});
    const Image linear = run("CILinearGradient", {{"inputPoint0", p0}, {"inputPoint1", p1}, {"inputColor0", clear}, {"inputColor1", white}});
    // The row starts at −10 and runs to 109, so it also covers pixels before point 0 and past
    // point 1, where the end colours must hold.
    const auto s = render(smooth, -10, 0, 120, 1), l = render(linear, -10, 0, 120, 1);
    const float t = 0.255f; // pixel 25, centre 25.5
    // The smooth gradient eases the same position with t²(3 − 2t): 0.255 gives about 0.162, while
    // the linear one gives 0.255 itself.
    EXPECT_NEAR(s.at(25, 0)[3], t * t * (3 - 2 * t), 1e-4);
    EXPECT_NEAR(l.at(25, 0)[3], t, 1e-4);
    EXPECT_EQ(s.at(-5, 0)[3], 0.0f);
    EXPECT_EQ(s.at(105, 0)[3], 1.0f);

    // Noise: in 0…1, fixed per pixel, different across pixels and channels.
    const Image noise = run("CIRandomGenerator", {});
    const auto a = render(noise, 0, 0, 64, 64), b = render(noise, 0, 0, 64, 64);
    EXPECT_EQ(a.rgba, b.rgba);
    double mean = 0;
    for (float v : a.rgba) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
        mean += v;
    }
    // The mean of 64·64·4 = 16384 uniform values strays by only about 0.002, so the 0.02 margin
    // leaves ample room for chance yet catches a skewed generator.
    EXPECT_NEAR(mean / double(a.rgba.size()), 0.5, 0.02);
    EXPECT_NE(a.at(0, 0)[0], a.at(0, 0)[1]);
    EXPECT_NE(a.at(0, 0)[0], a.at(1, 0)[0]);

    // The colour is given unpremultiplied and comes out multiplied by its alpha: 0.25·0.5 = 0.125.
    // The pixel has a negative y to show that the generator has no bounds.
    expectNear(one(run("CIConstantColorGenerator", {{kCIInputColorKey, Color{0.25, 0.5, 1, 0.5, std::nullopt}}}), 7, -3),
               {0.125f, 0.25f, 0.5f, 0.5f});
}

TEST(FilterTest, VignetteDissolveAndPixellate)
{
    const Image flat = solid(101, 101, {1, 1, 1, 1});
    const Image v = run("CIVignetteEffect", {{kCIInputImageKey, flat}, {kCIInputCenterKey, FilterVector{50.5, 50.5}},
                                             {kCIInputRadiusKey, 50.0}, {kCIInputIntensityKey, 1.0}, {"inputFalloff", 0.5}});
    EXPECT_NEAR(one(v, 50, 50)[0], 1.0f, 1e-6);
    // The darkening eases in from radius·(1 − falloff) = 25 to the full radius 50: t = 0.4 gives 1
    // − 0.352 = 0.648.
    EXPECT_NEAR(one(v, 50, 85)[0], 1.0f - 0.4f * 0.4f * (3 - 2 * 0.4f), 1e-4); // d = 35 → t = (35 − 25)/25
    // The corner is about 70.7 from the centre, past the radius, so it goes dark; alpha must stay
    // 1, as only the colour is dimmed.
    EXPECT_LT(one(v, 0, 0)[0], 0.01f);
    EXPECT_EQ(one(v, 0, 0)[3], 1.0f);

    const Image a = solid(2, 2, {1, 0, 0, 1}), b = solid(4, 4, {0, 0, 1, 1});
    const Image d = run("CIDissolveTransition", {{kCIInputImageKey, a}, {kCIInputTargetImageKey, b}, {kCIInputTimeKey, 0.25}});
    EXPECT_EQ(d.extent(), CGRectMake(0, 0, 4, 4));
    expectNear(one(d, 1, 1), {0.75f, 0, 0.25f, 1});
    // Pixel (3, 3) lies outside the 2 × 2 first image, which counts as transparent there. Only a
    // quarter of the second image remains, in alpha too.
    expectNear(one(d, 3, 3), {0, 0, 0.25f, 0.25f});
    // A time beyond 1 is held at 1 and shows just the target; going on past it would give red a
    // negative weight.
    expectNear(one(run("CIDissolveTransition", {{kCIInputImageKey, a}, {kCIInputTargetImageKey, b}, {kCIInputTimeKey, 7.0}}), 1, 1),
               {0, 0, 1, 1});

    // Red holds the column number, so an output value tells which column was sampled.
    const Image ramp = makeImage(12, 4, [](long i, long) { return Pixel{float(i), 0, 0, 1}; });
    const auto p = render(run("CIPixellate", {{kCIInputImageKey, ramp}, {kCIInputCenterKey, FilterVector{6, 0}}, {kCIInputScaleKey, 4.0}}),
                          0, 0, 12, 1);
    // Cells [2,6) and [6,10) sample their centres 4 and 8 (and row 2).
    EXPECT_EQ(p.at(2, 0)[0], 4.0f);
    EXPECT_EQ(p.at(5, 0)[0], 4.0f);
    EXPECT_EQ(p.at(6, 0)[0], 8.0f);
    EXPECT_EQ(p.at(9, 0)[0], 8.0f);
}

TEST(FilterTest, ColourCubes)
{
    // A 2-point cube that inverts, red fastest.
    std::vector<float> invert;
    // Blue is the outer loop and red the inner, so red changes fastest in the table. Two points
    // per axis make 2³ entries of 4 floats, 32 in all.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) invert.insert(invert.end(), {1.0f - r, 1.0f - g, 1.0f - b, 1});
    const auto data = std::make_shared<const std::vector<float>>(invert);
    const Image px = solid(1, 1, {0.1f, 0.15f, 0.3f, 0.5f}); // colour (0.2, 0.3, 0.6)
    // The lookup uses unpremultiplied colour: (0.2, 0.3, 0.6) inverts to (0.8, 0.7, 0.4), and
    // multiplying by alpha 0.5 gives the stored result.
    expectNear(one(run("CIColorCube", {{kCIInputImageKey, px}, {"inputCubeDimension", 2.0}, {"inputCubeData", data}})),
               {0.4f, 0.35f, 0.2f, 0.5f});
    // Out-of-range colours clamp before the lookup.
    expectNear(one(run("CIColorCube", {{kCIInputImageKey, solid(1, 1, {-1, 2, 0.5f, 1})}, {"inputCubeDimension", 2.0}, {"inputCubeData", data}})),
               {1, 0, 0.5f, 1});
    // In a named space: working linear values are encoded, looked up, decoded.
    const Image lin = solid(1, 1, {0.2f, 0.2f, 0.2f, 1});
    const Pixel viaSpace = one(run("CIColorCubeWithColorSpace", {{kCIInputImageKey, lin}, {"inputCubeDimension", 2.0}, {"inputCubeData", data},
                                                                 {"inputColorSpace", std::optional<ColorSpace>(ColorSpace::rec709())}}));
    const double code = 1 - transfer::bt709Encode(0.2);
    EXPECT_NEAR(viaSpace[0], transfer::bt709Decode(code), 1e-4);

    // Each pair breaks a rule: 31 floats are one short of 32; dimension 1 is refused although 1³·4
    // = 4 floats fit it; 129 does not match its 4 floats; and 2.5 is not rounded down, though 32
    // floats would fit 2.
    for (auto [n, size] : {std::pair{2.0, std::size_t(31)}, {1.0, std::size_t(4)}, {129.0, std::size_t(4)}, {2.5, std::size_t(32)}}) {
        auto f = Filter::make("CIColorCube");
        f->setValue(kCIInputImageKey, px);
        f->setValue("inputCubeDimension", n);
        f->setValue("inputCubeData", std::make_shared<const std::vector<float>>(size, 0.0f));
        EXPECT_FALSE(f->outputImage()) << n;
    }
}

TEST(FilterTest, BlendModes)
{
    const Image clip = solid(2, 2, {0.2f, 0.6f, 0.9f, 1});
    const Image black = solid(2, 2, {0, 0, 0, 1});
    const Image grey = solid(2, 2, {0.25f, 0.5f, 0.75f, 1});
    // The source s is the input image and d the backdrop. The order matters for modes that are not
    // symmetric, such as overlay and soft light.
    auto blend = [&](const char* name, const Image& s, const Image& d) {
        return one(run(name, {{kCIInputImageKey, s}, {kCIInputBackgroundImageKey, d}}));
    };
    expectNear(blend("CIScreenBlendMode", clip, black), {0.2f, 0.6f, 0.9f, 1});
    expectNear(blend("CIMultiplyBlendMode", clip, black), {0, 0, 0, 1});
    // The channels of clip and grey again, for the formulas below; they must change together with
    // those two images.
    const float s[] = {0.2f, 0.6f, 0.9f}, d[] = {0.25f, 0.5f, 0.75f};
    struct Mode {
        const char* name;
        // Takes the backdrop first, then the source. A plain function pointer is enough, as the
        // lambdas capture nothing.
        float (*b)(float d, float s);
    };
    const Mode modes[] = {
        {"CIMultiplyBlendMode", [](float d, float s) { return s * d; }},
        {"CIScreenBlendMode", [](float d, float s) { return s + d - s * d; }},
        {"CIOverlayBlendMode", [](float d, float s) { return d <= 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d); }},
        {"CIDarkenBlendMode", [](float d, float s) { return std::min(s, d); }},
        {"CILightenBlendMode", [](float d, float s) { return std::max(s, d); }},
        {"CISoftLightBlendMode", [](float d, float s) {
             const float dd = d <= 0.25f ? ((16 * d - 12) * d + 4) * d : std::sqrt(d);
             return s <= 0.5f ? d - (1 - 2 * s) * d * (1 - d) : d + (2 * s - 1) * (dd - d);
         }},
        {"CIAdditionCompositing", [](float d, float s) { return s + d; }},
        {"CISourceOverCompositing", [](float, float s) { return s; }},
    };
    // Both images are opaque, so the blended pixel is the mode's formula itself, with no share of
    // the unblended source or backdrop.
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        const Pixel p = blend(m.name, clip, grey);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[std::size_t(c)], m.b(d[c], s[c]), 1e-5);
    }
    // Translucent source over translucent backdrop: the general separable form.
    const Pixel p = blend("CIMultiplyBlendMode", solid(1, 1, {0.25f, 0, 0, 0.5f}), solid(1, 1, {0.5f, 0, 0, 0.5f}));
    // Premultiplied, the colours are 0.5 and 1. The terms are source·(1 − αd) = 0.125, backdrop·(1
    // − αs) = 0.25 and αs·αd·(0.5·1) = 0.125, which add up to 0.5; alpha is 0.5 + 0.5 − 0.25 =
    // 0.75.
    EXPECT_NEAR(p[0], 0.25f * 0.5f + 0.5f * 0.5f + 0.25f * 0.5f * 1.0f, 1e-5);
    EXPECT_NEAR(p[3], 0.75f, 1e-6);
    // Outside the source the backdrop shows; the extent is the union.
    const Image wide = run("CIScreenBlendMode", {{kCIInputImageKey, clip}, {kCIInputBackgroundImageKey, solid(4, 4, {0.5f, 0.5f, 0.5f, 1})}});
    EXPECT_EQ(wide.extent(), CGRectMake(0, 0, 4, 4));
    expectNear(one(wide, 3, 3), {0.5f, 0.5f, 0.5f, 1});
}

TEST(FilterTest, BlendWithAlphaMask)
{
    const Image fg = solid(4, 1, {1, 0, 0, 1}), bg = solid(4, 1, {0, 0, 1, 1});
    // The mask's colour is black throughout, so only its alpha can steer the result: 1 shows the
    // foreground and 0.25 gives a quarter of it.
    const Image mask = makeImage(2, 1, [](long i, long) { return Pixel{0, 0, 0, i == 0 ? 1.0f : 0.25f}; });
    const auto r = render(run("CIBlendWithAlphaMask", {{kCIInputImageKey, fg}, {kCIInputBackgroundImageKey, bg}, {kCIInputMaskImageKey, mask}}), 0, 0, 4, 1);
    expectNear(r.at(0, 0), {1, 0, 0, 1});
    expectNear(r.at(1, 0), {0.25f, 0, 0.75f, 1});
    expectNear(r.at(3, 0), {0, 0, 1, 1}); // outside the mask: background
}

TEST(FilterTest, MissingFiltersAndBadParametersGiveNothing)
{
    EXPECT_FALSE(Filter::make("CINoSuchFilter"));
    {
        ScopedUnavailable gone(ScopedUnavailable::Kind::filter, "CIVibrance");
        EXPECT_FALSE(Filter::make("CIVibrance"));
    }
    EXPECT_TRUE(Filter::make("CIVibrance"));
    auto f = Filter::make("CIExposureAdjust");
    EXPECT_FALSE(f->outputImage()); // no input image
    f->setValue(kCIInputImageKey, solid(1, 1, {1, 1, 1, 1}));
    // A vector where a number is expected is accepted by setValue and refused at output.
    f->setValue(kCIInputEVKey, FilterVector{1});
    EXPECT_FALSE(f->outputImage()); // wrong type
    f->setValue(kCIInputEVKey, std::nan(""));
    EXPECT_FALSE(f->outputImage());
    // The same filter object works again once the value is valid, so an earlier failure leaves no
    // lasting state.
    f->setValue(kCIInputEVKey, 0.5);
    EXPECT_TRUE(f->outputImage());
    EXPECT_GE(Filter::filterNames().size(), 30u);
}

TEST(ColorKernelTest, RunsPerPixelOverImagesAndCanBeAbsent)
{
    // The number after the name is how many input images the kernel takes. When the function runs,
    // row.out already holds the first image's pixels, which is why it can invert them in place.
    const ColorKernel invert("invertTest", 1, [](const KernelRow& row) {
        for (long i = 0; i < row.count; ++i) {
            float* p = row.out + i * 4;
            // Subtracting from alpha instead of from 1 inverts premultiplied colour properly and
            // leaves transparent pixels at 0.
            p[0] = p[3] - p[0], p[1] = p[3] - p[1], p[2] = p[3] - p[2];
        }
    });
    const Image img = solid(3, 3, {0.25f, 0.5f, 1, 1});
    auto out = invert.apply(img.extent(), {img}, {});
    ASSERT_TRUE(out);
    expectNear(one(*out, 1, 1), {0.75f, 0.5f, 0, 1});
    // Beyond the input the kernel sees transparent pixels; the result is cropped to the extent.
    auto wider = invert.apply(CGRectMake(0, 0, 5, 3), {img}, {});
    expectNear(one(*wider, 4, 1), {0, 0, 0, 0});
    EXPECT_EQ(wider->extent(), CGRectMake(0, 0, 5, 3));

    // Two images and arguments, with positions.
    const ColorKernel mixAt("mixTest", 2, [](const KernelRow& row) {
        for (long i = 0; i < row.count; ++i)
            for (int c = 0; c < 4; ++c)
                row.out[i * 4 + c] = row.inputs[0][i * 4 + c] * row.arguments[0] + row.inputs[1][i * 4 + c] * float(row.x + i);
    });
    auto mixed = mixAt.apply(CGRectMake(0, 0, 3, 1), {solid(3, 1, {1, 1, 1, 1}), solid(3, 1, {1, 0, 0, 0})}, {2.0f});
    expectNear(one(*mixed, 2, 0), {2 + 2.5f, 2, 2, 2});
    // One image and no arguments for a kernel that takes two images: apply returns nothing.
    EXPECT_FALSE(mixAt.apply(CGRectMake(0, 0, 3, 1), {img}, {}));

    // A kernel can be found by name only after it is registered; applying the object directly, as
    // above, does not need this.
    ColorKernel::registerKernel(invert);
    EXPECT_TRUE(ColorKernel::named("invertTest"));
    {
        ScopedUnavailable failed(ScopedUnavailable::Kind::kernel, "invertTest");
        EXPECT_FALSE(ColorKernel::named("invertTest"));
    }
    EXPECT_TRUE(ColorKernel::named("invertTest"));
    EXPECT_FALSE(ColorKernel::named("neverRegistered"));
}

} // namespace
