#pragma once

namespace platform {

using CGFloat = double;

struct CGAffineTransform;

struct CGPoint {
  CGFloat x = 0;
  CGFloat y = 0;

  // The transformed point, translation included.
  CGPoint applying(const CGAffineTransform& t) const noexcept;
  bool operator==(const CGPoint&) const = default;
};

inline constexpr CGPoint CGPointZero{0, 0};

}  // namespace platform
