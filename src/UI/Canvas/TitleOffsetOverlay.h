#pragma once

#include <optional>

#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// The title position handle over the preview. Its placement geometry, pure.
class TitleOffsetOverlay {
 public:
  // The largest rectangle of the render aspect ratio centred in the container; the whole
  // container when either size has a side that is not positive.
  static platform::CGRect videoRect(const platform::CGSize& renderSize, const platform::CGSize& container);
  // A render rectangle as a view box grown by 4 points on every side; none without a positive
  // render width and a video rectangle with area.
  static std::optional<platform::CGRect> viewRect(const platform::CGRect& rect, const platform::CGRect& videoRect,
                                                  const platform::CGSize& renderSize);
  static platform::CGRect liveRect(const platform::CGRect& rect, const platform::CGSize& translation);
};

}  // namespace tamrin
