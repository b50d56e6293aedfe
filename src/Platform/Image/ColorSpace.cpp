/*
 * Converts rows of premultiplied RGBA floats between colour spaces: divide out alpha, decode to
 * linear light, mix the primaries with a 3×3 matrix, encode, multiply by alpha.
 * ColorConversion::apply picks the route: nothing for equal spaces, the matrix alone between
 * linear ones, curve tables when either side is PQ or HLG, exact double curves otherwise.
 * CodeConversion shortens the SDR route for opaque 8-bit pixels, and readLinearRow does the same
 * for opaque 16-bit HDR pixels going to linear light. On the HDR routes linear 1.0 stands for 203
 * nits. The shared tables are built on first use and not changed afterwards.
 */
#include "Platform/Image/ColorSpace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/Image/CurveTable.h"
#include "Platform/Image/PixelRows.h"
#include "Platform/Image/VectorRows.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform {

// Each space pairs primaries with a transfer curve. The first three share their primaries, so
// conversions among them change only the curve and skip the matrix.
ColorSpace ColorSpace::rec709() { return {Primaries::bt709, Transfer::bt709, "rec709"}; }
ColorSpace ColorSpace::sRGB() { return {Primaries::bt709, Transfer::sRGB, "sRGB"}; }
ColorSpace ColorSpace::linearRec709() { return {Primaries::bt709, Transfer::linear, "linearRec709"}; }
ColorSpace ColorSpace::linearRec2020() { return {Primaries::bt2020, Transfer::linear, "linearRec2020"}; }
ColorSpace ColorSpace::rec2100PQ() { return {Primaries::bt2020, Transfer::pq, "rec2100PQ"}; }
ColorSpace ColorSpace::rec2100HLG() { return {Primaries::bt2020, Transfer::hlg, "rec2100HLG"}; }
ColorSpace ColorSpace::displayP3() { return {Primaries::displayP3, Transfer::sRGB, "displayP3"}; }
ColorSpace ColorSpace::smpteC601() { return {Primaries::smpteC, Transfer::bt709, "smpteC601"}; }

namespace {

using Mat = std::array<double, 9>;

// Row-major product. Applied to a column vector, b acts first and a second, which
// primariesConversion relies on.
Mat multiply(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return r;
}

// Inverse as cofactors over the determinant. The matrix must not be singular, which holds for
// primaries that form a real triangle.
Mat invert(const Mat& m)
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    const double s = 1.0 / det;
    return {(m[4] * m[8] - m[5] * m[7]) * s, (m[2] * m[7] - m[1] * m[8]) * s, (m[1] * m[5] - m[2] * m[4]) * s,
            (m[5] * m[6] - m[3] * m[8]) * s, (m[0] * m[8] - m[2] * m[6]) * s, (m[2] * m[3] - m[0] * m[5]) * s,
            (m[3] * m[7] - m[4] * m[6]) * s, (m[1] * m[6] - m[0] * m[7]) * s, (m[0] * m[4] - m[1] * m[3]) * s};
}

// RGB→XYZ from the chromaticities of the primaries and the D65 white.
Mat toXYZ(ColorSpace::Primaries p)
{
    std::array<double, 6> xy{};
    switch (p) {
    case ColorSpace::Primaries::bt709: xy = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06}; break;
    case ColorSpace::Primaries::bt2020: xy = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046}; break;
    case ColorSpace::Primaries::displayP3: xy = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060}; break;
    case ColorSpace::Primaries::smpteC: xy = {0.630, 0.340, 0.310, 0.595, 0.155, 0.070}; break;
    }
    const double wx = 0.3127, wy = 0.3290;
    Mat m{};
    for (int c = 0; c < 3; ++c) {
        // Each column is one primary's XYZ at Y = 1. For the BT.709 red, X = 0.64 / 0.33 = 1.939
        // and Z = 0.03 / 0.33 = 0.091.
        const double x = xy[c * 2], y = xy[c * 2 + 1];
        m[0 * 3 + c] = x / y;
        m[1 * 3 + c] = 1.0;
        m[2 * 3 + c] = (1 - x - y) / y;
    }
    const Mat inv = invert(m);
    const double W[3] = {wx / wy, 1.0, (1 - wx - wy) / wy};
    for (int c = 0; c < 3; ++c) {
        // s is the amount of this primary needed for the three together to make the white at Y =
        // 1. Scaling the columns by it makes RGB (1, 1, 1) land on that white.
        const double s = inv[c * 3] * W[0] + inv[c * 3 + 1] * W[1] + inv[c * 3 + 2] * W[2];
        for (int r = 0; r < 3; ++r) m[r * 3 + c] *= s;
    }
    return m;
}

Matrix3 toFloat(const Mat& m)
{
    Matrix3 r{};
    for (int i = 0; i < 9; ++i) r[i] = static_cast<float>(m[i]);
    return r;
}

// The published BT.2020↔BT.709 and SMPTE C→BT.709 matrices are used as they are, so that every
// part of the system that states them gets bit-identical results.
constexpr Matrix3 k2020to709 = {1.660491f, -0.587641f, -0.072850f, -0.124550f, 1.132900f, -0.008349f,
                                -0.018151f, -0.100579f, 1.118730f};
