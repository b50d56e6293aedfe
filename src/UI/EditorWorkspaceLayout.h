#pragma once

#include "Platform/Geometry/CGRect.h"

namespace tamrin {

// The split of the editor window's content area: the upper workspace (preview column, a
// vertical separator, the inspector) over a horizontal separator and the timeline. The preview
// column gets the width at which the project's picture fills the height above the transport bar,
// at least 640 points while there is room; the inspector keeps between 300 points and half the
// window. Rectangles are in the container's coordinates, origin top-left, y downward, unsnapped.
namespace EditorWorkspaceLayout {

inline constexpr double inspectorMinWidth = 300;
inline constexpr double previewColumnMinWidth = 640;
inline constexpr double transportChromeHeight = 54;
inline constexpr double separatorThickness = 1;

struct Frames {
  platform::CGRect container;
  platform::CGRect upperWorkspace;
  platform::CGRect previewAndTransport;
  platform::CGRect verticalSeparator;
  platform::CGRect inspector;
  platform::CGRect horizontalSeparator;
  platform::CGRect timeline;
  bool operator==(const Frames&) const = default;
};

// Negative, infinite and not-a-number inputs count as 0. Pure.
Frames frames(platform::CGSize containerSize, double timelineHeight, platform::CGSize renderSize);

}  // namespace EditorWorkspaceLayout

}  // namespace tamrin
