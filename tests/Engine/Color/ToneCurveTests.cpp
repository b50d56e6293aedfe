/*
 * Checks the tone curve from stored knots to rendered pixels. Normalising turns whatever knots
 * arrive into a sorted, rising curve from x = 0 to x = 1; decoding relies on it, and evaluation
 * continues the curve beyond both ends. The processor bakes a curve into a 256-entry table and
 * must agree with the scalar evaluation inside and outside that range. The last test covers how a
 * default grade is written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ColorTestSupport.h"
#include "Engine/Color/ToneCurveProcessor.h"
#include "Engine/Document/GlobalAdjustments.h"
#include "Platform/Image/ScopedUnavailable.h"

namespace tamrin {
namespace {

ToneCurve curve(std::vector<ToneCurvePoint> points) { return ToneCurve{std::move(points)}; }

std::vector<ToneCurvePoint> knots(const ToneCurve& c) { return c.normalized().points; }

TEST(ToneCurve, NormalisingMovesEndsMergesThinsAndRaises) {
  // The end knots move to x = 0 and x = 1 and keep their heights.
  EXPECT_EQ(knots(curve({{0.2, 0.1}, {0.8, 0.9}})), (std::vector<ToneCurvePoint>{{0, 0.1}, {1, 0.9}}));
  // Knots 0.00005 apart are merged and the later one wins.
  EXPECT_EQ(knots(curve({{0, 0}, {0.5, 0.2}, {0.50005, 0.3}, {1, 1}})),
            (std::vector<ToneCurvePoint>{{0, 0}, {0.50005, 0.3}, {1, 1}}));
  // A knot lower than the one before it is raised, here from 0.4 to 0.6, so the curve never falls.
  EXPECT_EQ(knots(curve({{0, 0.6}, {0.5, 0.4}, {1, 0.8}})), (std::vector<ToneCurvePoint>{{0, 0.6}, {0.5, 0.6}, {1, 0.8}}));
  // Fewer than two finite knots cannot form a curve, so the identity takes their place.
  for (const auto& identity : {curve({}), curve({{0.3, 0.3}}), curve({{NAN, 0}, {0.5, INFINITY}})}) {
    EXPECT_EQ(knots(identity), ToneCurve::identityPoints());
    EXPECT_TRUE(identity.isNeutral());
  }

  // Twenty knots keep the first, fourteen by the index rule min(18, ⌊17i/13⌋ + 1), and the last.
  std::vector<ToneCurvePoint> twenty;
  // The heights follow x² and so differ from knot to knot, which lets y alone tell which knots
  // were kept. For i = 4 the rule gives ⌊68/13⌋ + 1 = 6, so knot 5 is skipped.
  for (int i = 0; i < 20; ++i) twenty.push_back({i / 19.0, std::pow(i / 19.0, 2)});
  const auto thinned = knots(curve(twenty));
  ASSERT_EQ(thinned.size(), 16u);
  const int picked[] = {0, 1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15, 16, 18, 19};
  for (std::size_t k = 0; k < 16; ++k) EXPECT_DOUBLE_EQ(thinned[k].y, twenty[std::size_t(picked[k])].y) << k;
}

TEST(ToneCurve, DecodesLenientlyAndNormalised) {
  using nlohmann::json;
  struct Case {
    const char* text;
    std::vector<ToneCurvePoint> points;
  };
  // A missing or non-numeric coordinate reads as 0 and heights are limited to 0…1. In the last
  // case the heights 2 and -1 become 1 and 0, and the second is then raised to 1 so the curve does
  // not fall.
  const Case cases[] = {
      {R"({"points": []})", ToneCurve::identityPoints()},
      {R"({})", ToneCurve::identityPoints()},
      {R"({"points": "x"})", ToneCurve::identityPoints()},
      {R"({"points": [{"x": 0.2}, {"x": 0.9, "y": 0.5}]})", {{0, 0}, {1, 0.5}}},
      {R"({"points": [{"x": "a", "y": 2}, {"x": 0.5, "y": -1}]})", {{0, 1}, {1, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(toneCurveFromJson(json::parse(c.text)).points, c.points) << c.text;
  EXPECT_ANY_THROW(toneCurveFromJson(json::array()));
  // Stored knots are written as they are.
  EXPECT_EQ(toJson(curve({{0.9, 0.1}, {0.2, 0.3}}))["points"][0]["x"], 0.9);
}

TEST(ToneCurve, EvaluatesAMonotoneHermiteContinuedWithSlopeAtMostOne) {
  const ToneCurve identity;
  for (double x : {-0.5, 0.0, 0.3, 1.0, 1.5}) EXPECT_DOUBLE_EQ(identity.evaluate(x), x);
  EXPECT_DOUBLE_EQ(identity.y(NAN), 0);

  // Last secant 4: above 1 the curve continues with slope 1, not 4.
  const auto steep = curve({{0, 0}, {0.75, 0}, {1, 1}});
  EXPECT_DOUBLE_EQ(steep.evaluate(1.5), 1.5);
  EXPECT_DOUBLE_EQ(steep.evaluate(0.75), 0);
  // The lower slope is 0 because the first segment is flat; the upper one is the 4 cut down to 1.
  const auto ends = steep.endpointExtrapolation();
  EXPECT_EQ(ends.m1, 1);
  EXPECT_EQ(ends.m0, 0);
  // Never overshoots between knots.
  const auto s = curve({{0, 0}, {0.2, 0.8}, {0.4, 0.85}, {1, 1}});
  double previous = -1;
  for (double v : s.sampled(200)) {
    EXPECT_GE(v, previous);
    EXPECT_LE(v, 1.0);
    previous = v;
  }

  EXPECT_EQ(identity.sampled(4), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  // n steps give n + 1 samples, and zero steps are treated as one.
  EXPECT_EQ(identity.sampled(0).size(), 2u);
}

TEST(ToneCurve, DraggedKnotStaysBetweenItsNeighbours) {
  const auto c = curve({{0, 0.2}, {0.5, 0.5}, {1, 0.7}});
  struct Case {
    std::size_t index;
    double proposed, expected;
  };
  // A knot is held between its neighbours' heights, with 0 and 1 as the outer limits of the end
  // knots. An index past the end is held to 0…1 only, and NaN falls to the lower limit.
  const Case cases[] = {{1, 0.9, 0.7}, {1, 0.1, 0.2}, {0, 0.6, 0.5}, {2, 0.1, 0.5}, {5, 1.4, 1}, {1, NAN, 0.2}};
  for (const auto& k : cases) EXPECT_DOUBLE_EQ(c.movedKnotY(k.index, k.proposed), k.expected) << k.index;
  EXPECT_DOUBLE_EQ(curve({{0.5, 0.5}}).movedKnotY(0, 0.9), 0.9);
}

TEST(ToneCurveProcessor, LooksUpInsideZeroToOneAndContinuesOutside) {
  // (0, 0.1) → (1, 0.9): a straight line of slope 0.8.
  const auto line = curve({{0, 0.1}, {1, 0.9}});
  const auto lut = test::render(*ToneCurveProcessor::lutImage(line));
  ASSERT_EQ(lut.size(), 256u);
  EXPECT_NEAR(lut[255][0], 0.9, 1e-6);
  EXPECT_EQ(lut[128][3], 1.0f);

  // The first pixel has one channel below the table, one inside and one above: -0.1 gives 0.1 -
  // 0.08 = 0.02 and 1.5 gives 0.9 + 0.4 = 1.3.
  const auto image = test::strip({{-0.1f, 0.5f, 1.5f, 1}, {127.5f / 255, 0, 1, 1}});
  const auto px = test::render(ToneCurveProcessor::apply(line, image));
  EXPECT_NEAR(px[0][0], 0.1 - 0.1 * 0.8, 1e-5);
  EXPECT_NEAR(px[0][1], 0.5, 1e-5);
  EXPECT_NEAR(px[0][2], 0.9 + 0.5 * 0.8, 1e-5);
  EXPECT_NEAR(px[1][0], line.evaluate(127.5 / 255), 1e-5);  // between entries 127 and 128
  EXPECT_EQ(px[1][3], 1.0f);

  EXPECT_TRUE(ToneCurveProcessor::apply(ToneCurve{}, image).isSameRecipe(image));
  {
    // The braces end the kernel's absence before the source text is checked below.
    platform::ScopedUnavailable missing(platform::ScopedUnavailable::Kind::kernel, "toneCurve");
    EXPECT_TRUE(ToneCurveProcessor::apply(line, image).isSameRecipe(image));
  }
  EXPECT_NE(ToneCurveProcessor::kernelSource().find("255.0"), std::string::npos);
}

TEST(GlobalAdjustments, DefaultGradeWritesFourteenNumbersAndNoOptionalParts) {
  const auto written = toJson(globalAdjustmentsFromJson(nlohmann::json::object()));
  EXPECT_EQ(written.size(), 14u);
  // The type matters as well as the count: a default that is a whole number must still be written
  // as a floating-point number.
  for (const auto& [key, value] : written.items()) EXPECT_TRUE(value.is_number_float()) << key;
  EXPECT_EQ(written["sharpenRadius"], 1.7);
  EXPECT_FALSE(written.contains("hsl"));
  EXPECT_FALSE(written.contains("toneCurve"));
}

}  // namespace
}  // namespace tamrin
