/*
 * Keeps a transform's linear part and derives the translation from the bounding box of the
 * transformed rectangle.
 */
#include "Platform/Geometry/AnchoredTransform.h"

#include "Platform/Geometry/CGRect.h"

namespace platform {

CGAffineTransform anchoredAtOrigin(const CGAffineTransform& t, const CGSize& size) noexcept {
  CGAffineTransform turn{t.a, t.b, t.c, t.d, 0, 0};
  const CGRect shown = CGRect{{0, 0}, size}.applying(turn);
  // A quarter turn (0, 1, -1, 0) of a 4 by 3 size spans x from -3 to 0 and y from 0 to 4, so tx
  // becomes 3 and ty 0.
  turn.tx = 0.0 - shown.minX();  // (0.0 − x: no negative zero)
  turn.ty = 0.0 - shown.minY();
  return turn;
}

}  // namespace platform
