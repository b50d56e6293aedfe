/*
 * Checks that a title's offset moves its rendered image by fractions of the frame, and that a
 * title colour becomes an opaque sRGB colour.
 */
#include <gtest/gtest.h>

#include "Engine/Imaging/TitleImaging.h"
#include "Platform/CoreMedia/CMTime.h"

using namespace tamrin;

namespace {

Title title() {
  return Title(platform::UUID::random(), "Hello", platform::CMTimeMake(0, 600), platform::CMTimeMake(1200, 600));
}

TEST(TitleImaging, OffsetPlacesTheImageOrHandsItBackUntouched) {
  const platform::CGSize hd{1920, 1080};
  const platform::Image image = platform::Image::constantColor(platform::Color{1, 1, 1, 1}).cropped({{0, 0}, {200, 100}});

  EXPECT_TRUE(offsetPlaced(title(), image, hd).isSameRecipe(image));

  Title moved = title();
  // The offset is a share of the frame, not of the image: 0.25 × 1920 = 480 and -0.5 × 1080 =
  // -540. The extent keeps its 200 by 100 size.
  moved.setOffset(TitleOffset(0.25, -0.5));
  const platform::Image placed = offsetPlaced(moved, image, hd);
  EXPECT_FALSE(placed.isSameRecipe(image));
  EXPECT_EQ(placed.extent(), (platform::CGRect{{480, -540}, {200, 100}}));
}

TEST(TitleImaging, ColourIsOpaqueSRGB) {
  const platform::Color c = cgColor(RGBColor{0.2, 0.4, 0.6});
  EXPECT_EQ(c, (platform::Color{0.2, 0.4, 0.6, 1.0, platform::ColorSpace::sRGB()}));
  EXPECT_EQ(cgColor(RGBColor::white()).alpha, 1.0);
}

}  // namespace
