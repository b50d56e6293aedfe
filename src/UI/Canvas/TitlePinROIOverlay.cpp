#include "UI/Canvas/TitlePinROIOverlay.h"

namespace tamrin {

using platform::CGPoint;
using platform::CGRect;
using platform::CGSize;

CGRect TitlePinROIOverlay::viewToRender(const CGRect& rect, const CGRect& videoRect, const CGSize& renderSize) {
  if (!(videoRect.width() > 0 && videoRect.height() > 0)) return platform::CGRectZero;
  const double s = renderSize.width / videoRect.width();
  return platform::CGRectMake(s * (rect.minX() - videoRect.minX()), s * (videoRect.maxY() - rect.maxY()),
                              s * rect.width(), s * rect.height());
}

CGPoint TitlePinROIOverlay::renderToView(const CGPoint& point, const CGRect& videoRect, const CGSize& renderSize) {
  if (!(renderSize.width > 0)) return CGPoint{0, 0};
  const double s = videoRect.width() / renderSize.width;
  return CGPoint{videoRect.minX() + point.x * s, videoRect.maxY() - point.y * s};
}

}  // namespace tamrin
