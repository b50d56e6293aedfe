#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ColorTestSupport.h"
#include "Engine/Color/Adjustments.h"
#include "Platform/Image/ScopedUnavailable.h"

namespace tamrin {
namespace {

test::RGBA pixelOf(const GlobalAdjustments& grade, test::RGBA input) {
  return test::render(Adjustments::apply(grade, test::strip({input})))[0];
}

// The four historical values are only ever read from documents.
GlobalAdjustments historical(double blacks, double shadows, double highlights, double whites) {
  return globalAdjustmentsFromJson(
      {{"blacks", blacks}, {"shadows", shadows}, {"highlights", highlights}, {"whites", whites}});
}

GlobalAdjustments graded(const std::function<void(GlobalAdjustments&)>& edit) {
  GlobalAdjustments g;
  edit(g);
  return g;
}

TEST(Adjustments, NeutralGradesReturnTheirInput) {
  const auto image = test::flat(4, 4, {0.3f, 0.5f, 0.7f, 1});
  EXPECT_TRUE(Adjustments::apply(GlobalAdjustments{}, image).isSameRecipe(image));
  EXPECT_TRUE(VideoAdjustments::apply(GlobalAdjustments{}, image).isSameRecipe(image));
  const auto radiusOnly = graded([](auto& g) { g.sharpenRadius = 3; });
  EXPECT_FALSE(radiusOnly.isNeutral());
  EXPECT_EQ(test::render(Adjustments::apply(radiusOnly, image)), test::render(image));
}

TEST(Adjustments, FilterStagesTakeTheGradesValues) {
  struct Case {
    const char* what;
    std::function<void(GlobalAdjustments&)> edit;
    test::RGBA input, expected;
  };
  const Case cases[] = {
      {"exposure 1 doubles", [](auto& g) { g.exposureEV = 1; }, {0.2f, 0.3f, 0.4f, 1}, {0.4f, 0.6f, 0.8f, 1}},
      {"contrast -1 flattens to mid grey", [](auto& g) { g.contrast = -1; }, {0.1f, 0.9f, 0.3f, 1}, {0.5f, 0.5f, 0.5f, 1}},
      {"saturation -1 is grey",
       [](auto& g) { g.saturation = -1; },
       {1, 0, 0, 1},
       {0.2126f, 0.2126f, 0.2126f, 1}},
      // The historical tone curve passes through its five points.
      {"shadows 2 lifts a quarter to 0.45", [](auto& g) { g = historical(0, 2, 0, 0); }, {0.25f, 0.25f, 0.25f, 1}, {0.45f, 0.45f, 0.45f, 1}},
      {"shadows -2 lowers it to 0.05", [](auto& g) { g = historical(0, -2, 0, 0); }, {0.25f, 0.25f, 0.25f, 1}, {0.05f, 0.05f, 0.05f, 1}},
      {"blacks 1", [](auto& g) { g = historical(1, 0, 0, 0); }, {0, 0, 0, 1}, {0.12f, 0.12f, 0.12f, 1}},
      {"blacks 3 stops below the shadow level", [](auto& g) { g = historical(3, 0, 0, 0); }, {0, 0, 0, 1}, {0.23f, 0.23f, 0.23f, 1}},
      {"blacks -1", [](auto& g) { g = historical(-1, 0, 0, 0); }, {0, 0, 0, 1}, {-0.12f, -0.12f, -0.12f, 1}},
      {"whites -3 stays above the highlights", [](auto& g) { g = historical(0, 0, 0, -3); }, {1, 1, 1, 1}, {0.77f, 0.77f, 0.77f, 1}},
  };
  for (const auto& c : cases) {
    const auto out = pixelOf(graded(c.edit), c.input);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[std::size_t(k)], c.expected[std::size_t(k)], 2e-4) << c.what;
  }
}

TEST(Adjustments, WhiteBalanceClarityAndVignetteKeepTheExtentAndBorders) {
  const auto image = test::flat(40, 30, {0.5f, 0.5f, 0.5f, 1});
  // A warmer target raises red against blue; a tint moves green.
  const auto warm = pixelOf(graded([](auto& g) { g.temperature = 0.5; }), {0.5f, 0.5f, 0.5f, 1});
  EXPECT_GT(warm[0], warm[2]);
  const auto magenta = pixelOf(graded([](auto& g) { g.tint = 0.5; }), {0.5f, 0.5f, 0.5f, 1});
  EXPECT_LT(magenta[1], magenta[0]);

  // A flat picture stays flat under negative clarity: the blur reads the border, not black.
  const auto soft = Adjustments::apply(graded([](auto& g) { g.clarity = -2; }), image);
  EXPECT_EQ(soft.extent(), image.extent());
  for (const auto& px : test::render(soft)) EXPECT_NEAR(px[0], 0.5, 1e-4);

  const auto dark = test::render(Adjustments::apply(graded([](auto& g) { g.vignette = -0.4; }), image));
  EXPECT_NEAR(dark[15 * 40 + 20][0], 0.5, 1e-6);  // the centre is untouched
  EXPECT_LT(dark[0][0], 0.45f);
  const auto light = test::render(Adjustments::apply(graded([](auto& g) { g.vignette = 0.4; }), image));
  EXPECT_NEAR(light[15 * 40 + 20][0], 0.5, 1e-2);  // next to the centre the ramp is near black
  EXPECT_GT(light[0][0], 0.65f);  // screened with grey 0.4 at half the diagonal: 0.5 + 0.4 − 0.2
  EXPECT_LE(light[0][0], 0.7f + 1e-4f);
}

// A picture graded at half its size, its pixels half as many to the picture's pixel, looks as it
// graded whole does at that size: clarity and sharpening reach as far over the picture.
TEST(Adjustments, APictureScaledDownIsGradedToTheSameReach) {
  constexpr long kSide = 240;
  std::vector<float> data;
  for (long y = 0; y < kSide; ++y)
    for (long x = 0; x < kSide; ++x) {
      // Bars 30 pixels wide with a fine stripe inside each: detail near and far from an edge.
      const float v = ((x / 30) % 2 ? 0.7f : 0.3f) + ((x % 30) == 15 ? 0.1f : 0.0f);
      data.insert(data.end(), {v, v, v, 1});
    }
  const auto whole = platform::Image::fromRGBA(kSide, kSide, std::move(data), std::nullopt);
  const auto half = [](const platform::Image& image) {
    return image.transformed(platform::CGAffineTransformMakeScale(0.5, 0.5)).cropped({{0, 0}, {kSide / 2, kSide / 2}});
  };
  for (const auto& edit : {std::function<void(GlobalAdjustments&)>([](auto& g) { g.clarity = 1; }),
                           std::function<void(GlobalAdjustments&)>([](auto& g) { g.clarity = -1; }),
                           std::function<void(GlobalAdjustments&)>([](auto& g) {
                             g.sharpness = 1;
                             g.sharpenRadius = 6;
                           })}) {
    const auto grade = graded(edit);
    const auto wanted = test::render(half(Adjustments::apply(grade, whole)));
    const auto error = [&](double pixelScale) {
      const auto got = test::render(Adjustments::apply(grade, half(whole), pixelScale));
      double sum = 0;
      for (std::size_t i = 0; i < got.size(); ++i) sum += std::abs(got[i][0] - wanted[i][0]);
      return sum / double(got.size());
    };
    const double scaled = error(0.5), unscaled = error(1);
    EXPECT_LT(scaled, 0.5 * unscaled) << scaled << " against " << unscaled;
  }
}

TEST(Adjustments, AMissingMixerKernelLeavesOnlyTheMixerOut) {
  auto grade = graded([](auto& g) { g.exposureEV = 1; });
  HSLAdjustments m;
  m.set(HSLAdjustments::Band::red, {1, 0, 0});
  grade.setHSL(m);
  platform::ScopedUnavailable missing(platform::ScopedUnavailable::Kind::kernel, "hslMixer");
  const auto out = pixelOf(grade, {0.4f, 0.1f, 0.1f, 1});
  EXPECT_NEAR(out[0], 0.8, 1e-5);
  EXPECT_NEAR(out[1], 0.2, 1e-5);
}

}  // namespace
}  // namespace tamrin
