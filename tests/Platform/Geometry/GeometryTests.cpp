/*
 * Pins down rectangle and affine-transform arithmetic with small cases whose results can be worked
 * out by hand. Rectangles are compared exactly where the inputs are simple, and field by field
 * within a tolerance where trigonometry enters. Negative sizes turn up in several tests, since a
 * flipped rectangle must behave as its standardized form. The transform tests fix the order of
 * composition first, then rely on it for a crop placement, inverses and bounding boxes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGRect.h"

namespace platform {
namespace {

constexpr CGFloat kTolerance = 1e-12;
using std::numbers::pi;

// Compares the stored origin and size, so unlike == it does not match a flipped rectangle with its
// standardized form.
void expectNear(const CGRect& actual, const CGRect& expected) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, kTolerance);
  EXPECT_NEAR(actual.origin.y, expected.origin.y, kTolerance);
  EXPECT_NEAR(actual.size.width, expected.size.width, kTolerance);
  EXPECT_NEAR(actual.size.height, expected.size.height, kTolerance);
}

void expectNear(const CGAffineTransform& actual, const CGAffineTransform& expected) {
  EXPECT_NEAR(actual.a, expected.a, kTolerance);
  EXPECT_NEAR(actual.b, expected.b, kTolerance);
  EXPECT_NEAR(actual.c, expected.c, kTolerance);
  EXPECT_NEAR(actual.d, expected.d, kTolerance);
  EXPECT_NEAR(actual.tx, expected.tx, kTolerance);
  EXPECT_NEAR(actual.ty, expected.ty, kTolerance);
}

std::string describe(const CGRect& r) {
  return "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " +
         std::to_string(r.size.width) + ", " + std::to_string(r.size.height) + ")";
}

TEST(CGRect, GettersWorkOnTheStandardizedForm) {
  const CGRect flipped = CGRectMake(0, 0, -2, -3);
  EXPECT_EQ(flipped.minX(), -2);
  EXPECT_EQ(flipped.maxX(), 0);
  EXPECT_EQ(flipped.midX(), -1);
  EXPECT_EQ(flipped.minY(), -3);
  EXPECT_EQ(flipped.midY(), -1.5);
  EXPECT_EQ(flipped.width(), 2);
  EXPECT_EQ(flipped.height(), 3);
  const CGRect standard = flipped.standardized();
  EXPECT_EQ(standard.origin, (CGPoint{-2, -3}));
  EXPECT_EQ(standard.size, (CGSize{2, 3}));
  // Equality looks at the standardized forms: origin (0, 0) with size (-2, -3) covers x from -2 to
  // 0 and y from -3 to 0.
  EXPECT_EQ(flipped, CGRectMake(-2, -3, 2, 3));
  EXPECT_FALSE(flipped == CGRectMake(-2, -3, 2, 2));
}

TEST(CGRect, NullEmptyAndInfinite) {
  struct Case {
    CGRect rect;
    bool null;
    bool empty;
    bool infinite;
  };
  // A negative width is not empty, but a zero width is, even with a height of 3. Null counts as
  // empty too, yet stays distinct from the zero rectangle.
  const std::vector<Case> cases = {
      {CGRectMake(0, 0, 1, 1), false, false, false},
      {CGRectMake(0, 0, -1, 1), false, false, false},
      {CGRectZero, false, true, false},
      {CGRectMake(5, 5, 0, 3), false, true, false},
      {CGRectNull, true, true, false},
      {CGRectInfinite, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.rect));
    EXPECT_EQ(c.rect.isNull(), c.null);
    EXPECT_EQ(c.rect.isEmpty(), c.empty);
    EXPECT_EQ(c.rect.isInfinite(), c.infinite);
  }
  EXPECT_TRUE(CGRectNull.standardized().isNull());
  EXPECT_TRUE(CGRectNull.offsetBy(1, 1).isNull());
  EXPECT_TRUE(CGRectNull.integral().isNull());
  EXPECT_TRUE(CGRectNull.applying(CGAffineTransform::makeScale(2, 2)).isNull());
  EXPECT_FALSE(CGRectNull.contains(CGPoint{0, 0}));
  EXPECT_EQ(CGRectNull, CGRectNull);
  EXPECT_FALSE(CGRectNull == CGRectZero);
}

TEST(CGRect, IntersectionAndUnion) {
  struct Case {
    CGRect a;
    CGRect b;
    CGRect intersection;
    CGRect unionRect;
    bool intersects;
  };
  // In the first row x overlaps over 2..4 and y over 1..4, giving (2, 1, 2, 3), and the union
  // spans 0..6 by 0..5. Null absorbs an intersection but leaves a union unchanged.
  const std::vector<Case> cases = {
      {CGRectMake(0, 0, 4, 4), CGRectMake(2, 1, 4, 4), CGRectMake(2, 1, 2, 3), CGRectMake(0, 0, 6, 5), true},
      {CGRectMake(0, 0, 10, 10), CGRectMake(2, 2, 3, 3), CGRectMake(2, 2, 3, 3), CGRectMake(0, 0, 10, 10), true},
      {CGRectMake(4, 4, -4, -4), CGRectMake(2, 1, 4, 4), CGRectMake(2, 1, 2, 3), CGRectMake(0, 0, 6, 5), true},
      // Sharing an edge: a zero-width overlap, which does not count as intersecting.
      {CGRectMake(0, 0, 2, 2), CGRectMake(2, 0, 2, 2), CGRectMake(2, 0, 0, 2), CGRectMake(0, 0, 4, 2), false},
      {CGRectMake(0, 0, 1, 1), CGRectMake(3, 3, 1, 1), CGRectNull, CGRectMake(0, 0, 4, 4), false},
      {CGRectMake(1, 1, 2, 2), CGRectNull, CGRectNull, CGRectMake(1, 1, 2, 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.a) + " with " + describe(c.b));
    EXPECT_EQ(c.a.intersection(c.b), c.intersection);
    EXPECT_EQ(c.b.intersection(c.a), c.intersection);
    EXPECT_EQ(c.a.unionWith(c.b), c.unionRect);
    EXPECT_EQ(c.b.unionWith(c.a), c.unionRect);
    EXPECT_EQ(c.a.intersects(c.b), c.intersects);
  }
  // A contained rectangle may touch the far edges: 2 + 8 = 10 fits, 2 + 9 = 11 does not.
  EXPECT_TRUE(CGRectMake(0, 0, 10, 10).contains(CGRectMake(2, 2, 8, 8)));
  EXPECT_FALSE(CGRectMake(0, 0, 10, 10).contains(CGRectMake(2, 2, 9, 8)));
}

TEST(CGRect, InsetIntegralOffsetAndContains) {
  EXPECT_EQ(CGRectMake(0, 0, 10, 10).insetBy(2, 3), CGRectMake(2, 3, 6, 4));
  EXPECT_EQ(CGRectMake(10, 10, -10, -10).insetBy(2, 3), CGRectMake(2, 3, 6, 4));
  EXPECT_EQ(CGRectMake(0, 0, 10, 10).insetBy(-1, -1), CGRectMake(-1, -1, 12, 12));
  EXPECT_EQ(CGRectMake(0, 0, 10, 10).insetBy(5, 5), CGRectMake(5, 5, 0, 0));
  // Twice 6 exceeds the width of 10, and the result is null rather than a flipped rectangle of
  // width -2. An inset of exactly half, as above, keeps an empty rectangle with its position.
  EXPECT_TRUE(CGRectMake(0, 0, 10, 10).insetBy(6, 0).isNull());

  // The edges are rounded outward, not the size: x 0.5..2.5 becomes 0..3 and y 1.2..4.1 becomes
  // 1..5.
  EXPECT_EQ(CGRectMake(0.5, 1.2, 2.0, 2.9).integral(), CGRectMake(0, 1, 3, 4));
  EXPECT_EQ(CGRectMake(-0.5, -0.5, 1, 1).integral(), CGRectMake(-1, -1, 2, 2));
  EXPECT_EQ(CGRectMake(1, 2, 3, 4).integral(), CGRectMake(1, 2, 3, 4));
  EXPECT_EQ(CGRectMake(1, 2, 3, 4).offsetBy(-1, 1), CGRectMake(0, 3, 3, 4));

  const CGRect r = CGRectMake(0, 0, 2, 2);
  // Points are tested half-open: the low edges belong to the rectangle and the high edges do not,
  // so a point on an edge shared by two neighbours falls in one of them.
  EXPECT_TRUE(r.contains(CGPoint{0, 0}));
  EXPECT_TRUE(r.contains(CGPoint{1.999, 1}));
  EXPECT_FALSE(r.contains(CGPoint{2, 1}));
  EXPECT_FALSE(r.contains(CGPoint{1, 2}));
  EXPECT_TRUE(CGRectMake(2, 2, -2, -2).contains(CGPoint{0, 0}));
}

TEST(CGAffineTransform, ConcatenationAppliesTheFirstTransformFirst) {
  const auto translate = CGAffineTransform::makeTranslation(10, 0);
  const auto scale = CGAffineTransform::makeScale(2, 3);
  struct Case {
    CGAffineTransform transform;
    CGPoint expected;
  };
  // Moving (1, 1) by 10 and then scaling gives (11 * 2, 1 * 3) = (22, 3); scaling first gives (2 +
  // 10, 3) = (12, 3).
  const std::vector<Case> cases = {
      {CGAffineTransformIdentity, {1, 1}},
      {translate.concatenating(scale), {22, 3}},
      {scale.concatenating(translate), {12, 3}},
      {CGAffineTransformConcat(translate, scale), {22, 3}},
      // translatedBy/scaledBy/rotated act on the point before the existing transform.
      {scale.translatedBy(10, 0), {22, 3}},
      {translate.scaledBy(2, 3), {12, 3}},
      {CGAffineTransform::makeRotation(pi / 2), {-1, 1}},
      {translate.rotated(pi / 2), {9, 1}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const CGPoint p = CGPoint{1, 1}.applying(cases[i].transform);
    EXPECT_NEAR(p.x, cases[i].expected.x, kTolerance);
    EXPECT_NEAR(p.y, cases[i].expected.y, kTolerance);
  }
  EXPECT_TRUE(CGAffineTransformIdentity.isIdentity());
  EXPECT_FALSE(translate.isIdentity());
  EXPECT_TRUE(translate.concatenating(CGAffineTransform::makeTranslation(-10, 0)).isIdentity());
}

TEST(CGAffineTransform, CropPlacementBuiltStepByStepMatchesTheClosedForm) {
  // Translate to the placement point, then prepend rotation, scale and centring, as a crop is placed.
  const CGFloat px = 960, py = 540, theta = 0.3, sx = 1.5, sy = 0.75, cw = 640, ch = 360;
  // Read this from the outside in, since the outermost call acts on the point first: centre the
  // crop on the origin, scale it, rotate it, then move it to (px, py). Swapping the calls would
  // scale or turn the crop about another point.
  const CGAffineTransform built = CGAffineTransformTranslate(
      CGAffineTransformScale(CGAffineTransformRotate(CGAffineTransformMakeTranslation(px, py), theta), sx, sy),
      -cw / 2, -ch / 2);
  CGAffineTransform expected;
  expected.a = sx * std::cos(theta);
  expected.b = sx * std::sin(theta);
  expected.c = -sy * std::sin(theta);
  expected.d = sy * std::cos(theta);
  // Solves for the translation that sends (cw/2, ch/2) to (px, py), given x' = a*x + c*y + tx and
  // the matching equation for y.
  expected.tx = px - (expected.a * cw + expected.c * ch) / 2;
  expected.ty = py - (expected.b * cw + expected.d * ch) / 2;
  expectNear(built, expected);
  // The crop's centre lands on the placement point.
  const CGPoint centre = CGPoint{cw / 2, ch / 2}.applying(built);
  EXPECT_NEAR(centre.x, px, 1e-9);
  EXPECT_NEAR(centre.y, py, 1e-9);
}

TEST(CGAffineTransform, Inversion) {
  const std::vector<CGAffineTransform> invertible = {
      CGAffineTransform::makeTranslation(5, -7),
      CGAffineTransform::makeScale(2, -0.5),
      CGAffineTransform::makeRotation(1.1).translatedBy(3, 4).scaledBy(2, 3),
      {1, 2, 3, 4, 5, 6},
  };
  for (const auto& t : invertible) {
    ASSERT_TRUE(t.isInvertible());
    expectNear(t.concatenating(t.inverted()), CGAffineTransformIdentity);
    expectNear(t.inverted().concatenating(t), CGAffineTransformIdentity);
  }
  // A zero x scale makes the determinant 0, so there is no inverse. inverted() then returns its
  // input unchanged, and a caller has to ask isInvertible() to tell the two outcomes apart.
  const CGAffineTransform singular = CGAffineTransform::makeScale(0, 2).translatedBy(1, 1);
  EXPECT_FALSE(singular.isInvertible());
  EXPECT_EQ(singular.inverted(), singular);
}

TEST(CGAffineTransform, SizesIgnoreTranslationAndRectsTakeTheBoundingBox) {
  const auto t = CGAffineTransform::makeRotation(pi / 2).concatenating(CGAffineTransform::makeTranslation(10, 20));
  // A quarter turn sends (x, y) to (-y, x), so the size (2, 1) becomes (-1, 2) with its sign kept.
  // The rectangle's corners also get the translation and end up spanning x 9..10 and y 20..22.
  const CGSize size = CGSize{2, 1}.applying(t);
  EXPECT_NEAR(size.width, -1, kTolerance);
  EXPECT_NEAR(size.height, 2, kTolerance);
  expectNear(CGRectMake(0, 0, 2, 1).applying(t), CGRectMake(9, 20, 1, 2));
  // A 45° turn of a unit square gives its diagonal-wide bounding box.
  const CGRect box = CGRectMake(0, 0, 1, 1).applying(CGAffineTransform::makeRotation(pi / 4));
  expectNear(box, CGRectMake(-std::sqrt(0.5), 0, 2 * std::sqrt(0.5), 2 * std::sqrt(0.5)));
  // The flipped input covers 0..1 on both axes; the factor -2 maps x to -2..0, and the result has
  // a positive size again.
  expectNear(CGRectMake(1, 1, -1, -1).applying(CGAffineTransform::makeScale(-2, 3)), CGRectMake(-2, 0, 2, 3));
}

}  // namespace
}  // namespace platform
