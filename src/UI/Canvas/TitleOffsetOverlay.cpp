#include "UI/Canvas/TitleOffsetOverlay.h"

#include <algorithm>

namespace tamrin {

using platform::CGRect;
using platform::CGSize;

CGRect TitleOffsetOverlay::videoRect(const CGSize& renderSize, const CGSize& container) {
  if (!(renderSize.width > 0 && renderSize.height > 0 && container.width > 0 && container.height > 0))
    return platform::CGRectMake(0, 0, container.width, container.height);
  const double scale = std::min(container.width / renderSize.width, container.height / renderSize.height);
  const double width = renderSize.width * scale;
  const double height = renderSize.height * scale;
  return platform::CGRectMake((container.width - width) / 2, (container.height - height) / 2, width, height);
}

std::optional<CGRect> TitleOffsetOverlay::viewRect(const CGRect& rect, const CGRect& video, const CGSize& renderSize) {
  if (!(renderSize.width > 0 && video.width() > 0 && video.height() > 0)) return std::nullopt;
  const double s = video.width() / renderSize.width;
  const double left = video.minX() + rect.minX() * s;
  const double right = video.minX() + rect.maxX() * s;
  const double top = video.maxY() - rect.maxY() * s;
  const double bottom = video.maxY() - rect.minY() * s;
  return platform::CGRectMake(left - 4, top - 4, right - left + 8, bottom - top + 8);
}

CGRect TitleOffsetOverlay::liveRect(const CGRect& rect, const CGSize& translation) {
  return platform::CGRectMake(rect.origin.x + translation.width, rect.origin.y + translation.height, rect.size.width,
                              rect.size.height);
}

}  // namespace tamrin
