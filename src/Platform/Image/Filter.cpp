/*
 * Turns a filter's name and a map of parameter values into an Image. `Filter::make` finds the name
 * in a table built once, `setValue` collects parameters, and `outputImage` hands them to the
 * name's builder, which gives nothing when a value it reads is missing without a default or has
 * the wrong type. Builders check and convert up front and often return a node holding a lambda;
 * that lambda runs at render time on runs of premultiplied RGBA floats, in the working space of
 * the RenderState passed to it. Several colour filters have a vector and a scalar form of one
 * formula, chosen per run, so a change to one belongs in the other.
 */
#include "Platform/Image/Filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "Platform/Image/ImageNode.h"
#include "Platform/Image/PixelFormulas.h"
#include "Platform/Image/ScopedUnavailable.h"
#include "Platform/Image/VectorRows.h"

namespace platform {

using namespace imaging;

namespace {

using Values = std::map<std::string, FilterValue>;

// Typed reads of the parameters: a missing key takes the default, a value of the wrong type
// makes the filter give nothing (std::nullopt).
template <typename T>
std::optional<T> read(const Values& v, const std::string& key, std::optional<T> fallback)
{
    auto it = v.find(key);
    if (it == v.end()) return fallback;
    // The stored alternative has to be exactly T, as get_if converts nothing. A caller that passes
    // nullopt as the fallback makes the key required, and then a missing key and a wrong type look
    // the same to it.
    if (auto* p = std::get_if<T>(&it->second)) return *p;
    return std::nullopt;
}

// Like `read<double>`, but a stored NaN or infinity also counts as a bad parameter, so it never
// reaches a builder's rounding or clamping. The fallback itself is returned unchecked.
std::optional<double> number(const Values& v, const std::string& key, double fallback)
{
    auto it = v.find(key);
    if (it == v.end()) return fallback;
    if (auto* p = std::get_if<double>(&it->second)) return std::isfinite(*p) ? std::optional(*p) : std::nullopt;
    return std::nullopt;
}

// `size` is the least length accepted, so callers may index 0…size−1 without a test of their own.
// Longer vectors pass, but their extra elements must be finite too.
std::optional<FilterVector> vec(const Values& v, const std::string& key, FilterVector fallback, std::size_t size)
{
    auto r = read<FilterVector>(v, key, fallback);
    if (!r || r->size() < size) return std::nullopt;
    for (double x : *r)
        if (!std::isfinite(x)) return std::nullopt;
    return r;
}

// An image has no default here, so an absent one stops the filter. Backgrounds that may be left
// out are read with `read<Image>` and an `Image()` fallback instead.
std::optional<Image> image(const Values& v, const std::string& key)
{
    return read<Image>(v, key, std::nullopt);
}

// BT.709 weights, applied whatever primaries the working space has. They add up to 1, so a grey
// pixel's luma is its own value and the saturation formulas leave greys where they are.
constexpr float kLr = 0.2126f, kLg = 0.7152f, kLb = 0.0722f;

inline float luma(const float* c) { return kLr * c[0] + kLg * c[1] + kLb * c[2]; }
// Smoothstep: 0 and 1 are reached with zero slope, so ramps built on it have no visible corner. At
// t = 0.25 it gives 0.0625 · 2.5 = 0.15625.
inline float sstep(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Runs fn on the unpremultiplied colour of each pixel and premultiplies the result.
template <typename F>
void onColor(float* px, long n, F fn)
{
    // Video rows are opaque: then the colour is the pixel, and the loop has no branches.
    bool opaque = true;
    for (long i = 0; i < n; ++i) opaque &= px[i * 4 + 3] == 1.0f;
    if (opaque) {
        for (long i = 0; i < n; ++i) fn(px + i * 4);
        return;
    }
    for (long i = 0; i < n; ++i, px += 4) {
        const float a = px[3];
        if (a == 1.0f) {
            fn(px);
            continue;
        }
        // A pixel without coverage keeps its stored values, and the division below never sees a
        // zero alpha.
        if (a <= 0) {
            float c[3] = {0, 0, 0};
            fn(c);
            continue;
        }
        // Divide, change, multiply back: with alpha 0.5 a stored 0.2 reaches fn as 0.4, and a
        // result of 0.6 is stored as 0.3. Without this, formulas with a fixed pivot or offset
        // would depend on the pixel's coverage.
        const float inv = 1.0f / a;
        float c[3] = {px[0] * inv, px[1] * inv, px[2] * inv};
        fn(c);
        px[0] = c[0] * a, px[1] = c[1] * a, px[2] = c[2] * a;
    }
}

#if defined(TAMRIN_VECTOR_ROWS)
// std::max(x, lo) and std::min(x, hi) as the standard library has them, NaN x kept.
TAMRIN_VECTOR_TARGET inline __m256 atLeast(__m256 x, __m256 lo) { return _mm256_max_ps(lo, x); }
// The operand order carries the NaN rule: these instructions return their second operand when
// either one is NaN, so x has to come second. Swapping the two would turn a NaN into the limit.
TAMRIN_VECTOR_TARGET inline __m256 atMost(__m256 x, __m256 hi) { return _mm256_min_ps(hi, x); }

// The same products, added in the same order, as the scalar `luma`, for eight pixels held as
// separate colour planes.
TAMRIN_VECTOR_TARGET inline __m256 luma8(const vectorRows::Pixels8& c)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kLr), c.r), _mm256_mul_ps(_mm256_set1_ps(kLg), c.g)),
                         _mm256_mul_ps(_mm256_set1_ps(kLb), c.b));
}

// CIExposureAdjust and CITemperatureAndTint (a 3×3 on premultiplied RGB) over a run.
TAMRIN_VECTOR_TARGET void exposureRow(float* px, long n, float gain)
{
    // The fourth factor of each pixel is 1, so alpha passes through. The gain can act on
    // premultiplied colour directly, as (c·a)·gain equals (c·gain)·a.
    const __m256 k = _mm256_setr_ps(gain, gain, gain, 1, gain, gain, gain, 1);
    long i = 0;
    for (; i + 2 <= n; i += 2) _mm256_storeu_ps(px + i * 4, _mm256_mul_ps(_mm256_loadu_ps(px + i * 4), k));
    // An odd count leaves one pixel, scaled with the lower half of the factors. A 256-bit load
    // here would read and write four floats past the end of the run.
    if (i < n) _mm_storeu_ps(px + i * 4, _mm_mul_ps(_mm_loadu_ps(px + i * 4), _mm256_castps256_ps128(k)));
}

TAMRIN_VECTOR_TARGET void matrixRow(float* px, long n, const Matrix3& m)
{
    __m256 k[9];
    for (int i = 0; i < 9; ++i) k[i] = _mm256_set1_ps(m[std::size_t(i)]);
    vectorRows::forEachGroup8(px, n, [&](float* p) TAMRIN_VECTOR_TARGET {
        vectorRows::Pixels8 c = vectorRows::load8(p);
        // The old channels are kept aside because c.r and c.g are overwritten before the later
        // rows of the matrix have read them.
        const __m256 r = c.r, g = c.g, b = c.b;
        c.r = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k[0], r), _mm256_mul_ps(k[1], g)), _mm256_mul_ps(k[2], b));
        c.g = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k[3], r), _mm256_mul_ps(k[4], g)), _mm256_mul_ps(k[5], b));
        c.b = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k[6], r), _mm256_mul_ps(k[7], g)), _mm256_mul_ps(k[8], b));
        vectorRows::store8(p, c);
    });
}

