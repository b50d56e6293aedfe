#pragma once

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "Engine/Document/SharedValueList.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Timeline/TimelineMetrics.h"
#include "Engine/Waveform/WaveformStore.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// Which clips a lane builds (those meeting the render window, plus the dragged one) and how
// urgently each block may ask for its waveform. Pure, Qt-free; nothing is cached.
struct TimelineLanePlanning {
  using Window = std::optional<TimelineMetrics::SecondsWindow>;

  struct LaneClipPlan {
    VideoClip clip;
    WaveformStore::FetchPolicy fetchPolicy;
    const platform::UUID& id() const { return clip.id; }
    bool operator==(const LaneClipPlan&) const = default;
  };

  static std::vector<LaneClipPlan> laneRenderPlan(const std::vector<VideoClip>& clips, double pps,
                                                  const Window& renderWindow, const Window& visibleWindow,
                                                  const std::set<platform::UUID>& alwaysInclude);
  // The same over a track's shared list, without copying the clips left out.
  static std::vector<LaneClipPlan> laneRenderPlan(const SharedValueList<VideoClip>& clips, double pps,
                                                  const Window& renderWindow, const Window& visibleWindow,
                                                  const std::set<platform::UUID>& alwaysInclude);
  // The plan of a track's shared list, clip by clip in project order, with nothing copied: for a
  // caller that builds its own records from the clips.
  using PlanVisitor = std::function<void(const VideoClip&, WaveformStore::FetchPolicy)>;
  static void visitLaneRenderPlan(const SharedValueList<VideoClip>& clips, double pps, const Window& renderWindow,
                                  const Window& visibleWindow, const std::set<platform::UUID>& alwaysInclude,
                                  const PlanVisitor& visit);
  // Narrow blocks never decode; on screen decodes at user-initiated priority, elsewhere at utility.
  static WaveformStore::FetchPolicy waveformFetchPolicy(double startSeconds, double endSeconds, double width,
                                                        const Window& visibleWindow);
  // Withdraws the prefetches of every source no clip of `project` in the render window uses.
  static void cancelOffWindowPrefetches(WaveformStore& waveforms, const VideoProject& project, double scrollX,
                                        double viewportWidth, const TimelineMetrics::TimelineScale& scale);
};

}  // namespace tamrin
