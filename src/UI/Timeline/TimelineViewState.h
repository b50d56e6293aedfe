#pragma once

#include <optional>

#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Timeline/TimelineZoomState.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/System/UUID.h"
#include "UI/Timeline/TimelineGeometry.h"

namespace tamrin {

// The timeline view's own state: gestures, hovers, drop targets and the scroll position. It never
// enters the project; one value per view, kept across layout passes.
struct TimelineViewState {
  using DragMode = TimelineGeometry::DragMode;
  using OverlaySpan = TimelineGeometry::OverlaySpan;
  struct PinchBase {
    double zoom = 1;
    double scrollX = 0;
    double anchorX = 0;
  };

  std::optional<platform::UUID> dragClipID;
  DragMode dragMode = DragMode::move;
  std::optional<VideoClip> dragAnchor;
  // While set, the lanes draw it instead of the editor's project.
  std::optional<VideoProject> previewProject;
  std::optional<int> dragTargetTrack;
  std::optional<platform::CMTime> dragGhostStart;
  std::optional<platform::UUID> hoveredClipID;
  std::optional<platform::UUID> overlayDragID;
  DragMode overlayDragMode = DragMode::move;
  std::optional<OverlaySpan> overlayAnchor;
  std::optional<OverlaySpan> overlayPreview;
  std::optional<double> bladeX;
  std::optional<int> audioDropTargetLane;
  std::optional<int> videoDropTargetLane;
  double scrollX = 0;
  std::optional<TimelineScrollTarget> pendingScroll;
  std::optional<PinchBase> pinchBase;
  platform::CGRect timelineScreenFrame;
};

}  // namespace tamrin