// CIColorControls and CIVibrance over a run, eight pixels at a time.
TAMRIN_VECTOR_TARGET void colorControlsRow(float* px, long n, float saturation, float contrast, float brightness)
{
    const __m256 s = _mm256_set1_ps(saturation), c = _mm256_set1_ps(contrast), half = _mm256_set1_ps(0.5f);
    const __m256 lift = _mm256_set1_ps(brightness);
    vectorRows::forEachStraight8<vectorRows::Straight::reciprocal>(px, n, [&](vectorRows::Pixels8& p) TAMRIN_VECTOR_TARGET {
        // Taken before the loop, which overwrites the planes one at a time while the later
        // channels still need the grey of the unchanged pixel.
        const __m256 grey = luma8(p);
        __m256* channels[3] = {&p.r, &p.g, &p.b};
        for (__m256* v : channels) {
            // Saturation acts first, about the pixel's own grey, then contrast about 0.5, then
            // brightness as an offset. With grey 0.4, a channel of 0.6, saturation 1.5, contrast 2
            // and brightness 0.1 the steps are 0.7, 0.9 and 1.0. Nothing is clamped, so extended
            // values survive.
            const __m256 saturated = _mm256_add_ps(grey, _mm256_mul_ps(_mm256_sub_ps(*v, grey), s));
            *v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(saturated, half), c), half), lift);
        }
    });
}

TAMRIN_VECTOR_TARGET void vibranceRow(float* px, long n, float amount)
{
    const __m256 a = _mm256_set1_ps(amount), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    vectorRows::forEachStraight8<vectorRows::Straight::reciprocal>(px, n, [&](vectorRows::Pixels8& p) TAMRIN_VECTOR_TARGET {
        const __m256 y = luma8(p);
        const __m256 hi = atLeast(atLeast(p.r, p.g), p.b), lo = atMost(atMost(p.r, p.g), p.b);
        // The spread between the largest and smallest channel stands for how colourful the pixel
        // is. The gain 1 + amount·(1 − k) shrinks as it grows: at amount 0.5 a grey has 1.5, a
        // spread of 0.8 only 1.1. Without the upper clamp, a spread above 1 in extended values
        // would reverse the effect.
        const __m256 k = atMost(atLeast(_mm256_sub_ps(hi, lo), zero), one);
        const __m256 g = _mm256_add_ps(one, _mm256_mul_ps(a, _mm256_sub_ps(one, k)));
        p.r = _mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(p.r, y), g));
        p.g = _mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(p.g, y), g));
        p.b = _mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(p.b, y), g));
    });
}
#endif

// `keepsAlpha`: the stage changes colour only.
Image colorStage(const Image& input, PixelStage stage, bool keepsAlpha = false)
{
    return Image(makeColorStage(input.node(), std::move(stage), keepsAlpha));
}

// Gives a colour as a premultiplied pixel of the working space. A colour without a space of its
// own is taken to be in the working space already. The gradients call it once per run, ahead of
// their pixel loop, since the working space is known only at render time.
std::array<float, 4> workingColor(const Color& color, const ColorSpace& space)
{
    // Alpha is multiplied in first because `ColorConversion::apply` expects premultiplied pixels.
    std::array<float, 4> px{float(color.red * color.alpha), float(color.green * color.alpha),
                            float(color.blue * color.alpha), float(color.alpha)};
    if (color.space) ColorConversion(*color.space, space).apply(px.data(), 1);
    return px;
}

const Color kWhite{1, 1, 1, 1};
const Color kBlack{0, 0, 0, 1};

// ---- blurs

// Taps to ±4σ: at ±3σ the tail a cut leaves is a visible step in dark areas once encoded (a
// code and more through the sRGB curve), at ±4σ it is under a fifth of one.
constexpr double kGaussianReach = 4;

// Whole pixels on each side of the centre, rounded up: σ 2.5 gives 10. `gaussianWeights` sizes its
// kernel with it and the crop in `gaussian` uses it too, so the two agree on how far a blur
// spreads.
long gaussianReach(double sigma) { return static_cast<long>(std::ceil(kGaussianReach * sigma)); }

// Returns half of a symmetric kernel: element k is the weight of the pixels k steps to either
// side, which is why the sum counts all but the centre twice. Dividing by that sum keeps flat
// areas at their level. For σ 0.5 there are 3 entries, the sum is about 1.271 and the centre
// weight about 0.787. σ must be above 0; `gaussian` returns earlier for tiny radii.
std::vector<float> gaussianWeights(double sigma)
{
    const long m = gaussianReach(sigma);
    std::vector<float> w(static_cast<std::size_t>(m + 1));
    double sum = 0;
    for (long k = 0; k <= m; ++k) {
        const double v = std::exp(-double(k * k) / (2 * sigma * sigma));
        w[static_cast<std::size_t>(k)] = static_cast<float>(v);
        sum += k == 0 ? v : 2 * v;
    }
    for (auto& v : w) v = static_cast<float>(v / sum);
    return w;
}

// Larger radii make the Gaussian and box blurs give no image, which bounds the number of weights
// and of halvings.
constexpr double kMaxBlurRadius = 2000;

// From this σ on a blur is worked out on the picture at half its size, with half the σ: a quarter
// of the pixels and half the taps, once again for every doubling. The halving ([1 3 3 1]/8, which
// leaves every pixel's weight where the pixel was) and the bilinear step back up each spread the
// picture by a variance of ¾ pixel squared, whatever a pixel's place in its pair; that comes off
// the σ, so the blur spreads as far and no edge moves. From σ 8 on the result is within an 8-bit
// code of the Gaussian everywhere, also in dark areas through the sRGB curve.
constexpr double kHalvedBlurFrom = 8;
// In full-size pixels squared: ¾ from the halving plus ¾ from the step back up.
constexpr double kHalvingVariance = 1.5;

// Variances add, so the 1.5 comes off σ² first and the rest is halved along with the picture: 8
// becomes √62.5 / 2 ≈ 3.95. The radius must be at least √1.5 for the root to exist; callers come
// here only from `kHalvedBlurFrom` upwards.
double halvedRadius(double radius) { return std::sqrt(radius * radius - kHalvingVariance) / 2; }

// Calls itself on a half-size picture until the σ falls below `kHalvedBlurFrom`, where a direct
// separable blur takes over: 20 goes to about 9.98 and then 4.95, so two halvings. A radius that
// is tiny or negative, or an empty image, returns the input untouched; one above the limit gives
// nothing. `gaussianBlurWorkingScale` and `gaussianBlurReach` repeat these thresholds and must
// change with them.
std::optional<Image> gaussian(const Image& input, double radius)
{
    if (radius <= 0.01 || input.isEmpty()) return input;
    if (radius > kMaxBlurRadius) return std::nullopt;
    if (radius < kHalvedBlurFrom) return Image(makeSeparableBlur(input.node(), gaussianWeights(radius)));
    const Image half(makeHalving(input.node()));
    const auto blurred = gaussian(half, halvedRadius(radius));
    if (!blurred) return std::nullopt;
    const Image whole = blurred->transformed(CGAffineTransform::makeScale(2, 2));
    // Without edges there is no border to spread past and nothing to crop. This is the way a
    // clamped input takes, since `edgeReplicatedGaussian` does its own crop.
    if (input.isInfinite()) return whole;
    // The result is held to the input grown by the full σ's reach on each side, the spread that
    // direct taps would have: σ 10 adds 40 pixels. The negative inset is what makes the rectangle
    // larger.
    const double reach = double(gaussianReach(radius));
    return whole.cropped(input.extent().insetBy(-reach, -reach));
}

// The input's own edge pixels continue outward before blurring, so borders do not darken.
std::optional<Image> edgeReplicatedGaussian(const Image& input, double radius)
{
    auto blurred = gaussian(input.clampedToExtent(), radius);
    if (!blurred) return std::nullopt;
    // Clamping made the picture reach beyond its borders, so it is cut back to the input's own
    // extent, where the sharpening filters compare it with the input pixel by pixel.
    return blurred->cropped(input.extent());
}

