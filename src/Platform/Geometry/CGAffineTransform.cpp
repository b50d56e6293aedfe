/*
 * Builds, composes and inverts 2D affine transforms. The matrix product is written once, in
 * concatenating; translatedBy, scaledBy and rotated make an elementary transform and concatenate
 * the existing one after it. Each operation returns a new value and leaves its operands unchanged.
 */
#include "Platform/Geometry/CGAffineTransform.h"

#include <cmath>

namespace platform {

CGAffineTransform CGAffineTransform::makeTranslation(CGFloat tx, CGFloat ty) noexcept {
  return {1, 0, 0, 1, tx, ty};
}

CGAffineTransform CGAffineTransform::makeScale(CGFloat sx, CGFloat sy) noexcept {
  return {sx, 0, 0, sy, 0, 0};
}

CGAffineTransform CGAffineTransform::makeRotation(CGFloat angle) noexcept {
  const CGFloat cosine = std::cos(angle);
  const CGFloat sine = std::sin(angle);
  return {cosine, sine, -sine, cosine, 0, 0};
}

CGAffineTransform CGAffineTransform::concatenating(const CGAffineTransform& t) const noexcept {
  // This transform's translation passes through t's linear part before t's own is added: a
  // translation by (1, 0) followed by a scale of 2 has tx = 1 * 2 + 0 * 0 + 0 = 2.
  return {a * t.a + b * t.c,         a * t.b + b * t.d,         c * t.a + d * t.c,
          c * t.b + d * t.d,         tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

CGAffineTransform CGAffineTransform::translatedBy(CGFloat x, CGFloat y) const noexcept {
  return makeTranslation(x, y).concatenating(*this);
}

CGAffineTransform CGAffineTransform::scaledBy(CGFloat x, CGFloat y) const noexcept {
  return makeScale(x, y).concatenating(*this);
}

CGAffineTransform CGAffineTransform::rotated(CGFloat angle) const noexcept {
  return makeRotation(angle).concatenating(*this);
}

bool CGAffineTransform::isInvertible() const noexcept {
  const CGFloat determinant = a * d - b * c;
  // NaN compares unequal to 0, so isfinite is what rejects it, along with a determinant that
  // overflowed.
  return determinant != 0 && std::isfinite(determinant);
}

CGAffineTransform CGAffineTransform::inverted() const noexcept {
  if (!isInvertible()) return *this;
  const CGFloat determinant = a * d - b * c;
  // The translation is the negated original taken through the inverse linear part. For a scale of
  // 2 with tx = 6 the determinant is 4 and the new tx is (0 * 0 - 2 * 6) / 4 = -3, which undoes x'
  // = 2x + 6.
  return {d / determinant,
          -b / determinant,
          -c / determinant,
          a / determinant,
          (c * ty - d * tx) / determinant,
          (b * tx - a * ty) / determinant};
}

// The comparison is exact, so a product that differs from the identity only by rounding does not
// count.
bool CGAffineTransform::isIdentity() const noexcept { return *this == CGAffineTransformIdentity; }

}  // namespace platform