// Rows sum to 1 within rounding, so white stays white: 0.627404 + 0.329283 + 0.043313 = 1.
constexpr Matrix3 k709to2020 = {0.627404f, 0.329283f, 0.043313f, 0.069097f, 0.919540f, 0.011362f,
                                0.016391f, 0.088013f, 0.895595f};
// Only this direction has constants; BT.709 to SMPTE C is worked out in primariesConversion.
constexpr Matrix3 kSmpteCto709 = {0.939542f, 0.050181f, 0.010277f, 0.017772f, 0.965793f, 0.016435f,
                                  -0.001622f, -0.004370f, 1.005991f};

// The luminance of linear 1.0 on the PQ and HLG routes, so PQ's top of 10000 nits decodes to about
// 49.26.
constexpr double kReferenceWhiteNits = 203.0;
// HLG is rendered for a 1000-nit display: scene luminance Ys is shown at 1000 × Ys^1.2 nits, so a
// full-scale white decodes to about 1000 / 203 = 4.93.
constexpr double kHlgPeakNits = 1000.0;
constexpr double kHlgGamma = 1.2;

// Extends a curve to negative values as an odd function. Without it they would follow the straight
// toe however large they are: sRGB -0.5 would decode to -0.039 instead of -0.214.
double mirrored(double v, double (*f)(double)) { return v < 0 ? -f(-v) : f(v); }

} // namespace

Matrix3 primariesConversion(ColorSpace::Primaries from, ColorSpace::Primaries to)
{
    using P = ColorSpace::Primaries;
    // An exact identity, where the product of a matrix and its computed inverse would only come
    // near one.
    if (from == to) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (from == P::bt2020 && to == P::bt709) return k2020to709;
    if (from == P::bt709 && to == P::bt2020) return k709to2020;
    if (from == P::smpteC && to == P::bt709) return kSmpteCto709;
    // The right factor acts first: source RGB to XYZ, then XYZ to the target's RGB. Both matrices
    // are built on the same white, so no chromatic adaptation is needed between them.
    return toFloat(multiply(invert(toXYZ(to)), toXYZ(from)));
}

Matrix3 rgbToXYZ(ColorSpace::Primaries primaries) { return toFloat(toXYZ(primaries)); }

std::array<float, 3> lumaWeights(ColorSpace::Primaries primaries)
{
    // The middle row of RGB→XYZ gives Y, so its entries are the shares of red, green and blue in
    // luminance. For BT.709 they are about 0.2126, 0.7152 and 0.0722.
    const Mat m = toXYZ(primaries);
    return {static_cast<float>(m[3]), static_cast<float>(m[4]), static_cast<float>(m[5])};
}

namespace {

// The SDR curves: a straight toe up to the knee, a power above it.
constexpr double kBt709Slope = 4.5, kBt709LinearKnee = 0.018, kBt709EncodedKnee = 0.081;
constexpr double kSRGBSlope = 12.92, kSRGBLinearKnee = 0.0031308, kSRGBEncodedKnee = 0.04045;
// The power parts stand alone, without a knee test, because the exact curves below and the tables
// in HDRCurves both use them.
double bt709EncodePower(double l) { return 1.099 * std::pow(l, 0.45) - 0.099; }
double bt709DecodePower(double e) { return std::pow((e + 0.099) / 1.099, 1.0 / 0.45); }
double sRGBEncodePower(double l) { return 1.055 * std::pow(l, 1.0 / 2.4) - 0.055; }
double sRGBDecodePower(double e) { return std::pow((e + 0.055) / 1.055, 2.4); }

} // namespace

namespace transfer {

// BT.709 leaves its knee to the power, while sRGB keeps its own on the toe. LinearToe reproduces
// both choices, so a change from < to <= here has to be matched there.
double bt709Encode(double l) { return l < kBt709LinearKnee ? kBt709Slope * l : bt709EncodePower(l); }
double bt709Decode(double e) { return e < kBt709EncodedKnee ? e / kBt709Slope : bt709DecodePower(e); }
double sRGBEncode(double l) { return l <= kSRGBLinearKnee ? kSRGBSlope * l : sRGBEncodePower(l); }
double sRGBDecode(double e) { return e <= kSRGBEncodedKnee ? e / kSRGBSlope : sRGBDecodePower(e); }

namespace {
// c1 equals c3 - c2 + 1, which makes the PQ curve reach 1 at 10000 nits: there the quotient is
// 19.6875 / 19.6875.
constexpr double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
// hb is 1 - 4 × ha, and hc brings the logarithm to 0.5 where the square root leaves off.
constexpr double ha = 0.17883277, hb = 0.28466892, hc = 0.55991073;
} // namespace

double pqEncodeNits(double nits)
{
    // PQ covers 0 to 10000 nits, so light outside that range is clamped to its ends. The reference
    // white of 203 nits encodes to about 0.58.
    const double y = std::clamp(nits / 10000.0, 0.0, 1.0);
    const double p = std::pow(y, m1);
    return std::pow((c1 + c2 * p) / (1 + c3 * p), m2);
}

double pqDecodeNits(double e)
{
    const double p = std::pow(std::clamp(e, 0.0, 1.0), 1.0 / m2);
    // A signal of 0 gives p = 0, and without the max the negative base would make pow return NaN.
    // The divisor stays positive, because p is at most 1 and leaves c2 - c3 = 0.1640625.
    const double y = std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
    return 10000.0 * y;
}

double hlgOETF(double x)
{
    x = std::max(x, 0.0);
    // The two branches meet at 1/12, where the square root gives sqrt(3/12) = 0.5.
    return x <= 1.0 / 12.0 ? std::sqrt(3 * x) : ha * std::log(12 * x - hb) + hc;
}

double hlgInverseOETF(double e)
{
    e = std::max(e, 0.0);
    // 0.5 is the encoded form of 1/12, so the branches split at the same point as in hlgOETF: 0.25
    // / 3 = 1/12.
    return e <= 0.5 ? e * e / 3.0 : (std::exp((e - hc) / ha) + hb) / 12.0;
}

} // namespace transfer

