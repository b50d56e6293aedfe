/*
 * Checks the small style tiles in two steps: the pure size rules, clamped for the tile and
 * layoutSize for the project behind it, and then whole tiles drawn by Renderer::tile. The drawn
 * tiles are judged by their pixels, with y growing upwards, so a title in the upper third must lie
 * above y = 135 on a tile 270 high.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Overlays/TitleStylePreviewRenderer.h"
#include "Support/BGRAPixels.h"
#include "Support/GuiApplication.h"

namespace tamrin {
namespace {

using platform::CGSize;
using Renderer = TitleStylePreviewRenderer;

TEST(TitleStylePreview, TileSizesAreBoundedAndNeverEnlarged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A tile is scaled down to at most 480 on its longer side: 960 × 540 is halved. 1000 × 1 scales
  // to 480 × 0.48, whose height is raised to 2. One zero, negative or NaN side makes the whole
  // tile 2 × 2.
  const std::vector<std::pair<CGSize, CGSize>> cases = {
      {{960, 540}, {480, 270}}, {{300, 200}, {300, 200}}, {{0, 100}, {2, 2}},   {{1000, 1}, {480, 2}},
      {{nan, 100}, {2, 2}},     {{-5, 100}, {2, 2}},      {{270, 480}, {270, 480}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Renderer::clamped(in), out) << in.width << "×" << in.height;
}

TEST(TitleStylePreview, LayoutKeepsTheProjectsShapeWithinTheShortEdgeAndTheBudget) {
  // 2160 × 3840 is halved to bring its short edge to 1080. For 1000 × 5000 the short edge would
  // do, but its area is too large: 894 × 4472 stays just under 4 million pixels.
  const std::vector<std::pair<CGSize, CGSize>> cases = {
      {{1080, 1920}, {1080, 1920}}, {{2160, 3840}, {1080, 1920}}, {{3840, 3840}, {1080, 1080}},
      {{720, 1280}, {720, 1280}},   {{1000, 5000}, {894, 4472}},  {{7680, 4320}, {1920, 1080}},
      // Outside what a project may be on both sides: the default of 2 each way.
      {{10000, 10000}, {2, 2}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Renderer::layoutSize(in), out) << in.width << "×" << in.height;
}

TEST(TitleStylePreview, AWhiteSpaceTextGivesTheBareCardAndATextDrawsWhereTheStylePutsIt) {
  const auto bare = Renderer::tile(TitleStyleLibrary::headline, "   \n ", {480, 270}, {1920, 1080});
  ASSERT_TRUE(bare);
  ASSERT_EQ(bare->width(), 480);
  ASSERT_EQ(bare->height(), 270);
  const test::BGRAPixels card(bare);
  // Lighter at the top (0.26, 0.27, 0.30) than at the bottom (0.09, 0.09, 0.11); opaque.
  EXPECT_NEAR(card.at(10, 269).r, 66, 2);
  // The expected codes are the colours times 255: 0.30 gives 76.5 and, at the bottom, 0.09 gives
  // 22.95.
  EXPECT_NEAR(card.at(10, 269).b, 76, 2);
  EXPECT_NEAR(card.at(10, 0).r, 23, 2);
  EXPECT_EQ(card.at(240, 135).a, 255);
  // The card's own codes stay near 76 or less, so a threshold of 200 finds only the text.
  const auto bright = [](test::BGRAPixels::Pixel p) { return p.r > 200 && p.g > 200; };
  EXPECT_TRUE(card.bounds(bright).isNull());

  // The headline sits in the upper third, the clean lower third below the middle.
  const test::BGRAPixels headline(Renderer::tile(TitleStyleLibrary::headline, "Your title", {480, 270}, {1920, 1080}));
  const auto top = headline.bounds(bright);
  ASSERT_FALSE(top.isNull());
  EXPECT_GT(top.minY(), 135);
  // The text must end at 0.88 × 270 = 237.6, give or take a pixel.
  EXPECT_LE(top.maxY(), 0.88 * 270 + 1);
  const test::BGRAPixels lower(
      Renderer::tile(TitleStyleLibrary::cleanLowerThird, "Your title", {480, 270}, {1920, 1080}));
  const auto bottom = lower.bounds(bright);
  ASSERT_FALSE(bottom.isNull());
  EXPECT_LT(bottom.maxY(), 135);
  EXPECT_GE(bottom.minY(), 0.12 * 270 - 1);
  // A portrait project gives a portrait tile.
  const auto portrait = Renderer::tile(TitleStyleLibrary::subtitle, "Your title", {540, 960}, {1080, 1920});
  ASSERT_TRUE(portrait);
  // The 540 × 960 asked for is halved, as its long side may be no more than 480.
  EXPECT_EQ(portrait->width(), 270);
  EXPECT_EQ(portrait->height(), 480);
}

}  // namespace
}  // namespace tamrin
