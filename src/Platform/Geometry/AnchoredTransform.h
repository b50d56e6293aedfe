#pragma once

#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGSize.h"

namespace platform {

// `t` with its translation replaced by the one that puts the rectangle (0, 0, size) it carries at
// the origin: a picture's turn or flip, shown from the frame's corner.
CGAffineTransform anchoredAtOrigin(const CGAffineTransform& t, const CGSize& size) noexcept;

}  // namespace platform