namespace {

using T = ColorSpace::Transfer;

// Decodes to linear light of the space's own primaries (for PQ/HLG: display light / 203 nits).
void decode(T t, const std::array<float, 3>& w, double rgb[3])
{
    switch (t) {
    case T::linear: return;
    case T::bt709:
        for (int i = 0; i < 3; ++i) rgb[i] = mirrored(rgb[i], transfer::bt709Decode);
        return;
    case T::sRGB:
        for (int i = 0; i < 3; ++i) rgb[i] = mirrored(rgb[i], transfer::sRGBDecode);
        return;
    case T::pq:
        // PQ is absolute and works on each channel alone, so the luminance weights play no part
        // here.
        for (int i = 0; i < 3; ++i) rgb[i] = transfer::pqDecodeNits(rgb[i]) / kReferenceWhiteNits;
        return;
    case T::hlg: {
        // All three channels must be back in scene light before the luminance is taken, because
        // the gain below depends on the whole pixel. One gain for the three keeps their ratios.
        for (int i = 0; i < 3; ++i) rgb[i] = transfer::hlgInverseOETF(rgb[i]);
        const double ys = w[0] * rgb[0] + w[1] * rgb[1] + w[2] * rgb[2];
        // Scene light times Ys^0.2 gives the 1.2 power for the luminance. A grey signal of 0.5 is
        // 1/12 in scene light; the gain is 4.926 × 0.608 = 3.00, so it decodes to 0.25, about 51
        // nits.
        const double gain = ys > 0 ? kHlgPeakNits * std::pow(ys, kHlgGamma - 1) / kReferenceWhiteNits : 0.0;
        for (int i = 0; i < 3; ++i) rgb[i] *= gain;
        return;
    }
    }
}

void encode(T t, const std::array<float, 3>& w, double rgb[3])
{
    switch (t) {
    case T::linear: return;
    case T::bt709:
        for (int i = 0; i < 3; ++i) rgb[i] = mirrored(rgb[i], transfer::bt709Encode);
        return;
    case T::sRGB:
        for (int i = 0; i < 3; ++i) rgb[i] = mirrored(rgb[i], transfer::sRGBEncode);
        return;
    case T::pq:
        for (int i = 0; i < 3; ++i) rgb[i] = transfer::pqEncodeNits(rgb[i] * kReferenceWhiteNits);
        return;
    case T::hlg: {
        double f[3];
        // Display light as a fraction of the HLG peak. Negative light has no HLG code and becomes
        // 0.
        for (int i = 0; i < 3; ++i) f[i] = std::max(rgb[i], 0.0) * kReferenceWhiteNits / kHlgPeakNits;
        const double yd = w[0] * f[0] + w[1] * f[1] + w[2] * f[2];
        // Undoes the system gain from the display side: Yd = Ys^1.2, so Ys^-0.2 is Yd^(-0.2/1.2).
        // For black the negative power would be infinite, and 0 times infinity is NaN, hence the
        // explicit 0.
        const double gain = yd > 0 ? std::pow(yd, (1 - kHlgGamma) / kHlgGamma) : 0.0;
        for (int i = 0; i < 3; ++i) rgb[i] = transfer::hlgOETF(f[i] * gain);
        return;
    }
    }
}

// Chooses between the tabled and the exact route in ColorConversion and CodeConversion; a linear
// transfer does not count as HDR.
bool isHDR(T t) { return t == T::pq || t == T::hlg; }

// The ST 2084 curve without its clamp, so that the table has no kink inside a segment.
double pqEncodeUnclamped(double linear)
{
    // Takes linear light in units of 203 nits, unlike pqEncodeNits. Negative input still has to be
    // stopped at 0, since a fractional power of it would be NaN.
    const double p = std::pow(std::max(linear * kReferenceWhiteNits / 10000.0, 0.0), transfer::m1);
    return std::pow((transfer::c1 + transfer::c2 * p) / (1 + transfer::c3 * p), transfer::m2);
}

// An SDR curve: a straight toe up to its knee, then a power, mirrored for negative values (which
// mixing wide primaries into narrow ones gives often). The toe and the power meet with a small
// step, so the toe is worked out apart and only the power comes from a table (sampled past the
// knee too, smooth there).
struct LinearToe {
    // Output over input on the toe. A decoder passes the reciprocal of the encoding slope, so both
    // directions multiply.
    float slope;
    // The least float at or above the curve's knee, which is given in double; none of the knees is
    // a float, so the toe takes what the exact curve's < or <= gives it.
    float knee;
    // Its result is used from the knee upwards; the vector form looks it up for all lanes and
    // drops what it does not need.
    CurveTable power;

