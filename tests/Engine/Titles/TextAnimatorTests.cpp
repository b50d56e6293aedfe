/*
 * Checks title animations as functions of time, duration and canvas size: opacity gives the alpha
 * and transform the matrix. Entry animations run inside a short window at the start, fade also
 * uses one at the end, and progressFill spans the whole duration. A duration that is zero,
 * negative or not a number leaves the title still and opaque.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Engine/Titles/TextAnimator.h"

namespace tamrin {
namespace {

namespace TA = TextAnimator;
using A = TitleAnimation;
const platform::CGSize hd{1920, 1080};

TEST(TextAnimator, WindowAndDegenerateDurations) {
  EXPECT_DOUBLE_EQ(TA::window(3), 0.3);
  // A short title gets a third of its length, 0.6 / 3 = 0.2, instead of the full 0.3.
  EXPECT_DOUBLE_EQ(TA::window(0.6), 0.2);
  for (auto a : allTitleAnimations()) {
    EXPECT_EQ(TA::opacity(a, 0.1, 0), 1.0);
    EXPECT_TRUE(TA::transform(a, 0.1, -1, hd).isIdentity());
  }
  EXPECT_TRUE(TA::transform(A::progressFill, 0.1, std::nan(""), hd).isIdentity());
  EXPECT_EQ(TA::opacity(A::progressFill, 0.1, std::nan("")), 1);
}

TEST(TextAnimator, FadeAndSlides) {
  const std::pair<double, double> fade[] = {{-1, 0}, {0, 0}, {0.15, 0.5}, {0.3, 1}, {2.7, 1}, {2.85, 0.5}, {3, 0}, {4, 0}};
  for (const auto& [t, o] : fade) EXPECT_NEAR(TA::opacity(A::fade, t, 3), o, 1e-12) << t;
  const auto start = TA::transform(A::slideUp, 0, 3, hd);
  EXPECT_NEAR(start.ty, -86.4, 1e-9);
  EXPECT_EQ(TA::opacity(A::slideUp, 0, 3), 0);
  // Halfway through the window a quarter of the offset is left, (1 - 0.5)² × 86.4 = 21.6, so the
  // motion slows towards its end.
  EXPECT_NEAR(TA::transform(A::slideUp, 0.15, 3, hd).ty, -21.6, 1e-9);
  EXPECT_TRUE(TA::transform(A::slideUp, 0.3, 3, hd).isIdentity());
  EXPECT_EQ(TA::opacity(A::slideUp, 5, 3), 1);  // entry animations do not fade out
  EXPECT_NEAR(TA::transform(A::slideLeft, 0, 3, hd).tx, 153.6, 1e-9);
  EXPECT_NEAR(TA::transform(A::slideRight, 0, 3, hd).tx, -153.6, 1e-9);
  EXPECT_NEAR(TA::transform(A::slideDown, 0, 3, hd).ty, 86.4, 1e-9);
  EXPECT_TRUE(TA::transform(A::popIn, -0.1, 3, hd).isIdentity());
  EXPECT_EQ(TA::opacity(A::popIn, -0.1, 3), 0);
  EXPECT_EQ(TA::opacity(A::none, -0.1, 3), 1);
}

TEST(TextAnimator, PopAndBounceScaleAboutTheCentre) {
  const auto pop = TA::transform(A::popIn, 0, 3, hd);
  EXPECT_DOUBLE_EQ(pop.a, 0.7);
  const auto centre = platform::CGPoint{960, 540}.applying(pop);
  EXPECT_DOUBLE_EQ(centre.x, 960);
  EXPECT_DOUBLE_EQ(centre.y, 540);
  EXPECT_DOUBLE_EQ(TA::transform(A::popIn, 0.15, 3, hd).a, 0.925);
  // Overshoots to 1.12 at 0.18 s, then settles: 1.06 at 0.24 s is halfway back to 1.
  const std::pair<double, double> bounce[] = {{0, 0.5}, {0.18, 1.12}, {0.24, 1.06}};
  for (const auto& [t, s] : bounce) EXPECT_NEAR(TA::transform(A::bounceIn, t, 3, hd).a, s, 1e-12) << t;
  EXPECT_TRUE(TA::transform(A::bounceIn, 0.3, 3, hd).isIdentity());
}

TEST(TextAnimator, ProgressFillGrowsFromTheLeftEdge) {
  EXPECT_EQ(TA::opacity(A::progressFill, 0, 10), 0);
  // The width starts at 0.0001 and not at 0, which keeps the matrix invertible.
  EXPECT_DOUBLE_EQ(TA::transform(A::progressFill, 0, 10, hd).a, 0.0001);
  EXPECT_EQ(TA::opacity(A::progressFill, 2.5, 10), 1);
  const auto quarter = TA::transform(A::progressFill, 2.5, 10, hd);
  EXPECT_DOUBLE_EQ(quarter.a, 0.25);
  EXPECT_DOUBLE_EQ(quarter.d, 1);
  EXPECT_EQ(quarter.tx, 0);
  EXPECT_TRUE(TA::transform(A::progressFill, 10, 10, hd).isIdentity());
  EXPECT_EQ(TA::progress(5, 0), 1);
  EXPECT_EQ(TA::progress(-1, 4), 0);
  EXPECT_EQ(TA::progress(1, 4), 0.25);
}

}  // namespace
}  // namespace tamrin