// ---- two-image composites

template <typename B>
MultiStage separableBlend(B blend)
{
    // On entry `out` already holds the row of the first node, here the background, and in[1] is
    // the row of the second, the source. The other multi-image stages in this table rely on the
    // same layout: they read `out` as an input and then write the result over it, so the order of
    // the nodes matters.
    return [blend](const RenderState&, float* out, const float* const* in, long n, double, double) {
        const float* s = in[1];
        for (long i = 0; i < n; ++i, out += 4, s += 4) {
            const float as = s[3], ad = out[3];
            // Without source coverage the background stays as it is, and 1/as below is never taken
            // of zero.
            if (as <= 0) continue;
            // A background without coverage has no colour to recover, so it enters the blend as 0
            // instead of being divided by zero.
            const float is = 1.0f / as, id = ad > 0 ? 1.0f / ad : 0.0f;
            for (int c = 0; c < 3; ++c) {
                // Blend formulas are written for straight colour, so both sides are divided by
                // their alpha. The premultiplied values go along as well, for the compositing
                // around the blend.
                const float cs = s[c] * is, cd = out[c] * id;
                out[c] = separableComposite(s[c], as, out[c], ad, blend(cd, cs));
            }
            // Coverage of the two layers together: 0.5 over 0.5 gives 0.75. The loop above leaves
            // this element alone, and both alphas were copied before it began.
            out[3] = as + ad - as * ad;
        }
    };
}

// Pairs a source, which is required, with an optional background over the union of their extents.
// The background node goes first because the stage finds the first node's row in `out`. Either
// value having the wrong type gives nothing.
std::optional<Image> composite(const Values& v, MultiStage stage, bool onlyWhereSource = true)
{
    auto s = image(v, kCIInputImageKey);
    auto d = read<Image>(v, kCIInputBackgroundImageKey, Image());
    if (!s || !d) return std::nullopt;
    return Image(makeMulti(s->extent().unionWith(d->extent()), {d->node(), s->node()}, std::move(stage), onlyWhereSource));
}

// ---- white balance

struct Isotherm {
    double r, u, v, t;
};

// Robertson's isotherms: reciprocal megakelvin, CIE 1960 (u, v) on the Planckian locus, slope.
constexpr Isotherm kIsotherms[] = {
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},  {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},  {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},  {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},  {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901}, {200, 0.21142, 0.32312, -1.0182},
    {225, 0.21807, 0.32909, -1.2168},  {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24702, 0.34655, -2.4681},  {350, 0.25591, 0.34951, -2.9641},
    {375, 0.26400, 0.35200, -3.5814},  {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},  {500, 0.30505, 0.35907, -11.324},
    {525, 0.31320, 0.35968, -15.628},  {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45}};

// White point XYZ (Y = 1) of a colour temperature and tint.
std::array<double, 3> whitePoint(double kelvin, double tint)
{
    // Reciprocal megakelvin, the scale of the table. The clamp keeps it between 1 and about 599.9,
    // inside the table's 0 to 600, and keeps a zero or negative temperature away from the
    // division.
    const double r = 1.0e6 / std::clamp(kelvin, 1667.0, 1.0e6);
    // One unit of tint is a step of 1/3000 in (u, v). The sign sends positive tint against the
    // direction (1, slope); the slopes are negative, so tint 30 moves 0.01 towards lower u and
    // higher v.
    const double offset = tint * (1.0 / -3000.0);
    constexpr int last = int(std::size(kIsotherms)) - 1;
    double u = kIsotherms[last].u, v = kIsotherms[last].v;
    for (int i = 0; i < last; ++i) {
        // Skips segments that end at or below r, while the last segment takes whatever is left, so
        // exactly one segment sets u and v. 6500 K is r ≈ 153.8, between the rows for 150 and 175,
        // and f ≈ 0.85 is the weight of the 150 row.
        if (r >= kIsotherms[i + 1].r && i + 1 < last) continue;
        const Isotherm& a = kIsotherms[i];
        const Isotherm& b = kIsotherms[i + 1];
        const double f = std::clamp((b.r - r) / (b.r - a.r), 0.0, 1.0);
        u = a.u * f + b.u * (1 - f);
        v = a.v * f + b.v * (1 - f);
        // Unit vectors along the two isotherms, blended: the direction tint moves along.
        double du1 = 1, dv1 = a.t, l1 = std::hypot(du1, dv1);
        double du2 = 1, dv2 = b.t, l2 = std::hypot(du2, dv2);
        double du = du1 / l1 * f + du2 / l2 * (1 - f), dv = dv1 / l1 * f + dv2 / l2 * (1 - f);
        // Blending two unit vectors of different direction gives one shorter than 1. Dividing by
        // its length keeps the tint step the same size between rows as on them.
        const double l = std::hypot(du, dv);
        u += du / l * offset;
        v += dv / l * offset;
        break;
    }
    // From CIE 1960 (u, v) to (x, y) chromaticity, then to XYZ scaled so that Y is 1. Both white
    // points thus have the same luminance, and their ratio carries chromaticity alone.
    const double x = 1.5 * u / (u - 4 * v + 2), y = v / (u - 4 * v + 2);
    return {x / y, 1.0, (1 - x - y) / y};
}

// Makes the linear RGB matrix that moves the `neutral` white to the `target` white; each pair is a
// temperature and a tint. Colours go to XYZ, then to Bradford cone responses, get one gain per
// cone, and come back the same way. The working primaries decide the outer two steps, hence one
// matrix per set of primaries. The arithmetic stays in double until the final copy to float.
Matrix3 whiteBalanceMatrix(const ColorSpace& working, std::array<double, 2> neutral, std::array<double, 2> target)
{
    constexpr double bradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    constexpr double bradfordInv[9] = {0.9869929, -0.1470543, 0.1599627, 0.4323053, 0.5183603,
                                       0.0492912, -0.0085287, 0.0400428, 0.9684867};
    auto lms = [&](std::array<double, 3> xyz) {
        std::array<double, 3> r{};
        for (int i = 0; i < 3; ++i) r[i] = bradford[i * 3] * xyz[0] + bradford[i * 3 + 1] * xyz[1] + bradford[i * 3 + 2] * xyz[2];
        return r;
    };
    const auto from = lms(whitePoint(neutral[0], neutral[1]));
    const auto to = lms(whitePoint(target[0], target[1]));
    const Matrix3 toXYZf = rgbToXYZ(working.primaries);
    double toXYZ[9], fromXYZ[9];
    for (int i = 0; i < 9; ++i) toXYZ[i] = toXYZf[i];
    {
        // Inverse as the transposed cofactors over the determinant, row-major like the matrix
        // itself. It needs a non-zero determinant, which holds as long as the three primaries do
        // not lie on one line.
        const double* m = toXYZ;
        const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                           m[2] * (m[3] * m[7] - m[4] * m[6]);
        const double s = 1 / det;
        const double inv[9] = {(m[4] * m[8] - m[5] * m[7]) * s, (m[2] * m[7] - m[1] * m[8]) * s,
                               (m[1] * m[5] - m[2] * m[4]) * s, (m[5] * m[6] - m[3] * m[8]) * s,
                               (m[0] * m[8] - m[2] * m[6]) * s, (m[2] * m[3] - m[0] * m[5]) * s,
                               (m[3] * m[7] - m[4] * m[6]) * s, (m[1] * m[6] - m[0] * m[7]) * s,
                               (m[0] * m[4] - m[1] * m[3]) * s};
        std::memcpy(fromXYZ, inv, sizeof inv);
    }
    // The product is gathered in a local array and copied at the end, so `out` may be one of the
    // operands, as it is in three of the calls below.
    auto mul = [](const double* a, const double* b, double* out) {
        double r[9] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
        std::memcpy(out, r, sizeof r);
    };
    // The gain per cone is target over neutral, so the neutral white's response lands exactly on
    // the target's.
    double scale[9] = {to[0] / from[0], 0, 0, 0, to[1] / from[1], 0, 0, 0, to[2] / from[2]};
    double m[9];
    // Built from the inside out, each call putting its new factor on the left except the one with
    // toXYZ, which goes on the right. The result is fromXYZ · bradfordInv · scale · bradford ·
    // toXYZ, so a column of RGB meets toXYZ first.
    mul(scale, bradford, m);
    mul(bradfordInv, m, m);
    mul(m, toXYZ, m);
    mul(fromXYZ, m, m);
    Matrix3 r{};
    for (int i = 0; i < 9; ++i) r[i] = static_cast<float>(m[i]);
    return r;
}