    LinearToe(double slope, double knee, CurveTable power)
        : slope(float(slope)), knee(float(knee)), power(std::move(power))
    {
        // The cast rounds to the nearest float, so it falls short of the knee by less than one
        // step, and a single nextafter is enough.
        if (double(this->knee) < knee) this->knee = std::nextafter(this->knee, 1.0f);
    }

    float operator()(float x) const
    {
        const float a = std::fabs(x);
        // The curve is worked out on |x| and given the sign of x, the same odd extension that
        // `mirrored` gives the exact curves.
        return std::copysign(a < knee ? a * slope : power(a), x);
    }

#if defined(TAMRIN_VECTOR_ROWS)
    TAMRIN_VECTOR_TARGET __m256 operator()(__m256 x) const
    {
        // -0.0f has only the sign bit set: andnot strips it from x to give |x|, and the last line
        // puts it back on the result.
        const __m256 sign = _mm256_set1_ps(-0.0f);
        const __m256 a = _mm256_andnot_ps(sign, x);
        const __m256 toe = _mm256_cmp_ps(a, _mm256_set1_ps(knee), _CMP_LT_OQ);
        // Both pieces are computed for eight lanes and the mask picks one. The comparison is false
        // for NaN, so a NaN goes through the table as in the scalar form.
        const __m256 out = _mm256_blendv_ps(power(a), _mm256_mul_ps(a, _mm256_set1_ps(slope)), toe);
        return _mm256_or_ps(out, _mm256_and_ps(sign, x));
    }
#endif
};

// The HDR curves as tables: their powers and exponentials, per channel and pixel, were most of an
// HDR frame's render. Against the exact curves the encoded side is off by less than 1e-6 and the
// linear side by less than 1e-5 of its value (the tests hold both). A conversion between an HDR
// space and an SDR one (an HLG phone clip baked into Rec.709, a Rec.709 clip into a PQ render)
// reads the SDR side's curve from a table too, as closely; between SDR spaces the curves stay exact.
struct HDRCurves {
    // Division by the reference white is part of this table, so a lookup gives finished linear
    // light. hlgDecode gives scene light, which still needs the system gain.
    CurveTable pqDecode{[](double e) { return transfer::pqDecodeNits(e) / kReferenceWhiteNits; }, -24, 1, 10};
    CurveTable pqEncode{pqEncodeUnclamped, -40, 6, 8};
    CurveTable hlgDecode{transfer::hlgInverseOETF, -24, 2, 10};
    CurveTable hlgEncode{transfer::hlgOETF, -40, 4, 8};
    // Holds only Ys^0.2. The factor 1000 / 203 is left to the code that looks it up.
    CurveTable hlgSystemGain{[](double y) { return std::pow(y, kHlgGamma - 1); }, -40, 6, 8};
    CurveTable hlgInverseSystemGain{[](double y) { return std::pow(y, (1 - kHlgGamma) / kHlgGamma); }, -40, 8, 8};
    LinearToe bt709Decode{1 / kBt709Slope, kBt709EncodedKnee, CurveTable{bt709DecodePower, -24, 2, 10}};
    LinearToe bt709Encode{kBt709Slope, kBt709LinearKnee, CurveTable{bt709EncodePower, -40, 6, 8}};
    LinearToe sRGBDecode{1 / kSRGBSlope, kSRGBEncodedKnee, CurveTable{sRGBDecodePower, -24, 2, 10}};
    LinearToe sRGBEncode{kSRGBSlope, kSRGBLinearKnee, CurveTable{sRGBEncodePower, -40, 6, 8}};
};

const HDRCurves& hdrCurves()
{
    // C++ runs this initialisation once even when several threads arrive together. The first HDR
    // conversion pays for building the tables.
    static const HDRCurves curves;
    return curves;
}

// 10000 nits in linear units, about 49.26. The tabled PQ curve has no upper limit of its own, so
// the encoders cap their input here to keep the signal from passing 1.
constexpr float kPQLinearCeiling = float(10000.0 / kReferenceWhiteNits);

void decodeTabled(T t, const std::array<float, 3>& w, float rgb[3])
{
    const HDRCurves& k = hdrCurves();
    switch (t) {
    case T::pq:
        // The same limits as in pqDecodeNits, applied before the lookup because the table holds
        // the curve for signals up to 1.
        for (int i = 0; i < 3; ++i) rgb[i] = k.pqDecode(std::clamp(rgb[i], 0.0f, 1.0f));
        return;
    case T::hlg: {
        for (int i = 0; i < 3; ++i) rgb[i] = k.hlgDecode(std::max(rgb[i], 0.0f));
        const float ys = w[0] * rgb[0] + w[1] * rgb[1] + w[2] * rgb[2];
        const float gain = ys > 0 ? float(kHlgPeakNits / kReferenceWhiteNits) * k.hlgSystemGain(ys) : 0.0f;
        for (int i = 0; i < 3; ++i) rgb[i] *= gain;
        return;
    }
    case T::bt709:
        for (int i = 0; i < 3; ++i) rgb[i] = k.bt709Decode(rgb[i]);
        return;
    case T::sRGB:
        for (int i = 0; i < 3; ++i) rgb[i] = k.sRGBDecode(rgb[i]);
        return;
    case T::linear: return;
    }
}

void encodeTabled(T t, const std::array<float, 3>& w, float rgb[3])
{
    const HDRCurves& k = hdrCurves();
    switch (t) {
    case T::pq:
        for (int i = 0; i < 3; ++i) rgb[i] = k.pqEncode(std::min(rgb[i], kPQLinearCeiling));
        return;
    case T::hlg: {
        // Linear 1.0 becomes 0.203 of the HLG peak. For white, the gain is 0.203^(-1/6) = 1.304,
        // the scene light 0.265 and the signal about 0.75.
        constexpr float toDisplay = float(kReferenceWhiteNits / kHlgPeakNits);
        float f[3];
        for (int i = 0; i < 3; ++i) f[i] = std::max(rgb[i], 0.0f) * toDisplay;
        const float yd = w[0] * f[0] + w[1] * f[1] + w[2] * f[2];
        const float gain = yd > 0 ? k.hlgInverseSystemGain(yd) : 0.0f;
        for (int i = 0; i < 3; ++i) rgb[i] = k.hlgEncode(f[i] * gain);
        return;
    }
    case T::bt709:
        for (int i = 0; i < 3; ++i) rgb[i] = k.bt709Encode(rgb[i]);
        return;
    case T::sRGB:
        for (int i = 0; i < 3; ++i) rgb[i] = k.sRGBEncode(rgb[i]);
        return;
    case T::linear: return;
    }
}

#if defined(TAMRIN_VECTOR_ROWS)
// The tabled conversion eight pixels at a time: the same formulas, so both forms agree to float
// rounding.
struct TabledVector {
    // decode8 reads `from` and encode8 reads `to`. A linear transfer matches none of their
    // branches, so the colour passes unchanged.
    T from, to;
    // Luminance weights of the source and target primaries; only the HLG branches read them.
    std::array<float, 3> wFrom, wTo;
    Matrix3 m;
    // True when the primaries are equal, which lets mix8 return at once.
    bool matrixIdentity;

