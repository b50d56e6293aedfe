#include "Platform/Image/ColorSpace.h"

#include <algorithm>
#include <cmath>

namespace platform {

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

Mat multiply(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return r;
}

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
        const double x = xy[c * 2], y = xy[c * 2 + 1];
        m[0 * 3 + c] = x / y;
        m[1 * 3 + c] = 1.0;
        m[2 * 3 + c] = (1 - x - y) / y;
    }
    const Mat inv = invert(m);
    const double W[3] = {wx / wy, 1.0, (1 - wx - wy) / wy};
    for (int c = 0; c < 3; ++c) {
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
constexpr Matrix3 k709to2020 = {0.627404f, 0.329283f, 0.043313f, 0.069097f, 0.919540f, 0.011362f,
                                0.016391f, 0.088013f, 0.895595f};
constexpr Matrix3 kSmpteCto709 = {0.939542f, 0.050181f, 0.010277f, 0.017772f, 0.965793f, 0.016435f,
                                  -0.001622f, -0.004370f, 1.005991f};

constexpr double kReferenceWhiteNits = 203.0;
constexpr double kHlgPeakNits = 1000.0;
constexpr double kHlgGamma = 1.2;

double mirrored(double v, double (*f)(double)) { return v < 0 ? -f(-v) : f(v); }

} // namespace

Matrix3 primariesConversion(ColorSpace::Primaries from, ColorSpace::Primaries to)
{
    using P = ColorSpace::Primaries;
    if (from == to) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (from == P::bt2020 && to == P::bt709) return k2020to709;
    if (from == P::bt709 && to == P::bt2020) return k709to2020;
    if (from == P::smpteC && to == P::bt709) return kSmpteCto709;
    return toFloat(multiply(invert(toXYZ(to)), toXYZ(from)));
}

Matrix3 rgbToXYZ(ColorSpace::Primaries primaries) { return toFloat(toXYZ(primaries)); }

std::array<float, 3> lumaWeights(ColorSpace::Primaries primaries)
{
    const Mat m = toXYZ(primaries);
    return {static_cast<float>(m[3]), static_cast<float>(m[4]), static_cast<float>(m[5])};
}

namespace transfer {

double bt709Encode(double l) { return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099; }
double bt709Decode(double e) { return e < 0.081 ? e / 4.5 : std::pow((e + 0.099) / 1.099, 1.0 / 0.45); }
double sRGBEncode(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055; }
double sRGBDecode(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

namespace {
constexpr double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
constexpr double ha = 0.17883277, hb = 0.28466892, hc = 0.55991073;
} // namespace

double pqEncodeNits(double nits)
{
    const double y = std::clamp(nits / 10000.0, 0.0, 1.0);
    const double p = std::pow(y, m1);
    return std::pow((c1 + c2 * p) / (1 + c3 * p), m2);
}

double pqDecodeNits(double e)
{
    const double p = std::pow(std::clamp(e, 0.0, 1.0), 1.0 / m2);
    const double y = std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
    return 10000.0 * y;
}

double hlgOETF(double x)
{
    x = std::max(x, 0.0);
    return x <= 1.0 / 12.0 ? std::sqrt(3 * x) : ha * std::log(12 * x - hb) + hc;
}

double hlgInverseOETF(double e)
{
    e = std::max(e, 0.0);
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
        for (int i = 0; i < 3; ++i) rgb[i] = transfer::pqDecodeNits(rgb[i]) / kReferenceWhiteNits;
        return;
    case T::hlg: {
        for (int i = 0; i < 3; ++i) rgb[i] = transfer::hlgInverseOETF(rgb[i]);
        const double ys = w[0] * rgb[0] + w[1] * rgb[1] + w[2] * rgb[2];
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
        for (int i = 0; i < 3; ++i) f[i] = std::max(rgb[i], 0.0) * kReferenceWhiteNits / kHlgPeakNits;
        const double yd = w[0] * f[0] + w[1] * f[1] + w[2] * f[2];
        const double gain = yd > 0 ? std::pow(yd, (1 - kHlgGamma) / kHlgGamma) : 0.0;
        for (int i = 0; i < 3; ++i) rgb[i] = transfer::hlgOETF(f[i] * gain);
        return;
    }
    }
}

} // namespace

ColorConversion::ColorConversion(const ColorSpace& from, const ColorSpace& to)
    : from_(from), to_(to), matrix_(primariesConversion(from.primaries, to.primaries))
{
    matrixIdentity_ = from.primaries == to.primaries;
    identity_ = matrixIdentity_ && from.transfer == to.transfer;
}

void ColorConversion::apply(float* px, std::size_t count) const
{
    if (identity_) return;
    const auto& m = matrix_;
    if (from_.isLinear() && to_.isLinear()) {
        // A matrix commutes with premultiplication.
        for (std::size_t i = 0; i < count; ++i, px += 4) {
            const float r = px[0], g = px[1], b = px[2];
            px[0] = m[0] * r + m[1] * g + m[2] * b;
            px[1] = m[3] * r + m[4] * g + m[5] * b;
            px[2] = m[6] * r + m[7] * g + m[8] * b;
        }
        return;
    }
    const auto wFrom = lumaWeights(from_.primaries);
    const auto wTo = lumaWeights(to_.primaries);
    for (std::size_t i = 0; i < count; ++i, px += 4) {
        const float a = px[3];
        if (a <= 0) {
            px[0] = px[1] = px[2] = 0;
            continue;
        }
        double c[3] = {px[0] / a, px[1] / a, px[2] / a};
        decode(from_.transfer, wFrom, c);
        if (!matrixIdentity_) {
            const double r = c[0], g = c[1], b = c[2];
            c[0] = m[0] * r + m[1] * g + m[2] * b;
            c[1] = m[3] * r + m[4] * g + m[5] * b;
            c[2] = m[6] * r + m[7] * g + m[8] * b;
        }
        encode(to_.transfer, wTo, c);
        px[0] = static_cast<float>(c[0] * a);
        px[1] = static_cast<float>(c[1] * a);
        px[2] = static_cast<float>(c[2] * a);
    }
}

} // namespace platform
