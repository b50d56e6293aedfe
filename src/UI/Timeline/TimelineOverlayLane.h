#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/VideoProject.h"
#include "Platform/System/UUID.h"
#include "UI/Timeline/TimelineGeometry.h"
#include "UI/Timeline/TimelineViewState.h"


namespace tamrin {

class ViziState;

// The titles-and-stickers lane without its drawing: the item list, the blocks' geometry and the
// drag that moves or trims a block, previewed in view state and committed once on release.
// Titles and stickers never snap and never change lanes. Qt-free; main actor only.
class TimelineOverlayLane {
 public:
  using DragMode = TimelineGeometry::DragMode;
  struct OverlayBlockItem {
    platform::UUID id;
    bool isTitle = true;
    std::string label;  // plain text, never looked up
    double start = 0;
    double duration = 0;
    bool operator==(const OverlayBlockItem&) const = default;
  };
  // The drawn block.
  struct OverlayBlock {
    std::string label;
    bool isTitle = true;
    double width = 0;
    double height = 0;
    bool isSelected = false;
  };

  static constexpr double blockTop = 24;
  static constexpr double blockHeight = 46;
  static constexpr double bodyHeight = 46;

  // Titles first, then stickers, each in project order.
  static std::vector<OverlayBlockItem> overlayBlockItems(const VideoProject& project);

  TimelineOverlayLane(ViziState& state, TimelineViewState& view) : state_(state), view_(view) {}

  // The span a block shows: the drag preview while it is dragged.
  TimelineGeometry::OverlaySpan displayedSpan(const OverlayBlockItem& item) const;
  bool isSelected(const OverlayBlockItem& item) const;
  OverlayBlock overlayBlockView(const OverlayBlockItem& item, double pps) const;
  // A block's leading x and width at that scale.
  double blockX(const OverlayBlockItem& item, double pps) const;

  // One change of a drag whose press landed at `startX` (content coordinates), moved `translationX`.
  void overlayDrag(const OverlayBlockItem& item, double width, double pps, double startX, double translationX);
  void overlayDragEnded(const OverlayBlockItem& item);
  void tap(const OverlayBlockItem& item);
  void remove(const OverlayBlockItem& item);

 private:
  ViziState& state_;
  TimelineViewState& view_;
};

}  // namespace tamrin