    TAMRIN_VECTOR_TARGET static __m256 luma(const std::array<float, 3>& w, __m256 r, __m256 g, __m256 b)
    {
        return _mm256_fmadd_ps(_mm256_set1_ps(w[2]), b,
                               _mm256_fmadd_ps(_mm256_set1_ps(w[1]), g, _mm256_mul_ps(_mm256_set1_ps(w[0]), r)));
    }

    TAMRIN_VECTOR_TARGET void decode8(vectorRows::Pixels8& c) const
    {
        const HDRCurves& k = hdrCurves();
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
        // max(zero, v) and min(one, v) keep a NaN, as the scalar clamps do.
        if (from == T::pq) {
            for (__m256* v : {&c.r, &c.g, &c.b}) *v = k.pqDecode(_mm256_min_ps(one, _mm256_max_ps(zero, *v)));
        } else if (from == T::hlg) {
            for (__m256* v : {&c.r, &c.g, &c.b}) *v = k.hlgDecode(_mm256_max_ps(zero, *v));
            const __m256 ys = luma(wFrom, c.r, c.g, c.b);
            const __m256 lit = _mm256_cmp_ps(ys, zero, _CMP_GT_OQ);
            // The mask zeroes the gain in lanes whose luminance is not above zero, whatever the
            // table returned for them, in place of the scalar form's condition.
            const __m256 gain = _mm256_and_ps(
                lit, _mm256_mul_ps(_mm256_set1_ps(float(kHlgPeakNits / kReferenceWhiteNits)), k.hlgSystemGain(ys)));
            for (__m256* v : {&c.r, &c.g, &c.b}) *v = _mm256_mul_ps(*v, gain);
        } else if (from == T::bt709) {
            for (__m256* v : {&c.r, &c.g, &c.b}) *v = k.bt709Decode(*v);
        } else if (from == T::sRGB) {
            for (__m256* v : {&c.r, &c.g, &c.b}) *v = k.sRGBDecode(*v);
        }
    }

    TAMRIN_VECTOR_TARGET void encode8(vectorRows::Pixels8& c) const
    {
        const HDRCurves& k = hdrCurves();
        const __m256 zero = _mm256_setzero_ps();
        if (to == T::pq) {
            const __m256 ceiling = _mm256_set1_ps(kPQLinearCeiling);
            // The ceiling is the first operand because _mm256_min_ps returns the second when
            // either is NaN, so a NaN pixel stays NaN, as with std::min in encodeTabled.
            for (__m256* v : {&c.r, &c.g, &c.b}) *v = k.pqEncode(_mm256_min_ps(ceiling, *v));
        } else if (to == T::hlg) {
            const __m256 toDisplay = _mm256_set1_ps(float(kReferenceWhiteNits / kHlgPeakNits));
            // The channels now hold display light as a fraction of the peak, the role of f in
            // encodeTabled; luma must read them after this step.
            for (__m256* v : {&c.r, &c.g, &c.b}) *v = _mm256_mul_ps(_mm256_max_ps(zero, *v), toDisplay);
            const __m256 yd = luma(wTo, c.r, c.g, c.b);
            const __m256 gain = _mm256_and_ps(_mm256_cmp_ps(yd, zero, _CMP_GT_OQ), k.hlgInverseSystemGain(yd));
            for (__m256* v : {&c.r, &c.g, &c.b}) *v = k.hlgEncode(_mm256_mul_ps(*v, gain));
        } else if (to == T::bt709) {
            for (__m256* v : {&c.r, &c.g, &c.b}) *v = k.bt709Encode(*v);
        } else if (to == T::sRGB) {
            for (__m256* v : {&c.r, &c.g, &c.b}) *v = k.sRGBEncode(*v);
        }
    }

