/*
 * Holds colour conversion to published numbers and to double-precision formulas. A ColorConversion
 * is built from a source and a target space and rewrites a row of premultiplied RGBA floats in
 * place. The faster routes (tables of 8-bit codes, vector forms, direct reading of 16-bit HDR
 * rows) are then compared with it or with the formulas. For the HDR spaces linear 1.0 stands for
 * 203 nits, which ties the PQ and HLG tests together. Tests that switch the vector forms off turn
 * them on again, because that switch is shared state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/PixelRows.h"
#include "Platform/Image/VectorRows.h"
#include "Platform/Media/PixelBuffer.h"

using namespace platform;

namespace {

// The array comes in by value, so the in-place conversion changes a copy; the count of 1 is in
// pixels, not floats.
std::array<float, 4> convert(std::array<float, 4> px, const ColorSpace& from, const ColorSpace& to)
{
    ColorConversion(from, to).apply(px.data(), 1);
    return px;
}

TEST(ColorSpaceTest, PublishedCurveValues)
{
    struct Case {
        double value, expected;
        double (*fn)(double);
    };
    // The small inputs sit on or near the joins of their curves: BT.709 is still linear at 0.01
    // (4.5 * 0.01 = 0.045), and HLG gives sqrt(3 / 12) = 0.5 at 1/12.
    const Case cases[] = {
        {100, 0.508078, transfer::pqEncodeNits},    {203, 0.580689, transfer::pqEncodeNits},
        {1000, 0.751827, transfer::pqEncodeNits},   {0.5, 0.705515, transfer::bt709Encode},
        {0.01, 0.045, transfer::bt709Encode},      {0.04045, 0.04045 / 12.92, transfer::sRGBDecode},
        {1.0 / 12, 0.5, transfer::hlgOETF},         {1.0, 1.0, transfer::hlgOETF},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.fn(c.value), c.expected, 2e-4) << c.value;
}

TEST(ColorSpaceTest, SRGBColoursMatchedIntoRec709)
{
    // Both spaces share their primaries, so grey input isolates the curves: 0.1 decodes to about
    // 0.0100, which the linear toe of BT.709 turns into 0.0451.
    for (auto [in, out] : {std::pair{0.5f, 0.4502f}, {0.85f, 0.8322f}, {0.1f, 0.0451f}, {0.0f, 0.0f}, {1.0f, 1.0f}}) {
        const auto px = convert({in, in, in, 1}, ColorSpace::sRGB(), ColorSpace::rec709());
        EXPECT_NEAR(px[0], out, 2e-4) << in;
        EXPECT_NEAR(px[2], out, 2e-4) << in;
    }
}

// Rows read from 8-bit pictures convert through tables of their codes: every code of every
// channel, opaque or not, comes out bit for bit as the conversion of each pixel gives it.
TEST(ColorSpaceTest, EightBitRowsConvertFromTablesAsEachPixelWould)
{
    const std::pair<ColorSpace, ColorSpace> pairs[] = {
        {ColorSpace::sRGB(), ColorSpace::rec709()},        {ColorSpace::displayP3(), ColorSpace::rec709()},
        {ColorSpace::rec709(), ColorSpace::sRGB()},        {ColorSpace::sRGB(), ColorSpace::linearRec709()},
        {ColorSpace::smpteC601(), ColorSpace::rec709()},   {ColorSpace::linearRec709(), ColorSpace::rec709()},
        {ColorSpace::sRGB(), ColorSpace::linearRec2020()}, {ColorSpace::rec2100HLG(), ColorSpace::rec709()},
        {ColorSpace::linearRec709(), ColorSpace::linearRec2020()}};
    // Each code in each channel, with the others apart from it, opaque and at three alphas.
    std::vector<std::uint8_t> bgra;
    for (const int alpha : {255, 254, 128, 0})
        for (int code = 0; code < 256; ++code) {
            const auto c = std::uint8_t(code);
            // Multiplying by 7 wraps modulo 256 and, 7 being odd, still reaches each code once. At
            // the lower alphas many colours exceed their alpha, which properly premultiplied
            // pixels would not, and both routes must agree there too.
            bgra.insert(bgra.end(), {c, std::uint8_t(255 - code), std::uint8_t(code * 7), std::uint8_t(alpha)});
        }
    const std::size_t count = bgra.size() / 4;
    for (const auto& [from, to] : pairs) {
        SCOPED_TRACE(from.name + " to " + to.name);
        std::vector<float> each(count * 4), tabled(count * 4);
        imaging::readRow(kCVPixelFormatType_32BGRA, bgra.data(), each.data(), count);
        // Copied before the conversion below overwrites the row, so both routes start from the
        // same floats.
        tabled = each;
        const ColorConversion conversion(from, to);
        conversion.apply(each.data(), count);
        CodeConversion(conversion).apply(bgra.data(), tabled.data(), count);
        // Comparing bytes is stricter than ==, since it tells -0 from +0 and accepts a NaN that
        // has identical bits.
        for (std::size_t i = 0; i < each.size(); ++i)
            ASSERT_EQ(std::memcmp(&each[i], &tabled[i], sizeof(float)), 0) << "value " << i << ": " << each[i] << " against " << tabled[i];
    }
}

TEST(ColorSpaceTest, HDRReferenceWhiteIsLinearOne)
{
    const auto pq = convert({0.580689f, 0.580689f, 0.580689f, 1}, ColorSpace::rec2100PQ(), ColorSpace::linearRec2020());
    EXPECT_NEAR(pq[1], 1.0, 1e-4);
    // An HLG signal of 0.75 decodes to a little over 203 nits on a 1000-nit display, about 1.0007
    // in linear terms, hence the wider tolerance.
    const auto hlg = convert({0.75f, 0.75f, 0.75f, 1}, ColorSpace::rec2100HLG(), ColorSpace::linearRec2020());
    EXPECT_NEAR(hlg[1], 1.0, 2e-3);
}

TEST(ColorSpaceTest, ConversionsRoundTripAndKeepPremultiplication)
{
    const ColorSpace spaces[] = {ColorSpace::rec709(),     ColorSpace::sRGB(),       ColorSpace::linearRec709(),
                                 ColorSpace::linearRec2020(), ColorSpace::rec2100PQ(), ColorSpace::rec2100HLG(),
                                 ColorSpace::displayP3(),  ColorSpace::smpteC601()};
    const std::array<float, 4> px{0.2f, 0.3f, 0.1f, 0.5f}; // premultiplied, colour (0.4, 0.6, 0.2)
    for (const auto& a : spaces)
        for (const auto& b : spaces) {
            // Read as PQ, this colour's green is far brighter than its red and gives a negative
            // red in Rec.709, so the way back works only if out-of-range values are kept, not
            // clamped. Pairs of a space with itself are included.
            const auto there = convert(px, a, b);
            EXPECT_EQ(there[3], 0.5f);
            const auto back = convert(there, b, a);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[std::size_t(c)], px[std::size_t(c)], 2e-4) << a.name << "→" << b.name;
        }
}

TEST(ColorSpaceTest, PrimariesMatricesKeepWhiteAndUsePublishedValues)
{
    using P = ColorSpace::Primaries;
    // The matrix is stored row by row: m[0] is the share of red in red, m[8] that of blue in blue.
    const auto m = primariesConversion(P::bt2020, P::bt709);
    EXPECT_FLOAT_EQ(m[0], 1.660491f);
    EXPECT_FLOAT_EQ(m[8], 1.118730f);
    for (P from : {P::bt709, P::bt2020, P::displayP3, P::smpteC})
        for (P to : {P::bt709, P::bt2020, P::displayP3, P::smpteC}) {
            const auto k = primariesConversion(from, to);
            // White (1, 1, 1) maps to the three row sums, so sums of one keep it white.
            for (int r = 0; r < 3; ++r) EXPECT_NEAR(k[r * 3] + k[r * 3 + 1] + k[r * 3 + 2], 1.0, 1e-4);
        }
    // Derived from the chromaticities: BT.709 → Display P3 and P3 red in extended sRGB, as published.
    const auto p3 = primariesConversion(P::bt709, P::displayP3);
    const float want[9] = {0.822462f, 0.177538f, 0, 0.033194f, 0.966806f, 0, 0.017083f, 0.072397f, 0.910520f};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(p3[std::size_t(i)], want[i], 2e-6) << i;
    // Display P3 red lies outside sRGB: its green and blue turn negative in linear light, and the
    // curve has to be mirrored through zero to carry them.
    const auto red = convert({1, 0, 0, 1}, ColorSpace::displayP3(), ColorSpace::sRGB());
    EXPECT_NEAR(red[0], 1.0931f, 1e-4);
    EXPECT_NEAR(red[1], -0.2267f, 1e-4);
    EXPECT_NEAR(red[2], -0.1501f, 1e-4);
    const auto w = lumaWeights(P::bt709);
    EXPECT_NEAR(w[0], 0.2126, 1e-4);
    EXPECT_NEAR(w[1], 0.7152, 1e-4);
}

// The exact steps of a conversion, in double precision.
void mixExactly(ColorSpace::Primaries from, ColorSpace::Primaries to, double c[3])
{
    const Matrix3 m = primariesConversion(from, to);
    // Copies are needed because c is overwritten while later rows still use the input values.
    const double r = c[0], g = c[1], b = c[2];
    for (int i = 0; i < 3; ++i) c[i] = m[std::size_t(i * 3)] * r + m[std::size_t(i * 3 + 1)] * g + m[std::size_t(i * 3 + 2)] * b;
}
// Extends a curve to negative input by odd symmetry: with bt709Encode, -0.01 gives -0.045.
// Out-of-gamut colours reach this after a change of primaries.
double mirroredExactly(double v, double (*curve)(double)) { return v < 0 ? -curve(-v) : curve(v); }
// Undoes the HLG signal curve, then applies the display gain for a 1000-nit peak. The gain depends
// on the luminance of all three channels, so it is worked out before any of them is scaled. Grey
// ends up as ys to the power 1.2, and a full grey signal of 1.0 gives 1000 / 203, about 4.93.
void hlgDecodeExactly(const std::array<float, 3>& w, double c[3])
{
    for (int i = 0; i < 3; ++i) c[i] = transfer::hlgInverseOETF(c[i]);
    const double ys = w[0] * c[0] + w[1] * c[1] + w[2] * c[2];
    for (int i = 0; i < 3; ++i) c[i] *= 1000.0 * std::pow(ys, 0.2) / 203.0;
}
// Reverses the display gain. Display luminance is yd = ys^1.2, so scene light is display light
// times yd^(1/1.2 - 1) = yd^(-1/6). Negative channels are cut to zero first, since a negative
// luminance raised to that power is not a number.
void hlgEncodeExactly(const std::array<float, 3>& w, double c[3])
{
    for (int i = 0; i < 3; ++i) c[i] = std::max(c[i], 0.0) * 203.0 / 1000.0;
    const double yd = w[0] * c[0] + w[1] * c[1] + w[2] * c[2];
    for (int i = 0; i < 3; ++i) c[i] = transfer::hlgOETF(c[i] * std::pow(yd, -1.0 / 6.0));
}

// The HDR conversions against the curves in double precision, on every scale the pictures use:
// the encoded side within 1e-6 (a fifteenth of a 16-bit step), the linear side within 1e-5 of its
// value, grey and coloured pixels, straight and premultiplied. Those between an HDR space and an
// SDR one, whose SDR curve is tabled too, carry the HDR side's error through the other curve: their
// encoded side is held within 1e-5 (two thirds of a 16-bit step).
TEST(ColorSpaceTest, HDRConversionsFollowTheExactCurves)
{
    const auto w = lumaWeights(ColorSpace::Primaries::bt2020);
    using Exact = void (*)(const std::array<float, 3>&, const std::array<float, 3>&, double out[3]);
    // A case pairs a conversion with a plain formula for the same result; the lambdas capture
    // nothing, so they convert to the function pointer. The tolerance is absolute for encoded
    // output and relative for linear output.
    struct Case {
        const char* name;
        ColorSpace from, to;
        double lowest, highest; // the straight input range
        bool encodedOut;
        double tolerance;
        Exact exact;
    };
    const Case cases[] = {
        {"PQ decode", ColorSpace::rec2100PQ(), ColorSpace::linearRec2020(), 1e-6, 1.0, false, 1e-5,
         [](const std::array<float, 3>&, const std::array<float, 3>& in, double out[3]) {
             for (int i = 0; i < 3; ++i) out[i] = transfer::pqDecodeNits(in[std::size_t(i)]) / 203.0;
         }},
        {"PQ encode", ColorSpace::linearRec2020(), ColorSpace::rec2100PQ(), 1e-12, 60.0, true, 1e-6,
         [](const std::array<float, 3>&, const std::array<float, 3>& in, double out[3]) {
             // The input range runs up to 60, or 60 * 203 = 12180 nits, beyond the 10000-nit top
             // of PQ.
             for (int i = 0; i < 3; ++i) out[i] = transfer::pqEncodeNits(in[std::size_t(i)] * 203.0);
         }},
        {"HLG decode", ColorSpace::rec2100HLG(), ColorSpace::linearRec2020(), 1e-6, 1.2, false, 1e-5,
         [](const std::array<float, 3>& wt, const std::array<float, 3>& in, double out[3]) {
             for (int i = 0; i < 3; ++i) out[i] = transfer::hlgInverseOETF(in[std::size_t(i)]);
             const double ys = wt[0] * out[0] + wt[1] * out[1] + wt[2] * out[2];
             for (int i = 0; i < 3; ++i) out[i] *= 1000.0 * std::pow(ys, 0.2) / 203.0;
         }},
        {"HLG encode", ColorSpace::linearRec2020(), ColorSpace::rec2100HLG(), 1e-9, 8.0, true, 1e-6,
         [](const std::array<float, 3>& wt, const std::array<float, 3>& in, double out[3]) {
             double f[3];
             for (int i = 0; i < 3; ++i) f[i] = in[std::size_t(i)] * 203.0 / 1000.0;
             const double yd = wt[0] * f[0] + wt[1] * f[1] + wt[2] * f[2];
             for (int i = 0; i < 3; ++i) out[i] = transfer::hlgOETF(f[i] * std::pow(yd, -1.0 / 6.0));
         }},
        {"HLG into Rec.709", ColorSpace::rec2100HLG(), ColorSpace::rec709(), 1e-6, 1.0, true, 1e-5,
         [](const std::array<float, 3>& wt, const std::array<float, 3>& in, double out[3]) {
             for (int i = 0; i < 3; ++i) out[i] = in[std::size_t(i)];
             // The HLG gain uses BT.2020 luminance weights, so it has to come before the change of
             // primaries. That change can leave negative channels, which the mirrored curve then
             // carries.
             hlgDecodeExactly(wt, out);
             mixExactly(ColorSpace::Primaries::bt2020, ColorSpace::Primaries::bt709, out);
             for (int i = 0; i < 3; ++i) out[i] = mirroredExactly(out[i], transfer::bt709Encode);
         }},
        {"Rec.709 into HLG", ColorSpace::rec709(), ColorSpace::rec2100HLG(), 1e-6, 1.0, true, 1e-5,
         [](const std::array<float, 3>& wt, const std::array<float, 3>& in, double out[3]) {
             for (int i = 0; i < 3; ++i) out[i] = mirroredExactly(in[std::size_t(i)], transfer::bt709Decode);
             mixExactly(ColorSpace::Primaries::bt709, ColorSpace::Primaries::bt2020, out);
             hlgEncodeExactly(wt, out);
         }},
        {"PQ into Display P3", ColorSpace::rec2100PQ(), ColorSpace::displayP3(), 1e-6, 1.0, true, 1e-5,
         [](const std::array<float, 3>&, const std::array<float, 3>& in, double out[3]) {
             for (int i = 0; i < 3; ++i) out[i] = transfer::pqDecodeNits(in[std::size_t(i)]) / 203.0;
             mixExactly(ColorSpace::Primaries::bt2020, ColorSpace::Primaries::displayP3, out);
             for (int i = 0; i < 3; ++i) out[i] = mirroredExactly(out[i], transfer::sRGBEncode);
         }},
        {"Display P3 into PQ", ColorSpace::displayP3(), ColorSpace::rec2100PQ(), 1e-6, 1.0, true, 1e-5,
         [](const std::array<float, 3>&, const std::array<float, 3>& in, double out[3]) {
             for (int i = 0; i < 3; ++i) out[i] = mirroredExactly(in[std::size_t(i)], transfer::sRGBDecode);
             mixExactly(ColorSpace::Primaries::displayP3, ColorSpace::Primaries::bt2020, out);
             for (int i = 0; i < 3; ++i) out[i] = transfer::pqEncodeNits(out[i] * 203.0);
         }},
    };
    constexpr int kSteps = 20000;
    for (const auto& c : cases) {
        // One long row of samples (grey and tinted, opaque and half covered), as the renderer passes rows.
        std::vector<float> row;
        std::vector<std::array<float, 3>> straight;
        for (int k = -1; k < kSteps; ++k) { // black first
            // Samples are spaced geometrically, so dark values get as many per decade as bright
            // ones: from 1e-6 to 1 the middle sample is about 1e-3, and a decade holds some 3333.
            const double v = k < 0 ? 0.0 : c.lowest * std::pow(c.highest / c.lowest, (k + 0.5) / kSteps);
            for (const auto& tint : {std::array<double, 3>{1, 1, 1}, {1, 0.35, 0.05}, {0.02, 0.6, 1}})
                for (const float alpha : {1.0f, 0.5f}) {
                    std::array<float, 3> colour{};
                    for (int i = 0; i < 3; ++i) {
                        row.push_back(float(v * tint[std::size_t(i)]) * alpha);
                        // Taken from the stored float rather than from v, so that rounding the
                        // input to float is not counted as conversion error.
                        colour[std::size_t(i)] = row.back() / alpha; // what the conversion reads
                    }
                    row.push_back(alpha);
                    straight.push_back(colour);
                }
        }
        for (const bool vector : {true, false}) {
            vectorRows::setEnabled(vector);
            std::vector<float> px = row;
            ColorConversion(c.from, c.to).apply(px.data(), straight.size());
            double worst = 0;
            for (std::size_t p = 0; p < straight.size(); ++p) {
                const float alpha = px[p * 4 + 3];
                ASSERT_EQ(alpha, row[p * 4 + 3]);
                double want[3];
                c.exact(w, straight[p], want);
                for (std::size_t i = 0; i < 3; ++i) {
                    const double got = px[p * 4 + i] / alpha;
                    // The floor of 1e-7 keeps a black or tiny target from dividing by zero in the
                    // relative error.
                    const double error = c.encodedOut ? std::abs(got - want[i]) : std::abs(got - want[i]) / std::max(want[i], 1e-7);
                    worst = std::max(worst, error);
                }
            }
            EXPECT_LT(worst, c.tolerance) << c.name << (vector ? " (vector form)" : "") << " is off by " << worst;
        }
        vectorRows::setEnabled(true);
    }
    // Clear pixels come out black in either form, beside opaque ones.
    for (const bool vector : {true, false}) {
        vectorRows::setEnabled(vector);
        std::vector<float> px;
        // Nine pixels are one more than a group of eight. The odd ones carry colour under zero
        // alpha, where recovering the straight colour would divide by zero.
        for (int k = 0; k < 9; ++k) px.insert(px.end(), {0.3f, 0.2f, 0.1f, k % 2 ? 0.0f : 1.0f});
        ColorConversion(ColorSpace::rec2100HLG(), ColorSpace::rec2100PQ()).apply(px.data(), 9);
        for (std::size_t k = 0; k < 9; ++k)
            EXPECT_EQ(px[k * 4] == 0 && px[k * 4 + 1] == 0 && px[k * 4 + 2] == 0, k % 2 == 1) << k << vector;
    }
    vectorRows::setEnabled(true);
}

// Opaque 16-bit HDR rows decoded code by code give what reading and converting them gives.
TEST(ColorSpaceTest, CodedHDRRowsReadStraightIntoLinear)
{
    std::vector<std::uint8_t> row;
    // 7919 is odd, so multiplying modulo 65536 reaches each code once: green covers the full range
    // in another order, and blue runs through it backwards. The low byte goes first to match the
    // little-endian format.
    for (std::uint32_t v = 0; v < 65536; ++v) // every code in red, others in green and blue
        for (const std::uint32_t code : {v, (v * 7919u) % 65536u, 65535u - v, 65535u}) {
            row.push_back(std::uint8_t(code & 0xFF));
            row.push_back(std::uint8_t(code >> 8));
        }
    const std::size_t count = row.size() / 8;
    // The row's tail is not a whole group of eight, so vector forms leave some to the plain loop.
    for (std::uint32_t p = 0; p < 3; ++p)
        for (const std::uint32_t code : {p * 9000u + 123u, 40000u - p * 777u, 65535u - p * 5u, 65535u}) {
            row.push_back(std::uint8_t(code & 0xFF));
            row.push_back(std::uint8_t(code >> 8));
        }
    // 65536 + 3 pixels, so groups of eight leave three over.
    const std::size_t withTail = row.size() / 8;
    for (const bool vectors : {false, true}) {
        vectorRows::setEnabled(vectors);
        for (const auto& space : {ColorSpace::rec2100PQ(), ColorSpace::rec2100HLG()}) {
            std::vector<float> direct(withTail * 4), converted(withTail * 4);
            // The direct route must accept an opaque HDR row whose primaries match the target;
            // reading to floats and then converting is the reference it is measured against.
            ASSERT_TRUE(imaging::readLinearRow(row.data(), space, ColorSpace::linearRec2020(), direct.data(), withTail));
            imaging::readRow(kCVPixelFormatType_64RGBALE, row.data(), converted.data(), withTail);
            ColorConversion(space, ColorSpace::linearRec2020()).apply(converted.data(), withTail);
            double worst = 0;
            for (std::size_t i = 0; i < direct.size(); ++i)
                worst = std::max(worst, std::abs(double(direct[i]) - converted[i]) / std::max(double(converted[i]), 1e-7));
            EXPECT_LT(worst, 1e-5) << space.name << (vectors ? ", vector forms" : ", plain loops");
        }
    }
    vectorRows::setEnabled(true);
    // Not for SDR codes, other primaries, or a row with a pixel not opaque.
    std::vector<float> out(count * 4);
    EXPECT_FALSE(imaging::readLinearRow(row.data(), ColorSpace::rec709(), ColorSpace::linearRec709(), out.data(), count));
    EXPECT_FALSE(imaging::readLinearRow(row.data(), ColorSpace::rec2100PQ(), ColorSpace::linearRec709(), out.data(), count));
    // Byte 6 of pixel 5 is the low byte of its alpha, so alpha falls from 65535 to 65280. One
    // pixel slightly short of opaque must make the whole row be refused.
    row[8 * 5 + 6] = 0;
    EXPECT_FALSE(imaging::readLinearRow(row.data(), ColorSpace::rec2100PQ(), ColorSpace::linearRec2020(), out.data(), count));
}

} // namespace