// ---- tone curve: natural cubic spline through five points

struct Spline {
    std::array<double, 5> x{}, y{}, m{}; // m: second derivatives
    // Slopes at the first and last point, along which the curve goes on as a straight line outside
    // the points.
    double slope0 = 1, slope4 = 1;

    // Has to succeed before the curve is read. It refuses points whose x do not strictly increase:
    // two equal ones would give a segment of zero width, which the formulas divide by. Points are
    // not sorted for the caller.
    bool make(const std::array<std::array<double, 2>, 5>& points)
    {
        for (int i = 0; i < 5; ++i) x[i] = points[i][0], y[i] = points[i][1];
        for (int i = 0; i < 4; ++i)
            if (!(x[i + 1] > x[i])) return false;
        // Tridiagonal system for m1…m3 with m0 = m4 = 0.
        double h[4];
        for (int i = 0; i < 4; ++i) h[i] = x[i + 1] - x[i];
        double a[3], b[3], c[3], d[3];
        // Row i makes the slopes of the two segments that meet at inner point i agree. Its right
        // side is the change of slope between the straight chords, so points on one line give zero
        // second derivatives and the curve is that line.
        for (int i = 1; i <= 3; ++i) {
            a[i - 1] = h[i - 1];
            b[i - 1] = 2 * (h[i - 1] + h[i]);
            c[i - 1] = h[i];
            d[i - 1] = 6 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
        }
        // Forward elimination of the entries below the diagonal, then back substitution from m3 to
        // m1. Each diagonal entry is twice the sum of its two segment widths and outweighs its
        // neighbours, so the pivots stay positive and no rows need swapping.
        for (int i = 1; i < 3; ++i) {
            const double w = a[i] / b[i - 1];
            b[i] -= w * c[i - 1];
            d[i] -= w * d[i - 1];
        }
        m = {0, 0, 0, 0, 0};
        m[3] = d[2] / b[2];
        m[2] = (d[1] - c[1] * m[3]) / b[1];
        m[1] = (d[0] - c[0] * m[2]) / b[0];
        // The cubic's derivative at either end. Going on along it joins the extension to the curve
        // without a kink, and keeps extended values below the first or above the last point from
        // being thrown far off by a cubic.
        slope0 = (y[1] - y[0]) / h[0] - h[0] * (2 * m[0] + m[1]) / 6;
        slope4 = (y[4] - y[3]) / h[3] + h[3] * (m[3] + 2 * m[4]) / 6;
        return true;
    }

    float operator()(float v) const
    {
        if (v <= x[0]) return static_cast<float>(y[0] + (v - x[0]) * slope0);
        if (v >= x[4]) return static_cast<float>(y[4] + (v - x[4]) * slope4);
        int i = 0;
        while (i < 3 && v > x[i + 1]) ++i;
        // t0 and t1 are the distances to the segment's two ends and add up to h. At v = x[i], t0
        // is 0 and the terms in m cancel, leaving exactly y[i], so neighbouring segments meet. A
        // NaN fails the comparisons above, uses the first segment and comes out as NaN.
        const double h = x[i + 1] - x[i], t1 = x[i + 1] - v, t0 = v - x[i];
        return static_cast<float>(m[i] * t1 * t1 * t1 / (6 * h) + m[i + 1] * t0 * t0 * t0 / (6 * h) +
                                  (y[i] / h - m[i] * h / 6) * t1 + (y[i + 1] / h - m[i + 1] * h / 6) * t0);
    }
};

// ---- cubes

struct Cube {
    // Entries along one axis; `data` holds n³ RGBA entries of four floats with red varying
    // fastest. `colorCube` checks that n lies in 2…128 and that the size matches before it makes
    // one, and the lookups count on that.
    long n = 0;
    FilterData data;