    TAMRIN_VECTOR_TARGET void mix8(vectorRows::Pixels8& c) const
    {
        if (matrixIdentity) return;
        auto row = [&](int i) TAMRIN_VECTOR_TARGET {
            return _mm256_fmadd_ps(_mm256_set1_ps(m[std::size_t(i + 2)]), c.b,
                                   _mm256_fmadd_ps(_mm256_set1_ps(m[std::size_t(i + 1)]), c.g,
                                                   _mm256_mul_ps(_mm256_set1_ps(m[std::size_t(i)]), c.r)));
        };
        // All three rows are computed before c is written, because each reads the old red, green
        // and blue. The argument is the index of the row's first entry in m.
        const __m256 r = row(0), g = row(3), b = row(6);
        c.r = r, c.g = g, c.b = b;
    }

    // Converts the leading multiple of eight pixels; returns how many.
    TAMRIN_VECTOR_TARGET std::size_t apply(float* px, std::size_t count) const
    {
        const __m256 zero = _mm256_setzero_ps();
        std::size_t i = 0;
        // Eight pixels are 32 floats. For 19 pixels the loop converts 16 and returns 16, leaving 3
        // for the caller.
        for (; i + 8 <= count; i += 8, px += 32) {
            const vectorRows::Pixels8 in = vectorRows::load8(px);
            vectorRows::Pixels8 c = in;
            const bool opaque = vectorRows::opaque8(in);
            // Marks lanes with alpha at or below zero. The division still runs in them and may
            // give infinity or NaN, which the andnot wipes to 0.
            const __m256 clear = _mm256_cmp_ps(in.a, zero, _CMP_LE_OQ);
            if (!opaque) {
                // Clear lanes become black and stay so; the others are divided into straight colour.
                c.r = _mm256_andnot_ps(clear, _mm256_div_ps(in.r, in.a));
                c.g = _mm256_andnot_ps(clear, _mm256_div_ps(in.g, in.a));
                c.b = _mm256_andnot_ps(clear, _mm256_div_ps(in.b, in.a));
            }
            decode8(c);
            mix8(c);
            encode8(c);
            if (!opaque) {
                // Zeroed only for this multiplication, so clear lanes end as exact black even
                // where a curve gives a little more than 0 for black, as PQ does. The stored alpha
                // is the original.
                const __m256 a = _mm256_andnot_ps(clear, in.a);
                c.r = _mm256_mul_ps(c.r, a), c.g = _mm256_mul_ps(c.g, a), c.b = _mm256_mul_ps(c.b, a);
            }
            c.a = in.a;
            vectorRows::store8(px, c);
        }
        return i;
    }
};
#endif

} // namespace

ColorConversion::ColorConversion(const ColorSpace& from, const ColorSpace& to)
    : from_(from), to_(to), matrix_(primariesConversion(from.primaries, to.primaries))
{
    // Equal primaries alone, as from linearRec709 to sRGB, save just the mixing; with equal
    // transfers too there is nothing to convert.
    matrixIdentity_ = from.primaries == to.primaries;
    identity_ = matrixIdentity_ && from.transfer == to.transfer;
}

namespace {

// Decodes, mixes the primaries and encodes the straight colour of each pixel, in `Number`
// precision; clear pixels become black.
template <typename Number, typename Decode, typename Encode>
void convertStraight(float* px, std::size_t count, const Matrix3& m, bool matrixIdentity, Decode&& decodeColour,
                     Encode&& encodeColour)
{
    for (std::size_t i = 0; i < count; ++i, px += 4) {
        const float a = px[3];
        if (a <= 0) {
            px[0] = px[1] = px[2] = 0;
            continue;
        }
        // The curves are not linear, so they must see straight colour: 0.25 at alpha 0.5 has to be
        // decoded as 0.5. The quotient is taken in float and then widened, which CodeConversion
        // repeats to start from the same values.
        Number c[3] = {px[0] / a, px[1] / a, px[2] / a};
        decodeColour(c);
        if (!matrixIdentity) {
            // Copies, because each new channel needs all three old ones.
            const Number r = c[0], g = c[1], b = c[2];
            c[0] = m[0] * r + m[1] * g + m[2] * b;
            c[1] = m[3] * r + m[4] * g + m[5] * b;
            c[2] = m[6] * r + m[7] * g + m[8] * b;
        }
        encodeColour(c);
        px[0] = static_cast<float>(c[0] * a);
        px[1] = static_cast<float>(c[1] * a);
        px[2] = static_cast<float>(c[2] * a);
    }
}

// A conversion with an HDR curve on either side, in float with the curves from tables.
void applyTabled(const ColorSpace& from, const ColorSpace& to, const Matrix3& m, bool matrixIdentity, float* px,
                 std::size_t count)
{
    const auto wFrom = lumaWeights(from.primaries);
    const auto wTo = lumaWeights(to.primaries);
#if defined(TAMRIN_VECTOR_ROWS)
    if (vectorRows::enabled()) {
        // The vector form takes whole groups of eight. Moving px and count past them leaves at
        // most seven pixels for the scalar loop, which otherwise takes the full row.
        const std::size_t done = TabledVector{from.transfer, to.transfer, wFrom, wTo, m, matrixIdentity}.apply(px, count);
        px += done * 4;
        count -= done;
    }
#endif
    convertStraight<float>(px, count, m, matrixIdentity, [&](float* c) { decodeTabled(from.transfer, wFrom, c); },
                           [&](float* c) { encodeTabled(to.transfer, wTo, c); });
}

} // namespace

