#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Engine/Document/VideoClip.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGPoint.h"
#include "Platform/System/UUID.h"
#include "UI/Timeline/ClipAXConfig.h"
#include "UI/Timeline/TimelineViewState.h"

namespace tamrin {

class ViziState;

// What the pointer does to clips and to the empty lane area, as calls on the editor state and
// writes to the view's state. A drag's mode and anchor are fixed when it starts; every change is
// computed from the anchor and the whole translation. Qt-free; main actor only.
class TimelineClipGestures {
 public:
  struct Modifiers {
    bool command = false;  // Ctrl here
    bool shift = false;
  };
  // A drag as the platform reports it, in the lane area's content coordinates.
  struct DragValue {
    platform::CGPoint startLocation;
    platform::CGPoint location;
    double translationX() const { return location.x - startLocation.x; }
    double translationY() const { return location.y - startLocation.y; }
  };

  TimelineClipGestures(ViziState& state, TimelineViewState& view) : state_(state), view_(view) {}

  void selectClipOnTap(const platform::UUID& clipID, Modifiers modifiers);
  // A tap on a block; an audio block also opens the clip's audio tab.
  void tapClip(const platform::UUID& clipID, bool isAudio, Modifiers modifiers);

  void clipDragChanged(const VideoClip& clip, double width, double pps, const DragValue& value, Modifiers modifiers);
  void clipDragEnded();

  // The background scrub: seeks while no clip or title is dragged and blade mode is off.
  void scrubChanged(double x, double pps, double contentSeconds);
  // A release that moved under 4 pt in both directions clears the selection.
  void scrubEnded(double translationX, double translationY);

  void bladeCut(double x, double y, double pps);

  // The screen reader's description of a clip; `resignFocus` runs before a press selects.
  ClipAXConfig clipAXConfig(const VideoClip& clip, const std::string& laneLabel, bool isVideo,
                            const std::optional<platform::UUID>& primaryClipID, std::function<void()> resignFocus);

 private:
  void addClipToSelection(const platform::UUID& clipID, bool isAudio);
  platform::CMTime time(double seconds) const;

  // What the last change asked for, so that a release after a project change can ask again.
  struct LastRequest {
    TimelineGeometry::DragMode mode = TimelineGeometry::DragMode::move;
    platform::CMTime time;
    double pps = 0;
    bool bypass = false;
    std::uint64_t projectRevision = 0;
  };

  ViziState& state_;
  TimelineViewState& view_;
  std::optional<LastRequest> lastRequest_;
};

}  // namespace tamrin
