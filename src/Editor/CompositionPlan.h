#pragma once

#include <cstddef>

#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// The layout of a project as the composition sees it. Until the composition builder exists it
// carries only the measures the pinned-title code reads: the render size, the composed length
// and how many clips each lane lays out.
struct CompositionPlan {
  platform::CGSize renderSize;
  platform::CMTime duration = platform::kCMTimeZero;
  std::vector<std::size_t> clipsPerTrack;

  static CompositionPlan make(const VideoProject& project, bool preservingClipBoundaries);
  bool operator==(const CompositionPlan&) const = default;
};

}  // namespace tamrin