void ColorConversion::apply(float* px, std::size_t count) const
{
    // Pixels stay bit for bit as they are, including any colour under zero alpha, which
    // convertStraight would set to black.
    if (identity_) return;
    const auto& m = matrix_;
    if (from_.isLinear() && to_.isLinear()) {
        // A matrix commutes with premultiplication.
        for (std::size_t i = 0; i < count; ++i, px += 4) {
            // No division by alpha is needed here, so clear pixels need no special case and their
            // colour is mixed like any other.
            const float r = px[0], g = px[1], b = px[2];
            px[0] = m[0] * r + m[1] * g + m[2] * b;
            px[1] = m[3] * r + m[4] * g + m[5] * b;
            px[2] = m[6] * r + m[7] * g + m[8] * b;
        }
        return;
    }
    if (isHDR(from_.transfer) || isHDR(to_.transfer))
        return applyTabled(from_, to_, matrix_, matrixIdentity_, px, count);
    // With PQ and HLG gone to the tabled route, decode and encode do not read these weights; they
    // fill the common signature.
    const auto wFrom = lumaWeights(from_.primaries);
    const auto wTo = lumaWeights(to_.primaries);
    convertStraight<double>(px, count, m, matrixIdentity_, [&](double* c) { decode(from_.transfer, wFrom, c); },
                            [&](double* c) { encode(to_.transfer, wTo, c); });
}

// Fills two tables over the 256 codes: decoded_ has the linear value in double, for use before a
// matrix, and converted_ the finished float, for equal primaries. When tabled_ is false both are
// left unused and apply passes the row to conversion_.
CodeConversion::CodeConversion(const ColorConversion& conversion) : conversion_(conversion)
{
    const auto& from = conversion.from_;
    const auto& to = conversion.to_;
    // The curves an SDR conversion works out in double precision; the others are cheap already.
    tabled_ = !conversion.identity_ && !(from.isLinear() && to.isLinear()) && !isHDR(from.transfer) &&
              !isHDR(to.transfer);
    if (!tabled_) return;
    // Every code as an opaque grey, read as any row is.
    std::vector<std::uint8_t> codes(256 * 4);
    for (std::size_t code = 0; code < 256; ++code)
        for (std::size_t k = 0; k < 4; ++k) codes[code * 4 + k] = k == 3 ? 255 : std::uint8_t(code);
    std::vector<float> grey(256 * 4);
    // Going through readRow gives each code the same float that it has in a real row, so the
    // tables and the direct route start from equal values.
    imaging::readRow(kCVPixelFormatType_32BGRA, codes.data(), grey.data(), 256);
    const auto w = lumaWeights(from.primaries);
    for (std::size_t code = 0; code < 256; ++code) {
        // As `convertStraight` takes the straight colour.
        const float* px = &grey[code * 4];
        double c[3] = {px[0] / px[3], px[1] / px[3], px[2] / px[3]};
        decode(from.transfer, w, c);
        // The pixel is grey and the SDR curves treat channels alike, so one channel serves for all
        // three.
        decoded_[code] = c[0];
    }
    // Overwrites grey in place, so it must follow the loop that fills decoded_ from the
    // unconverted values.
    conversion.apply(grey.data(), 256);
    for (std::size_t code = 0; code < 256; ++code) converted_[code] = grey[code * 4];
}

// rgba must already hold the floats read from the same pixels in bgra: the fallbacks convert it in
// place, while the codes in bgra only index the tables.
void CodeConversion::apply(const unsigned char* bgra, float* rgba, std::size_t pixelCount) const
{
    if (!tabled_) return conversion_.apply(rgba, pixelCount);
    const auto& m = conversion_.matrix_;
    const auto wTo = lumaWeights(conversion_.to_.primaries);
    const auto transfer = conversion_.to_.transfer;
    for (std::size_t i = 0; i < pixelCount; ++i, bgra += 4, rgba += 4) {
        // Dividing a premultiplied colour by its alpha can give values that belong to none of the
        // 256 codes, so such a pixel takes the full route alone.
        if (bgra[3] != 255) {
            conversion_.apply(rgba, 1);
            continue;
        }
        if (conversion_.matrixIdentity_) {
            // The bytes run blue, green, red, alpha, so red is looked up from index 2 and blue
            // from index 0. Alpha in rgba[3] is left as it was read.
            rgba[0] = converted_[bgra[2]];
            rgba[1] = converted_[bgra[1]];
            rgba[2] = converted_[bgra[0]];
            continue;
        }
        // Joins the exact route after its decoding step, in double. Only the three decodes are
        // saved; the encode depends on the mixed colour and cannot be looked up by code.
        const double r = decoded_[bgra[2]], g = decoded_[bgra[1]], b = decoded_[bgra[0]];
        double c[3] = {m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b, m[6] * r + m[7] * g + m[8] * b};
        encode(transfer, wTo, c);
        for (int k = 0; k < 3; ++k) rgba[k] = static_cast<float>(c[k] * rgba[3]);
    }
}

