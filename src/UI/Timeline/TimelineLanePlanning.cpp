/*
 * Chooses which clips of a lane are built and pairs each with a waveform fetch policy. Two windows
 * take part: the render window decides whether a clip is built, and the visible window decides how
 * urgent its waveform is. One templated loop serves both the vector and the shared list, and
 * either collects copies or hands each clip to a visitor. Prefetches are withdrawn by a separate
 * call that works out its own window from the scroll position.
 */
#include "UI/Timeline/TimelineLanePlanning.h"

#include <cmath>

#include "UI/Timeline/TimelineGeometry.h"

namespace tamrin {

namespace {

// Project order; a clip is built when it meets the render window or is always included.
template <class Clips, class Visit>
void visitPlan(const Clips& clips, double pps, const TimelineLanePlanning::Window& renderWindow,
               const TimelineLanePlanning::Window& visibleWindow, const std::set<platform::UUID>& alwaysInclude,
               const Visit& visit) {
  for (const VideoClip& clip : clips) {
    const platform::CMTime startTime = clip.timelineStart.cmTime();
    const platform::CMTime durationTime = clip.duration.cmTime();
    const double start = platform::CMTimeGetSeconds(startTime);
    // The end is added up as exact media time and converted once, so it does not gather the
    // rounding of two separate conversions.
    const double end = platform::CMTimeGetSeconds(startTime + durationTime);
    // A clip in alwaysInclude is kept however far outside the render window it lies. Its policy
    // still follows from its position.
    if (!alwaysInclude.contains(clip.id) && !TimelineMetrics::placedRangeIntersects(start, end, renderWindow)) continue;
    const double width = TimelineGeometry::blockWidth(pps, platform::CMTimeGetSeconds(durationTime));
    // A wide enough clip at 10 to 12 seconds, with a render window of 0 to 16 and a visible window
    // of 0 to 8, is built but only prefetches.
    visit(clip, TimelineLanePlanning::waveformFetchPolicy(start, end, width, visibleWindow));
  }
}

template <class Clips>
std::vector<TimelineLanePlanning::LaneClipPlan> plan(const Clips& clips, double pps,
                                                     const TimelineLanePlanning::Window& renderWindow,
                                                     const TimelineLanePlanning::Window& visibleWindow,
                                                     const std::set<platform::UUID>& alwaysInclude) {
  std::vector<TimelineLanePlanning::LaneClipPlan> plans;
  // The plan stores its own copy of the clip, so it stays valid after the source list changes.
  visitPlan(clips, pps, renderWindow, visibleWindow, alwaysInclude,
            [&](const VideoClip& clip, WaveformStore::FetchPolicy policy) { plans.push_back({clip, policy}); });
  return plans;
}

}  // namespace

std::vector<TimelineLanePlanning::LaneClipPlan> TimelineLanePlanning::laneRenderPlan(
    const std::vector<VideoClip>& clips, double pps, const Window& renderWindow, const Window& visibleWindow,
    const std::set<platform::UUID>& alwaysInclude) {
  return plan(clips, pps, renderWindow, visibleWindow, alwaysInclude);
}

std::vector<TimelineLanePlanning::LaneClipPlan> TimelineLanePlanning::laneRenderPlan(
    const SharedValueList<VideoClip>& clips, double pps, const Window& renderWindow, const Window& visibleWindow,
    const std::set<platform::UUID>& alwaysInclude) {
  return plan(clips, pps, renderWindow, visibleWindow, alwaysInclude);
}

void TimelineLanePlanning::visitLaneRenderPlan(const SharedValueList<VideoClip>& clips, double pps,
                                               const Window& renderWindow, const Window& visibleWindow,
                                               const std::set<platform::UUID>& alwaysInclude,
                                               const PlanVisitor& visit) {
  visitPlan(clips, pps, renderWindow, visibleWindow, alwaysInclude, visit);
}

WaveformStore::FetchPolicy TimelineLanePlanning::waveformFetchPolicy(double startSeconds, double endSeconds,
                                                                     double width, const Window& visibleWindow) {
  // The width is tested before the position, so a narrow block uses cached data even on screen.
  // NaN needs its own test because it compares false with the minimum.
  if (std::isnan(width) || width < TimelineMetrics::minWaveformDecodeWidth) return WaveformStore::FetchPolicy::cachedOnly();
  // Having no visible window counts as being on screen.
  if (!visibleWindow || TimelineMetrics::placedRangeIntersects(startSeconds, endSeconds, visibleWindow)) {
    return WaveformStore::FetchPolicy::visible();
  }
  return WaveformStore::FetchPolicy::prefetch();
}

void TimelineLanePlanning::cancelOffWindowPrefetches(WaveformStore& waveforms, const VideoProject& project,
                                                     double scrollX, double viewportWidth,
                                                     const TimelineMetrics::TimelineScale& scale) {
  // The window is widened by the overscan, so sources just outside the viewport keep their
  // prefetches.
  const auto window = scale.renderWindow(scrollX, viewportWidth, TimelineMetrics::cullingOverscanViewports);
  // These are the paths to keep, not the ones to cancel.
  waveforms.cancelPrefetches(TimelineMetrics::sourcePaths(project, window));
}

}  // namespace tamrin