    // Trilinear: the eight corners found once and blended as whole RGBA vectors; the colour
    // `in` (read before anything is written) gives `out`, which may be the same memory.
    void apply(const float* in, float* out) const
    {
        typedef float V4 __attribute__((vector_size(16)));
        const float scale = float(n - 1);
        // The highest cell that still has a neighbour one step up. An input of 1 therefore reads
        // the last cell with a fraction of 1 instead of a cell past the table: for n = 2, v is 1,
        // lo is 0 and f is 1.
        const long last = n - 2;
        float f[3];
        long lo[3];
        for (int k = 0; k < 3; ++k) {
            // NaN reads as 0, as the vector form's clamp has it, and never indexes outside.
            const float v = (in[k] > 0.0f ? std::min(in[k], 1.0f) : 0.0f) * scale;
            lo[k] = std::min(static_cast<long>(v), last);
            f[k] = v - float(lo[k]);
        }
        // Offset of the cell's lowest corner in floats. For n = 3 and cell (1, 0, 2) in red,
        // green, blue it is ((2·3 + 0)·3 + 1)·4 = 76.
        const float* d = data->data() + ((lo[2] * n + lo[1]) * n + lo[0]) * 4;
        const long dg = n * 4, db = n * n * 4;
        auto load = [](const float* p) {
            V4 v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        const V4 fr = {f[0], f[0], f[0], f[0]}, fg = {f[1], f[1], f[1], f[1]}, fb = {f[2], f[2], f[2], f[2]};
        auto lerp = [](V4 a, V4 b, V4 t) { return a + (b - a) * t; };
        // Blends along red first. In the names the first digit is the green corner and the second
        // the blue one, so c10 lies one green step up and c01 one blue step up.
        const V4 c00 = lerp(load(d), load(d + 4), fr);
        const V4 c10 = lerp(load(d + dg), load(d + dg + 4), fr);
        const V4 c01 = lerp(load(d + db), load(d + db + 4), fr);
        const V4 c11 = lerp(load(d + db + dg), load(d + db + dg + 4), fr);
        const V4 r = lerp(lerp(c00, c10, fg), lerp(c01, c11, fg), fb);
        // The entry's fourth value is blended along but not stored, so the pixel keeps its own
        // alpha.
        out[0] = r[0], out[1] = r[1], out[2] = r[2];
    }

#if defined(TAMRIN_VECTOR_ROWS)
    // The same over a run of premultiplied pixels, eight at a time: the lattice cells found as
    // planes, then per pixel the four red-neighbour pairs of the cell read as 256-bit rows and
    // blended along green, blue and then red.
    TAMRIN_VECTOR_TARGET void applyRow(float* px, long count) const
    {
        const float* table = data->data();
        const int dg = int(n) * 4, db = int(n * n) * 4;
        const __m256 vScale = _mm256_set1_ps(float(n - 1)), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
        const __m256i last = _mm256_set1_epi32(int(n) - 2), vn = _mm256_set1_epi32(int(n));
        alignas(32) int offsets[8];
        alignas(32) float fr[8], fg[8], fb[8];
        // The cells of eight straight colours: their first entries and the fractions within.
        auto locate = [&](const vectorRows::Pixels8& c) TAMRIN_VECTOR_TARGET {
            const __m256 channels[3] = {c.r, c.g, c.b};
            float* fractions[3] = {fr, fg, fb};
            __m256i lo[3];
            for (int k = 0; k < 3; ++k) {
                // The maximum returns its second operand for a NaN, which is zero here, so the
                // index made from it stays inside the table. With the operands swapped, the NaN
                // would get past this step.
                const __m256 v = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(channels[k], zero), one), vScale);
                // Truncating equals rounding down because v is never negative by now. The minimum
                // keeps an input of 1 in the last cell, as in `apply`.
                lo[k] = _mm256_min_epi32(_mm256_cvttps_epi32(v), last);
                _mm256_store_ps(fractions[k], _mm256_sub_ps(v, _mm256_cvtepi32_ps(lo[k])));
            }
            // The shift by 2 turns an entry number into an offset in floats, four to an entry.
            const __m256i index = _mm256_slli_epi32(
                _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(lo[2], vn), lo[1]), vn), lo[0]), 2);
            _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), index);
        };
        // Pixel j of the group looked up: RGBA.
        auto lookup = [&](int j, __m128& out) TAMRIN_VECTOR_TARGET {
            const float* d = table + offsets[j];
            // One load covers an entry and its red neighbour, as red varies fastest. The four
            // loads together are the eight corners, and green and blue can be blended for both red
            // sides at once.
            const __m256 a = _mm256_loadu_ps(d), b = _mm256_loadu_ps(d + dg);
            const __m256 e = _mm256_loadu_ps(d + db), h = _mm256_loadu_ps(d + db + dg);
            const __m256 wg = _mm256_set1_ps(fg[j]), wb = _mm256_set1_ps(fb[j]);
            const __m256 near = _mm256_fmadd_ps(_mm256_sub_ps(b, a), wg, a);
            const __m256 far = _mm256_fmadd_ps(_mm256_sub_ps(h, e), wg, e);
            const __m256 both = _mm256_fmadd_ps(_mm256_sub_ps(far, near), wb, near);
            const __m128 r0 = _mm256_castps256_ps128(both), r1 = _mm256_extractf128_ps(both, 1);
            // Red is blended last, between the two halves, whereas `apply` blends it first. The
            // weights are the same, though the last bits of the two results may differ.
            out = _mm_fmadd_ps(_mm_sub_ps(r1, r0), _mm_set1_ps(fr[j]), r0);
        };
        vectorRows::forEachGroup8(px, count, [&](float* p) TAMRIN_VECTOR_TARGET {
            const vectorRows::Pixels8 in = vectorRows::load8(p);
            if (vectorRows::opaque8(in)) {
                // Opaque: each result is the pixel, α (1) kept, written where it was read.
                locate(in);
                for (int j = 0; j < 8; ++j) {
                    __m128 rgba;
                    lookup(j, rgba);
                    // Mask 0x8 replaces the fourth lane with 1, so the alpha from the table never
                    // reaches the pixel.
                    _mm_storeu_ps(p + j * 4, _mm_blend_ps(rgba, _mm_set1_ps(1.0f), 0x8));
                }
                return;
            }
            vectorRows::straight8<vectorRows::Straight::reciprocal>(p, [&](vectorRows::Pixels8& c) TAMRIN_VECTOR_TARGET {
                locate(c);
                alignas(32) float result[32];
                for (int j = 0; j < 8; ++j) {
                    __m128 rgba;
                    lookup(j, rgba);
                    _mm_store_ps(result + j * 4, rgba);
                }
                // The lookups leave whole RGBA pixels, so they are loaded again as colour planes
                // to match `c`. The plane with the table's alpha is not copied.
                const vectorRows::Pixels8 mapped = vectorRows::load8(result);
                c.r = mapped.r, c.g = mapped.g, c.b = mapped.b;
            });
        });
    }
#endif
};

// Shared by the two cube filters; `withSpace` adds the colour space the cube was made for. The
// table is required, while the dimension defaults to 2.
std::optional<Image> colorCube(const Values& v, bool withSpace)
{
    auto input = image(v, kCIInputImageKey);
    auto n = number(v, "inputCubeDimension", 2);
    auto data = read<FilterData>(v, "inputCubeData", std::nullopt);
    if (!input || !n || !data || !*data) return std::nullopt;
    const long size = std::lround(*n);
    // The dimension arrives as a double and must be whole: 33.5 rounds to 34 and fails the
    // comparison. The bounds keep the lookups valid, as a cell needs two entries per axis and the
    // vector form computes offsets in 32-bit integers; 128 gives 128³·4 = 8388608 floats.
    if (size < 2 || size > 128 || double(size) != *n) return std::nullopt;
    if ((*data)->size() != static_cast<std::size_t>(size * size * size * 4)) return std::nullopt;
    std::optional<ColorSpace> space;
    if (withSpace) {
        // The stored value is itself optional. An empty outer one means a wrong type and stops the
        // filter; an empty inner one means no space was given, and the cube then works directly on
        // working-space values.
        auto s = read<std::optional<ColorSpace>>(v, "inputColorSpace", std::optional<ColorSpace>());
        if (!s) return std::nullopt;
        space = *s;
    }
    const Cube cube{size, *data};
    return colorStage(*input, [cube, space](const RenderState& state, float* px, long count, double, double) {
        std::optional<ColorConversion> in, out;
        // The conversions are made here because the working space is known only at render time.
        // They are skipped when the cube's space is the working space. Otherwise the run goes into
        // the cube's space, through the table and back, in that order.
        if (space && !(*space == state.workingSpace)) {
            in.emplace(state.workingSpace, *space);
            out.emplace(*space, state.workingSpace);
        }
        if (in) in->apply(px, static_cast<std::size_t>(count));
#if defined(TAMRIN_VECTOR_ROWS)
        if (vectorRows::enabled())
            cube.applyRow(px, count);
        else
#endif
            onColor(px, count, [&](float* c) { cube.apply(c, c); });
        if (out) out->apply(px, static_cast<std::size_t>(count));
    });
}

// ---- the table

using Builder = std::function<std::optional<Image>(const Values&)>;

// Shared by the linear and the smooth gradient, which differ only in how t is shaped between the
// two points.
std::optional<Image> gradient(const Values& v, bool smooth)
{
    auto p0 = vec(v, "inputPoint0", {0, 0}, 2), p1 = vec(v, "inputPoint1", {200, 200}, 2);
    auto c0 = read<Color>(v, "inputColor0", kWhite), c1 = read<Color>(v, "inputColor1", kBlack);
    if (!p0 || !p1 || !c0 || !c1) return std::nullopt;
    const double x0 = (*p0)[0], y0 = (*p0)[1], dx = (*p1)[0] - x0, dy = (*p1)[1] - y0;
    const double len2 = dx * dx + dy * dy;
    const Color a = *c0, b = *c1;
    return Image(makeGenerator(CGRectInfinite, [=](const RenderState& state, float* out, long n, double x, double y) {
        const auto ca = workingColor(a, state.workingSpace), cb = workingColor(b, state.workingSpace);
        for (long i = 0; i < n; ++i, out += 4) {
            // The pixel's position projected on the line from point 0 to point 1, as a fraction of
            // its length. With points (0, 0) and (200, 200), position (100, 100) gives 40000 /
            // 80000 = 0.5. Points that coincide give color0 everywhere instead of a division by
            // zero.
            float t = len2 > 0 ? float(((x + i - x0) * dx + (y - y0) * dy) / len2) : 0.0f;
            t = smooth ? sstep(t) : std::clamp(t, 0.0f, 1.0f);
            // Both colours are premultiplied, so alpha takes part in the same sum and a fade to a
            // transparent colour adds nothing of that colour's hidden RGB.
            for (int c = 0; c < 4; ++c) out[c] = ca[c] + (cb[c] - ca[c]) * t;
        }
    }));
}

