#pragma once

#include <limits>

#include "Platform/Geometry/CGPoint.h"
#include "Platform/Geometry/CGSize.h"

namespace platform {

// An origin and a size that may be negative (the rectangle then extends left of / below its
// origin); the getters and set operations work on the standardized form. The null rectangle
// (origin at +inf) is "no rectangle": the result of an empty intersection, the identity of union,
// and what every operation on it returns.
struct CGRect {
  CGPoint origin;
  CGSize size;

  CGFloat minX() const noexcept;
  CGFloat midX() const noexcept;
  CGFloat maxX() const noexcept;
  CGFloat minY() const noexcept;
  CGFloat midY() const noexcept;
  CGFloat maxY() const noexcept;
  // Never negative, like the platform's width/height getters.
  CGFloat width() const noexcept;
  CGFloat height() const noexcept;

  bool isNull() const noexcept;
  // Null, or zero width or height.
  bool isEmpty() const noexcept;
  bool isInfinite() const noexcept;

  CGRect standardized() const noexcept;
  // The smallest rectangle with integer edges that contains this one.
  CGRect integral() const noexcept;
  // Moves every edge inward by dx / dy (outward when negative); null when nothing is left.
  CGRect insetBy(CGFloat dx, CGFloat dy) const noexcept;
  CGRect offsetBy(CGFloat dx, CGFloat dy) const noexcept;
  // Null when the rectangles are apart; rectangles that share an edge give a zero-size result.
  CGRect intersection(const CGRect& other) const noexcept;
  CGRect unionWith(const CGRect& other) const noexcept;
  // The intersection has positive area.
  bool intersects(const CGRect& other) const noexcept;
  // Min edges inclusive, max edges exclusive.
  bool contains(const CGPoint& point) const noexcept;
  bool contains(const CGRect& other) const noexcept;
  // The bounding box of the four transformed corners; null stays null.
  CGRect applying(const CGAffineTransform& t) const noexcept;

  // As the platform compares rectangles: by standardized form, so (0,0,-2,-2) == (-2,-2,2,2).
  bool operator==(const CGRect& other) const noexcept;
};

constexpr CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) noexcept {
  return CGRect{{x, y}, {width, height}};
}

inline constexpr CGRect CGRectZero{};
inline constexpr CGRect CGRectNull{{std::numeric_limits<CGFloat>::infinity(),
                                    std::numeric_limits<CGFloat>::infinity()},
                                   {0, 0}};
inline constexpr CGRect CGRectInfinite{{-std::numeric_limits<CGFloat>::max() / 2,
                                        -std::numeric_limits<CGFloat>::max() / 2},
                                       {std::numeric_limits<CGFloat>::max(),
                                        std::numeric_limits<CGFloat>::max()}};

}  // namespace platform
