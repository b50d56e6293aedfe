#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Image/ColorSpace.h"

using namespace platform;

namespace {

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
    for (auto [in, out] : {std::pair{0.5f, 0.4502f}, {0.85f, 0.8322f}, {0.1f, 0.0451f}, {0.0f, 0.0f}, {1.0f, 1.0f}}) {
        const auto px = convert({in, in, in, 1}, ColorSpace::sRGB(), ColorSpace::rec709());
        EXPECT_NEAR(px[0], out, 2e-4) << in;
        EXPECT_NEAR(px[2], out, 2e-4) << in;
    }
}

TEST(ColorSpaceTest, HDRReferenceWhiteIsLinearOne)
{
    const auto pq = convert({0.580689f, 0.580689f, 0.580689f, 1}, ColorSpace::rec2100PQ(), ColorSpace::linearRec2020());
    EXPECT_NEAR(pq[1], 1.0, 1e-4);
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
            const auto there = convert(px, a, b);
            EXPECT_EQ(there[3], 0.5f);
            const auto back = convert(there, b, a);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[std::size_t(c)], px[std::size_t(c)], 2e-4) << a.name << "→" << b.name;
        }
}

TEST(ColorSpaceTest, PrimariesMatricesKeepWhiteAndUsePublishedValues)
{
    using P = ColorSpace::Primaries;
    const auto m = primariesConversion(P::bt2020, P::bt709);
    EXPECT_FLOAT_EQ(m[0], 1.660491f);
    EXPECT_FLOAT_EQ(m[8], 1.118730f);
    for (P from : {P::bt709, P::bt2020, P::displayP3, P::smpteC})
        for (P to : {P::bt709, P::bt2020, P::displayP3, P::smpteC}) {
            const auto k = primariesConversion(from, to);
            for (int r = 0; r < 3; ++r) EXPECT_NEAR(k[r * 3] + k[r * 3 + 1] + k[r * 3 + 2], 1.0, 1e-4);
        }
    // Derived from the chromaticities: BT.709 → Display P3 and P3 red in extended sRGB, as published.
    const auto p3 = primariesConversion(P::bt709, P::displayP3);
    const float want[9] = {0.822462f, 0.177538f, 0, 0.033194f, 0.966806f, 0, 0.017083f, 0.072397f, 0.910520f};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(p3[std::size_t(i)], want[i], 2e-6) << i;
    const auto red = convert({1, 0, 0, 1}, ColorSpace::displayP3(), ColorSpace::sRGB());
    EXPECT_NEAR(red[0], 1.0931f, 1e-4);
    EXPECT_NEAR(red[1], -0.2267f, 1e-4);
    EXPECT_NEAR(red[2], -0.1501f, 1e-4);
    const auto w = lumaWeights(P::bt709);
    EXPECT_NEAR(w[0], 0.2126, 1e-4);
    EXPECT_NEAR(w[1], 0.7152, 1e-4);
}

} // namespace