const std::map<std::string, Builder>& builders()
{
    // Never destroyed: renders still running on the worker pool as the process exits look filters up.
    static const auto& table = *new std::map<std::string, Builder>([] {
        std::map<std::string, Builder> t;

        t["CIExposureAdjust"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto ev = number(v, kCIInputEVKey, 0);
            if (!in || !ev) return std::nullopt;
            // An EV step is a factor of two: 1 doubles the light, −1 halves it, and the default 0
            // gives a gain of 1.
            const float k = static_cast<float>(std::exp2(*ev));
            return colorStage(*in, [k](const RenderState&, float* px, long n, double, double) {
#if defined(TAMRIN_VECTOR_ROWS)
                if (vectorRows::enabled()) return exposureRow(px, n, k);
#endif
                for (long i = 0; i < n; ++i, px += 4) px[0] *= k, px[1] *= k, px[2] *= k;
            }, true);
        };

        t["CIColorControls"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto sat = number(v, kCIInputSaturationKey, 1), con = number(v, kCIInputContrastKey, 1),
                 bri = number(v, kCIInputBrightnessKey, 0);
            if (!in || !sat || !con || !bri) return std::nullopt;
            const float s = float(*sat), c = float(*con), b = float(*bri);
            return colorStage(*in, [s, c, b](const RenderState&, float* px, long n, double, double) {
#if defined(TAMRIN_VECTOR_ROWS)
                if (vectorRows::enabled()) return colorControlsRow(px, n, s, c, b);
#endif
                onColor(px, n, [&](float* col) {
                    const float grey = luma(col);
                    // The same steps in the same order as `colorControlsRow`: saturation about
                    // grey, contrast about 0.5, then brightness.
                    for (int k = 0; k < 3; ++k) col[k] = (grey + (col[k] - grey) * s - 0.5f) * c + 0.5f + b;
                });
            }, true);
        };

        t["CIVibrance"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto amount = number(v, kCIInputAmountKey, 0);
            if (!in || !amount) return std::nullopt;
            const float a = float(*amount);
            return colorStage(*in, [a](const RenderState&, float* px, long n, double, double) {
#if defined(TAMRIN_VECTOR_ROWS)
                if (vectorRows::enabled()) return vibranceRow(px, n, a);
#endif
                onColor(px, n, [&](float* c) {
                    const float y = luma(c);
                    const float hi = std::max(std::max(c[0], c[1]), c[2]), lo = std::min(std::min(c[0], c[1]), c[2]);
                    const float k = std::min(std::max(hi - lo, 0.0f), 1.0f);
                    // A negative amount mutes instead: at −1 the gain is k itself, so dull colours
                    // go nearly grey while a pixel with a spread of 1 is left alone.
                    const float g = 1 + a * (1 - k);
                    for (int i = 0; i < 3; ++i) c[i] = y + (c[i] - y) * g;
                });
            }, true);
        };

        t["CIToneCurve"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            if (!in) return std::nullopt;
            std::array<std::array<double, 2>, 5> points;
            for (int i = 0; i < 5; ++i) {
                // Points left out lie on the diagonal at 0, 0.25, 0.5, 0.75 and 1, so without
                // parameters the curve returns its argument.
                auto p = vec(v, "inputPoint" + std::to_string(i), {0.25 * i, 0.25 * i}, 2);
                if (!p) return std::nullopt;
                points[static_cast<std::size_t>(i)] = {(*p)[0], (*p)[1]};
            }
            Spline spline;
            if (!spline.make(points)) return std::nullopt;
            return colorStage(*in, [spline](const RenderState&, float* px, long n, double, double) {
                // One curve serves the three channels separately, on straight colour, because a
                // curve does not commute with premultiplication.
                onColor(px, n, [&](float* c) { c[0] = spline(c[0]), c[1] = spline(c[1]), c[2] = spline(c[2]); });
            }, true);
        };

        t["CITemperatureAndTint"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto neutral = vec(v, "inputNeutral", {6500, 0}, 2), target = vec(v, "inputTargetNeutral", {6500, 0}, 2);
            if (!in || !neutral || !target) return std::nullopt;
            const std::array<double, 2> from{(*neutral)[0], (*neutral)[1]}, to{(*target)[0], (*target)[1]};
            // Equal whites return the input itself. A matrix would come out close to the identity
            // but not exact, since the Bradford inverse is a rounded constant.
            if (from == to) return *in;
            // One matrix per working primaries, made now rather than per row.
            std::array<Matrix3, 4> matrices;
            // The index is the numeric value of `ColorSpace::Primaries`, which has four members. A
            // fifth would need a longer array, as the stage indexes it with the working space's
            // primaries.
            for (int p = 0; p < 4; ++p)
                matrices[std::size_t(p)] =
                    whiteBalanceMatrix(ColorSpace{ColorSpace::Primaries(p), ColorSpace::Transfer::linear, ""}, from, to);
            return colorStage(*in, [matrices](const RenderState& state, float* px, long n, double, double) {
                // A 3×3 on RGB commutes with premultiplication.
                const Matrix3& m = matrices[std::size_t(state.workingSpace.primaries)];
#if defined(TAMRIN_VECTOR_ROWS)
                if (vectorRows::enabled()) return matrixRow(px, n, m);
#endif
                for (long i = 0; i < n; ++i, px += 4) {
                    const float r = px[0], g = px[1], b = px[2];
                    px[0] = m[0] * r + m[1] * g + m[2] * b;
                    px[1] = m[3] * r + m[4] * g + m[5] * b;
                    px[2] = m[6] * r + m[7] * g + m[8] * b;
                }
            }, true);
        };

        t["CIGaussianBlur"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto radius = number(v, kCIInputRadiusKey, 10);
            if (!in || !radius) return std::nullopt;
            return gaussian(*in, *radius);
        };

        t["CIBoxBlur"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto radius = number(v, kCIInputRadiusKey, 10);
            if (!in || !radius || *radius > kMaxBlurRadius) return std::nullopt;
            // Negative radii count as 0, which returns the input below. The upper limit was tested
            // before the rounding.
            const long r = std::lround(std::max(0.0, *radius));
            if (r == 0 || in->isEmpty()) return *in;
            // Half a kernel of 2r + 1 equal weights, laid out as in `gaussianWeights`: radius 10
            // gives 11 entries of 1/21.
            return Image(makeSeparableBlur(in->node(), std::vector<float>(static_cast<std::size_t>(r + 1), 1.0f / float(2 * r + 1))));
        };

        t["CIUnsharpMask"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto radius = number(v, kCIInputRadiusKey, 2.5), intensity = number(v, kCIInputIntensityKey, 0.5);
            if (!in || !radius || !intensity) return std::nullopt;
            auto blurred = edgeReplicatedGaussian(*in, *radius);
            if (!blurred) return std::nullopt;
            const float k = float(*intensity);
            return Image(makeMulti(in->extent(), {in->node(), blurred->node()},
                                   [k](const RenderState&, float* out, const float* const* rows, long n, double, double) {
                                       const float* b = rows[1];
                                       // Adds back k times what the blur took away: 0.6 against a
                                       // blurred 0.5 with k = 0.5 becomes 0.65. The loop covers
                                       // all four channels, alpha included.
                                       for (long i = 0; i < n * 4; ++i) out[i] += k * (out[i] - b[i]);
                                   },
                                   false));
        };

        t["CISharpenLuminance"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto sharpness = number(v, kCIInputSharpnessKey, 0.4), radius = number(v, kCIInputRadiusKey, 1.69);
            if (!in || !sharpness || !radius) return std::nullopt;
            auto blurred = edgeReplicatedGaussian(*in, *radius);
            if (!blurred) return std::nullopt;
            const float s = float(*sharpness);
            return Image(makeMulti(in->extent(), {in->node(), blurred->node()},
                                   [s](const RenderState&, float* out, const float* const* rows, long n, double, double) {
                                       const float* b = rows[1];
                                       for (long i = 0; i < n; ++i, out += 4, b += 4) {
                                           // One luma difference is added to the three channels
                                           // alike, so the differences between them stay as they
                                           // were and edges gain brightness contrast without
                                           // coloured fringes. Alpha is not touched.
                                           const float dy = s * (luma(out) - luma(b));
                                           out[0] += dy, out[1] += dy, out[2] += dy;
                                       }
                                   },
                                   false));
        };

        t["CIVignetteEffect"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto centre = vec(v, kCIInputCenterKey, {150, 150}, 2);
            auto radius = number(v, kCIInputRadiusKey, 150), intensity = number(v, kCIInputIntensityKey, 1),
                 falloff = number(v, "inputFalloff", 0.5);
            if (!in || !centre || !radius || !intensity || !falloff) return std::nullopt;
            // The floor on the falloff keeps the ramp's width R·f above zero for any positive
            // radius; a falloff of 0 then acts as a hard edge.
            const double cx = (*centre)[0], cy = (*centre)[1], R = *radius, f = std::max(*falloff, 1e-6);
            const float k = float(*intensity);
            return colorStage(*in, [=](const RenderState&, float* px, long n, double x, double y) {
                for (long i = 0; i < n; ++i, px += 4) {
                    const double d = std::hypot(x + i - cx, y - cy);
                    // The darkening rises from R·(1 − f) to R and stays at full strength beyond.
                    // With radius 150 and falloff 0.5, pixels within 75 are unchanged, at 112.5
                    // half of k applies, and from 150 on the factor is 1 − k.
                    const float g = 1 - k * sstep(float((d - R * (1 - f)) / (R * f)));
                    px[0] *= g, px[1] *= g, px[2] *= g;
                }
            });
        };

        t["CIRadialGradient"] = [](const Values& v) -> std::optional<Image> {
            auto centre = vec(v, kCIInputCenterKey, {150, 150}, 2);
            auto r0 = number(v, "inputRadius0", 5), r1 = number(v, "inputRadius1", 100);
            auto c0 = read<Color>(v, "inputColor0", kWhite), c1 = read<Color>(v, "inputColor1", kBlack);
            if (!centre || !r0 || !r1 || !c0 || !c1) return std::nullopt;
            const double cx = (*centre)[0], cy = (*centre)[1], a0 = *r0, a1 = *r1;
            const Color ca = *c0, cb = *c1;
            return Image(makeGenerator(CGRectInfinite, [=](const RenderState& state, float* out, long n, double x, double y) {
                const auto wa = workingColor(ca, state.workingSpace), wb = workingColor(cb, state.workingSpace);
                for (long i = 0; i < n; ++i, out += 4) {
                    const double d = std::hypot(x + i - cx, y - cy);
                    // Equal radii would divide by zero, so they make a hard edge at that radius.
                    // Radii in reverse order work as well: from 100 to 5, distance 100 gives t = 0
                    // and distance 5 gives t = 1.
                    const float t = a1 == a0 ? (d >= a0 ? 1.0f : 0.0f) : std::clamp(float((d - a0) / (a1 - a0)), 0.0f, 1.0f);
                    for (int c = 0; c < 4; ++c) out[c] = wa[c] + (wb[c] - wa[c]) * t;
                }
            }));
        };

        t["CILinearGradient"] = [](const Values& v) { return gradient(v, false); };
        t["CISmoothLinearGradient"] = [](const Values& v) { return gradient(v, true); };

        t["CIDissolveTransition"] = [](const Values& v) -> std::optional<Image> {
            auto a = image(v, kCIInputImageKey), b = image(v, kCIInputTargetImageKey);
            auto time = number(v, kCIInputTimeKey, 0);
            if (!a || !b || !time) return std::nullopt;
            // Times before 0 or after 1 hold the first or the second image.
            const float t = std::clamp(float(*time), 0.0f, 1.0f);
            return Image(makeMulti(a->extent().unionWith(b->extent()), {a->node(), b->node()},
                                   [t](const RenderState&, float* out, const float* const* rows, long n, double, double) {
                                       // Each side by its own weight, so that halfway is the same
                                       // whichever side is which.
                                       const float* p = rows[1];
                                       for (long i = 0; i < n * 4; ++i) out[i] = out[i] * (1 - t) + p[i] * t;
                                   },
                                   false));
        };

        t["CIColorMatrix"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto r = vec(v, "inputRVector", {1, 0, 0, 0}, 4), g = vec(v, "inputGVector", {0, 1, 0, 0}, 4),
                 b = vec(v, "inputBVector", {0, 0, 1, 0}, 4), a = vec(v, "inputAVector", {0, 0, 0, 1}, 4),
                 bias = vec(v, "inputBiasVector", {0, 0, 0, 0}, 4);
            if (!in || !r || !g || !b || !a || !bias) return std::nullopt;
            // Rows of four: red, green, blue and alpha in 0…15, the bias in 16…19, which is why
            // the loop below adds m[16 + k].
            std::array<float, 20> m{};
            const FilterVector* rows[5] = {&*r, &*g, &*b, &*a, &*bias};
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 4; ++j) m[std::size_t(i * 4 + j)] = float((*rows[i])[std::size_t(j)]);
            return colorStage(*in, [m](const RenderState&, float* px, long n, double, double) {
                for (long i = 0; i < n; ++i, px += 4) {
                    // The matrix works on straight colour, since the bias and the alpha column do
                    // not commute with premultiplication. A pixel with alpha 0 enters as black but
                    // is still computed, so a bias in alpha can make it visible.
                    const float alpha = px[3], inv = alpha > 0 ? 1 / alpha : 0;
                    const float c[4] = {px[0] * inv, px[1] * inv, px[2] * inv, alpha};
                    float o[4];
                    for (int k = 0; k < 4; ++k)
                        o[k] = m[k * 4] * c[0] + m[k * 4 + 1] * c[1] + m[k * 4 + 2] * c[2] + m[k * 4 + 3] * c[3] + m[16 + k];
                    // Colour is premultiplied by the new alpha, not the one read, so that a change
                    // of alpha stays consistent.
                    px[0] = o[0] * o[3], px[1] = o[1] * o[3], px[2] = o[2] * o[3], px[3] = o[3];
                }
            });
        };

        t["CIPixellate"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto centre = vec(v, kCIInputCenterKey, {150, 150}, 2);
            auto scale = number(v, kCIInputScaleKey, 8);
            if (!in || !centre || !scale || *scale > 1e5) return std::nullopt;
            if (in->isEmpty()) return *in;
            return Image(makePixellate(in->node(), (*centre)[0], (*centre)[1], *scale));
        };

        t["CIRandomGenerator"] = [](const Values&) -> std::optional<Image> {
            return Image(makeGenerator(CGRectInfinite, [](const RenderState&, float* out, long n, double x, double y) {
                // The row is hashed once per run and the column mixed in per pixel, so the
                // position alone goes into a pixel's value. The step through a signed 64-bit
                // integer makes negative rows wrap: row −1 becomes 4294967295, where a direct cast
                // of a negative double to unsigned would be undefined.
                const std::uint32_t row = noiseHash(static_cast<std::uint32_t>(static_cast<std::int64_t>(std::floor(y))));
                const auto ix0 = static_cast<std::int64_t>(std::floor(x));
                for (long i = 0; i < n; ++i, out += 4) {
                    const std::uint32_t pixel = randomPixel(ix0 + i, row);
                    for (std::uint32_t c = 0; c < 4; ++c) out[c] = randomChannel(pixel, c);
                }
            }));
        };

        t["CIColorCube"] = [](const Values& v) { return colorCube(v, false); };
        t["CIColorCubeWithColorSpace"] = [](const Values& v) { return colorCube(v, true); };

        t["CIConstantColorGenerator"] = [](const Values& v) -> std::optional<Image> {
            auto c = read<Color>(v, kCIInputColorKey, kBlack);
            if (!c) return std::nullopt;
            return Image::constantColor(*c);
        };

        t["CIPhotoEffectMono"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            if (!in) return std::nullopt;
            return colorStage(*in, [](const RenderState&, float* px, long n, double, double) {
                // No division by alpha is needed: the luma of premultiplied channels is the
                // straight luma times alpha.
                for (long i = 0; i < n; ++i, px += 4) px[0] = px[1] = px[2] = luma(px);
            });
        };

        t["CILanczosScaleTransform"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto scale = number(v, kCIInputScaleKey, 1), aspect = number(v, kCIInputAspectRatioKey, 1);
            if (!in || !scale || !aspect || *scale <= 0 || *aspect <= 0) return std::nullopt;
            return in->lanczosScaled(*scale, *aspect);
        };

        t["CIAffineTransform"] = [](const Values& v) -> std::optional<Image> {
            auto in = image(v, kCIInputImageKey);
            auto transform = read<CGAffineTransform>(v, kCIInputTransformKey, CGAffineTransform{});
            if (!in || !transform) return std::nullopt;
            return in->transformed(*transform);
        };

        t["CISourceOverCompositing"] = [](const Values& v) -> std::optional<Image> {
            auto s = image(v, kCIInputImageKey);
            auto d = read<Image>(v, kCIInputBackgroundImageKey, Image());
            if (!s || !d) return std::nullopt;
            return s->composited(*d);
        };

        t["CIAdditionCompositing"] = [](const Values& v) {
            return composite(v, [](const RenderState&, float* out, const float* const* in, long n, double, double) {
                const float* s = in[1];
                // A plain sum of premultiplied values, alpha included, with no limit on the
                // result.
                for (long i = 0; i < n * 4; ++i) out[i] += s[i];
            });
        };

        t["CIMultiplyBlendMode"] = [](const Values& v) { return composite(v, separableBlend([](float d, float s) { return s * d; })); };
        t["CIScreenBlendMode"] = [](const Values& v) {
            return composite(v, separableBlend([](float d, float s) { return s + d - s * d; }));
        };
        t["CIOverlayBlendMode"] = [](const Values& v) {
            // The background picks the branch: 0.25 under a source of 0.5 gives 2·0.5·0.25 = 0.25.
            // At a background of 0.5 both branches give the source value, so there is no jump.
            return composite(v, separableBlend([](float d, float s) { return d <= 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d); }));
        };
        t["CIDarkenBlendMode"] = [](const Values& v) { return composite(v, separableBlend([](float d, float s) { return std::min(s, d); })); };
        t["CILightenBlendMode"] = [](const Values& v) { return composite(v, separableBlend([](float d, float s) { return std::max(s, d); })); };
        t["CISoftLightBlendMode"] = [](const Values& v) {
            return composite(v, separableBlend([](float d, float s) { return softLight(d, s); }));
        };

        t["CIBlendWithAlphaMask"] = [](const Values& v) -> std::optional<Image> {
            auto s = image(v, kCIInputImageKey), mask = image(v, kCIInputMaskImageKey);
            auto d = read<Image>(v, kCIInputBackgroundImageKey, Image());
            if (!s || !mask || !d) return std::nullopt;
            return Image(makeMulti(s->extent().unionWith(d->extent()), {d->node(), s->node(), mask->node()},
                                   [](const RenderState&, float* out, const float* const* in, long n, double, double) {
                                       const float* p = in[1];
                                       const float* m = in[2];
                                       for (long i = 0; i < n; ++i, out += 4, p += 4, m += 4) {
                                           // The mask's alpha alone decides; its colour is
                                           // ignored. With 0.25, a source of 0.8 over a background
                                           // of 0.4 gives 0.2 + 0.3 = 0.5, and alpha is mixed by
                                           // the same rule.
                                           const float a = m[3];
                                           for (int c = 0; c < 4; ++c) out[c] = p[c] * a + out[c] * (1 - a);
                                       }
                                   },
                                   true));
        };
        return t;
    }());
    return table;
}

} // namespace