namespace {

// Every 16-bit code's linear value, from the code as reading a row makes it (code/65535 in float).
std::vector<float> codeTable(double (*curve)(double))
{
    // One entry for each 16-bit value, so a code used as an index cannot run past the end.
    std::vector<float> table(65536);
    for (std::size_t code = 0; code < table.size(); ++code)
        table[code] = static_cast<float>(curve(static_cast<float>(code) * (1.0f / 65535.0f)));
    return table;
}

const std::vector<float>& pqCodes()
{
    // Finished linear light in units of 203 nits, since PQ needs nothing from the other channels.
    static const std::vector<float> table =
        codeTable([](double e) { return transfer::pqDecodeNits(std::clamp(e, 0.0, 1.0)) / kReferenceWhiteNits; });
    return table;
}

const std::vector<float>& hlgCodes()
{
    // Scene light only. The system gain depends on all three channels, so it cannot be part of a
    // table by code; readLinearRow applies it afterwards.
    static const std::vector<float> table = codeTable(transfer::hlgInverseOETF);
    return table;
}

} // namespace

namespace imaging {

#if defined(TAMRIN_VECTOR_ROWS)
// The HLG system gain on opaque scene-linear pixels, eight at a time; returns how many it did.
TAMRIN_VECTOR_TARGET std::size_t hlgSystemGainRows(float* rgba, std::size_t count, const std::array<float, 3>& w)
{
    const HDRCurves& k = hdrCurves();
    const __m256 zero = _mm256_setzero_ps(), peak = _mm256_set1_ps(float(kHlgPeakNits / kReferenceWhiteNits));
    std::size_t i = 0;
    // Stops when fewer than eight pixels are left; the caller's scalar loop finishes them.
    for (; i + 8 <= count; i += 8) {
        vectorRows::Pixels8 c = vectorRows::load8(rgba + i * 4);
        const __m256 ys = TabledVector::luma(w, c.r, c.g, c.b);
        const __m256 gain = _mm256_and_ps(_mm256_cmp_ps(ys, zero, _CMP_GT_OQ), _mm256_mul_ps(peak, k.hlgSystemGain(ys)));
        c.r = _mm256_mul_ps(c.r, gain), c.g = _mm256_mul_ps(c.g, gain), c.b = _mm256_mul_ps(c.b, gain);
        vectorRows::store8(rgba + i * 4, c);
    }
    return i;
}
#endif

bool readLinearRow(const std::uint8_t* src, const ColorSpace& from, const ColorSpace& to, float* rgba, std::size_t count)
{
    // With equal primaries and a linear target there is no matrix and no encoding, so lookups,
    // plus the gain for HLG, are the whole conversion. Other cases return false with rgba
    // untouched.
    if (!isHDR(from.transfer) || !to.isLinear() || from.primaries != to.primaries) return false;
    const std::vector<float>& table = from.transfer == T::pq ? pqCodes() : hlgCodes();
    for (std::size_t i = 0; i < count; ++i, src += 8, rgba += 4) {
        std::uint16_t code[4]; // little-endian, as the format is
        // Copied bytewise, so src need not be aligned for 16-bit reads.
        std::memcpy(code, src, sizeof code);
        // One pixel that is not opaque gives up the whole row. Earlier pixels have been written by
        // then, so after false the caller must treat the contents of rgba as undefined and fill
        // them anew.
        if (code[3] != 65535) return false;
        rgba[0] = table[code[0]];
        rgba[1] = table[code[1]];
        rgba[2] = table[code[2]];
        rgba[3] = 1;
    }
    if (from.transfer == T::hlg) {
        // The lookup loop moved rgba to the end of the row; this takes it back to the first pixel.
        rgba -= 4 * count;
        const auto w = lumaWeights(from.primaries);
        const HDRCurves& k = hdrCurves();
        std::size_t i = 0;
#if defined(TAMRIN_VECTOR_ROWS)
        // The vector form counts pixels and i counts floats, hence the 4: for 19 pixels it returns
        // 16 and the scalar loop starts at float 64.
        if (vectorRows::enabled()) i = hlgSystemGainRows(rgba, count, w) * 4;
#endif
        for (; i < count * 4; i += 4) {
            float* px = rgba + i;
            const float ys = w[0] * px[0] + w[1] * px[1] + w[2] * px[2];
            // The same gain as in decodeTabled, with 0 for black. Alpha is 1 here, so the stored
            // colour is already straight and no division comes first.
            const float gain = ys > 0 ? float(kHlgPeakNits / kReferenceWhiteNits) * k.hlgSystemGain(ys) : 0.0f;
            for (int c = 0; c < 3; ++c) px[c] *= gain;
        }
    }
    return true;
}

} // namespace imaging

} // namespace platform
