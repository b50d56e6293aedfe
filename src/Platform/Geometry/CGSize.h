#pragma once

#include "Platform/Geometry/CGPoint.h"

namespace platform {

struct CGSize {
  CGFloat width = 0;
  CGFloat height = 0;

  // The size treated as a vector: the transform's translation does not apply, and the result may
  // have negative components (a flip or a rotation).
  CGSize applying(const CGAffineTransform& t) const noexcept;
  bool operator==(const CGSize&) const = default;
};

inline constexpr CGSize CGSizeZero{0, 0};

}  // namespace platform