// Pairs a name with its builder. A Filter holds a plain pointer to one of these, which stays valid
// because neither map is destroyed or changed after it is built, and map elements do not move.
struct Filter::Definition {
    std::string name;
    const Builder* build;
};

std::optional<Filter> Filter::make(const std::string& name)
{
    // Never destroyed, as the builders are not.
    static const auto& definitions = *new std::map<std::string, Definition>([] {
        std::map<std::string, Definition> d;
        for (const auto& [n, b] : builders()) d.emplace(n, Definition{n, &b});
        return d;
    }());
    // Asked on every call instead of being fixed in the table, so the answer may differ from one
    // call to the next. A Filter made earlier keeps working, as `outputImage` does not ask again.
    if (ScopedUnavailable::isUnavailable(ScopedUnavailable::Kind::filter, name)) return std::nullopt;
    auto it = definitions.find(name);
    if (it == definitions.end()) return std::nullopt;
    return Filter(&it->second);
}

// Names come in the map's sorted order. Unavailable filters are not left out, so `make` may still
// refuse a name from this list.
std::vector<std::string> Filter::filterNames()
{
    std::vector<std::string> names;
    for (const auto& [n, b] : builders()) names.push_back(n);
    return names;
}

const std::string& Filter::name() const { return definition_->name; }

