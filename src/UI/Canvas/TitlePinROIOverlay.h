#pragma once

#include "Platform/Geometry/CGPoint.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// The region picker of a title being pinned to a tracked object. Its coordinate mapping is shared
// by every preview overlay: view points (origin top-left, y down) against render pixels (origin
// bottom-left, y up), one uniform scale taken from the widths. Pure.
class TitlePinROIOverlay {
 public:
  // Unclamped: parts outside `videoRect` map outside the render frame. The zero rectangle when
  // the video rectangle has no area.
  static platform::CGRect viewToRender(const platform::CGRect& rect, const platform::CGRect& videoRect,
                                       const platform::CGSize& renderSize);
  // The origin when the render width is not positive.
  static platform::CGPoint renderToView(const platform::CGPoint& point, const platform::CGRect& videoRect,
                                        const platform::CGSize& renderSize);
};

}  // namespace tamrin
