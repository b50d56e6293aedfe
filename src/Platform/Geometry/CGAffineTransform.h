#pragma once

#include "Platform/Geometry/CGPoint.h"

namespace platform {

// The platform's row-vector convention: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
// t1.concatenating(t2) applies t1 first, then t2. translatedBy / scaledBy / rotated prepend
// their step, so it acts on a point before the existing transform (as CGAffineTransformTranslate
// and friends do).
struct CGAffineTransform {
  CGFloat a = 1;
  CGFloat b = 0;
  CGFloat c = 0;
  CGFloat d = 1;
  CGFloat tx = 0;
  CGFloat ty = 0;

  static CGAffineTransform identity() noexcept { return {}; }
  static CGAffineTransform makeTranslation(CGFloat tx, CGFloat ty) noexcept;
  static CGAffineTransform makeScale(CGFloat sx, CGFloat sy) noexcept;
  // Radians; positive turns +x toward +y.
  static CGAffineTransform makeRotation(CGFloat angle) noexcept;

  CGAffineTransform concatenating(const CGAffineTransform& then) const noexcept;
  CGAffineTransform translatedBy(CGFloat x, CGFloat y) const noexcept;
  CGAffineTransform scaledBy(CGFloat x, CGFloat y) const noexcept;
  CGAffineTransform rotated(CGFloat angle) const noexcept;
  // A transform that cannot be inverted (zero determinant) is returned unchanged, as the platform
  // does; check isInvertible() where that matters.
  CGAffineTransform inverted() const noexcept;
  bool isInvertible() const noexcept;
  bool isIdentity() const noexcept;

  bool operator==(const CGAffineTransform&) const = default;
};

inline constexpr CGAffineTransform CGAffineTransformIdentity{};

// The C spellings the platform also offers.
inline CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) noexcept {
  return CGAffineTransform::makeTranslation(tx, ty);
}
inline CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) noexcept {
  return CGAffineTransform::makeScale(sx, sy);
}
inline CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) noexcept {
  return CGAffineTransform::makeRotation(angle);
}
inline CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1,
                                                 const CGAffineTransform& t2) noexcept {
  return t1.concatenating(t2);
}
inline CGAffineTransform CGAffineTransformTranslate(const CGAffineTransform& t, CGFloat tx,
                                                    CGFloat ty) noexcept {
  return t.translatedBy(tx, ty);
}
inline CGAffineTransform CGAffineTransformScale(const CGAffineTransform& t, CGFloat sx,
                                                CGFloat sy) noexcept {
  return t.scaledBy(sx, sy);
}
inline CGAffineTransform CGAffineTransformRotate(const CGAffineTransform& t, CGFloat angle) noexcept {
  return t.rotated(angle);
}
inline CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t) noexcept {
  return t.inverted();
}
inline bool CGAffineTransformIsIdentity(const CGAffineTransform& t) noexcept { return t.isIdentity(); }

}  // namespace platform