// Neither key nor type is checked here: a wrong type shows up as an empty `outputImage`, and a key
// the builder does not read has no effect. Setting a key again replaces its value.
void Filter::setValue(const std::string& key, FilterValue value) { values_[key] = std::move(value); }

// Reports only what was set. The defaults live in the builders, so a parameter left at its default
// gives nullopt here.
std::optional<FilterValue> Filter::value(const std::string& key) const
{
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// Runs the builder anew on the current values at each call, so nothing is kept from an earlier
// result.
std::optional<Image> Filter::outputImage() const { return (*definition_->build)(values_); }

// Follows the recursion of `gaussian` and gives the scale of the picture its direct blur runs on:
// radius 20 takes two halvings and gives 0.25. Radii that are not halved, or are above the limit,
// give 1.
double gaussianBlurWorkingScale(double radius)
{
    double scale = 1;
    for (; radius >= kHalvedBlurFrom && radius <= kMaxBlurRadius; radius = halvedRadius(radius)) scale /= 2;
    return scale;
}

// How far from a pixel the blur reads its input, following the same recursion. Halving adds to the
// direct reach: radius 8 becomes about 3.95 with a reach of 16, so the answer is 2·(16 + 1) + 2 =
// 36 where direct taps would need 32. Radii too small to blur read nothing beyond the pixel.
double gaussianBlurReach(double radius)
{
    if (radius <= 0.01) return 0;
    if (radius < kHalvedBlurFrom || radius > kMaxBlurRadius) return double(gaussianReach(radius));
    // The step back up reads a half-size pixel either side, the halving two of its input's.
    return 2 * (gaussianBlurReach(halvedRadius(radius)) + 1) + 2;
}

} // namespace platform
