/*
 * Implements rectangle geometry for sizes of either sign, with a null and an infinite rectangle as
 * special values. The edge getters sort the two ends of each axis, so the set operations built on
 * them need no case for negative sizes. Operations that produce rectangles test for null before
 * doing arithmetic on its infinite origin, and several also pass the infinite rectangle through
 * unchanged.
 */
#include "Platform/Geometry/CGRect.h"

#include <algorithm>
#include <cmath>

#include "Platform/Geometry/CGAffineTransform.h"

namespace platform {

// With origin.x 5 and width -3 the two ends are 5 and 2, so minX is 2 and maxX is 5.
CGFloat CGRect::minX() const noexcept { return std::min(origin.x, origin.x + size.width); }
CGFloat CGRect::maxX() const noexcept { return std::max(origin.x, origin.x + size.width); }
// No sorting is needed: half a signed width leads to the middle from either end, as in 5 + -3 / 2
// = 3.5.
CGFloat CGRect::midX() const noexcept { return origin.x + size.width / 2; }
CGFloat CGRect::minY() const noexcept { return std::min(origin.y, origin.y + size.height); }
CGFloat CGRect::maxY() const noexcept { return std::max(origin.y, origin.y + size.height); }
CGFloat CGRect::midY() const noexcept { return origin.y + size.height / 2; }
CGFloat CGRect::width() const noexcept { return std::fabs(size.width); }
CGFloat CGRect::height() const noexcept { return std::fabs(size.height); }

bool CGRect::isNull() const noexcept {
  // One coordinate at +inf is enough, and the size is ignored.
  return origin.x == CGRectNull.origin.x || origin.y == CGRectNull.origin.y;
}

bool CGRect::isEmpty() const noexcept { return isNull() || size.width == 0 || size.height == 0; }

bool CGRect::isInfinite() const noexcept {
  return origin == CGRectInfinite.origin && size == CGRectInfinite.size;
}

CGRect CGRect::standardized() const noexcept {
  // Any null form becomes the one constant, dropping whatever size it carried.
  if (isNull()) return CGRectNull;
  return CGRectMake(minX(), minY(), width(), height());
}

CGRect CGRect::integral() const noexcept {
  if (isNull() || isInfinite()) return *this;
  const CGFloat x = std::floor(minX());
  const CGFloat y = std::floor(minY());
  // The edges are rounded, not the width: x 1.5 with width 2 covers 1.5 to 3.5 and becomes 1 to 4,
  // width 3. Rounding the width alone would cut off the right end.
  return CGRectMake(x, y, std::ceil(maxX()) - x, std::ceil(maxY()) - y);
}

CGRect CGRect::insetBy(CGFloat dx, CGFloat dy) const noexcept {
  if (isNull() || isInfinite()) return *this;
  const CGRect r = standardized();
  const CGFloat newWidth = r.size.width - 2 * dx;
  const CGFloat newHeight = r.size.height - 2 * dy;
  // Written as negated comparisons so that a NaN size also gives null. Exactly zero survives:
  // width 4 inset by 2 is an empty rectangle at a known place.
  if (!(newWidth >= 0) || !(newHeight >= 0)) return CGRectNull;
  return CGRectMake(r.origin.x + dx, r.origin.y + dy, newWidth, newHeight);
}

CGRect CGRect::offsetBy(CGFloat dx, CGFloat dy) const noexcept {
  if (isNull() || isInfinite()) return *this;
  // The size keeps its sign here, whereas insetBy returns a standardized rectangle.
  return CGRectMake(origin.x + dx, origin.y + dy, size.width, size.height);
}

CGRect CGRect::intersection(const CGRect& other) const noexcept {
  if (isNull() || other.isNull()) return CGRectNull;
  const CGFloat x1 = std::max(minX(), other.minX());
  const CGFloat x2 = std::min(maxX(), other.maxX());
  const CGFloat y1 = std::max(minY(), other.minY());
  const CGFloat y2 = std::min(maxY(), other.maxY());
  // Equality must pass so that touching rectangles keep a position: spans 0 to 2 and 2 to 5 give x
  // 2 and width 0. The intersects method then rules them out through isEmpty.
  if (!(x1 <= x2) || !(y1 <= y2)) return CGRectNull;
  return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

CGRect CGRect::unionWith(const CGRect& other) const noexcept {
  // Null alone is neutral here. A zero-size rectangle still stretches the result: (0, 0, 1, 1)
  // joined with an empty one at (5, 5) reaches to 5 on both axes.
  if (isNull()) return other.standardized();
  if (other.isNull()) return standardized();
  const CGFloat x1 = std::min(minX(), other.minX());
  const CGFloat x2 = std::max(maxX(), other.maxX());
  const CGFloat y1 = std::min(minY(), other.minY());
  const CGFloat y2 = std::max(maxY(), other.maxY());
  return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

bool CGRect::intersects(const CGRect& other) const noexcept { return !intersection(other).isEmpty(); }

bool CGRect::contains(const CGPoint& point) const noexcept {
  if (isNull()) return false;
  // With zero width or height the two edges coincide, so no point can satisfy both tests.
  return minX() <= point.x && point.x < maxX() && minY() <= point.y && point.y < maxY();
}

bool CGRect::contains(const CGRect& other) const noexcept {
  if (isNull() || other.isNull()) return false;
  // All edges are inclusive here, unlike the point test, so an ordinary rectangle contains itself.
  return minX() <= other.minX() && other.maxX() <= maxX() && minY() <= other.minY() &&
         other.maxY() <= maxY();
}

CGRect CGRect::applying(const CGAffineTransform& t) const noexcept {
  if (isNull() || isInfinite()) return *this;
  // A rotation or flip can make any corner the extreme one, so all four are needed.
  const CGPoint corners[] = {CGPoint{minX(), minY()}.applying(t), CGPoint{maxX(), minY()}.applying(t),
                             CGPoint{minX(), maxY()}.applying(t), CGPoint{maxX(), maxY()}.applying(t)};
  // Seeding from a real corner matters: starting at 0 would stretch the box to the origin.
  CGFloat x1 = corners[0].x, x2 = corners[0].x, y1 = corners[0].y, y2 = corners[0].y;
  for (const CGPoint& p : corners) {
    x1 = std::min(x1, p.x);
    x2 = std::max(x2, p.x);
    y1 = std::min(y1, p.y);
    y2 = std::max(y2, p.y);
  }
  return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

bool CGRect::operator==(const CGRect& other) const noexcept {
  // Two nulls are equal whatever their sizes, and a null never equals an ordinary rectangle.
  if (isNull() || other.isNull()) return isNull() && other.isNull();
  const CGRect lhs = standardized();
  const CGRect rhs = other.standardized();
  return lhs.origin == rhs.origin && lhs.size == rhs.size;
}

}  // namespace platform
