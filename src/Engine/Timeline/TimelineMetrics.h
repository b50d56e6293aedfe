#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engine/Document/VideoProject.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The timeline's geometry in double seconds and points: zoom and scale, the room after the
// content, the stretch of time to draw for a scroll position, the ruler's ticks, and the scroll
// that keeps a point in place while zooming. Zoom 1 shows all content plus its trailing room;
// zoom z shows 1/z of it. Degenerate or non-finite input gets a neutral answer, never a failure.
namespace TimelineMetrics {

inline constexpr double minZoom = 1;
inline constexpr double maxZoom = 30;
inline constexpr double zoomStep = 1.5;
inline constexpr double degenerateScaleFloor = 0.001;
inline constexpr double trailingHeadroomViewportFraction = 0.25;
inline constexpr double cullingOverscanViewports = 1;
inline constexpr double minWaveformDecodeWidth = 8;

// A closed span of seconds, lowerBound ≤ upperBound. An absent window means the whole timeline.
struct SecondsWindow {
  double lowerBound = 0;
  double upperBound = 0;
  bool operator==(const SecondsWindow&) const = default;
};

struct TimelineScale {
  double contentSeconds = 0;
  double headroomSeconds = 0;
  double zoom = 1;

  // Content plus headroom, never below degenerateScaleFloor.
  double extentSeconds() const;
  double pixelsPerSecond(double viewportWidth) const;
  // Never narrower than the viewport.
  double contentWidth(double viewportWidth) const;
  std::optional<SecondsWindow> renderWindow(double scrollX, double viewportWidth, double overscanViewports) const;

  bool operator==(const TimelineScale&) const = default;
};

double clampZoom(double zoom);
// A quarter of what the viewport shows at that zoom.
double trailingHeadroomSeconds(double contentSeconds, double zoom);
TimelineScale scale(double contentSeconds, double zoom);

// The scroll position that keeps the time under `anchorXInViewport` in place when the scale
// changes from oldPps to newPps, within 0…contentWidth − viewportWidth.
double anchoredScrollX(double scrollX, double anchorXInViewport, double oldPps, double newPps, double contentWidth,
                       double viewportWidth);

// The seconds to draw: the visible part (a scroll past the end pulled back to the last full
// viewport) widened by `overscanViewports` viewports on each side, clipped at 0.
std::optional<SecondsWindow> renderWindowSeconds(double scrollX, double viewportWidth, double pixelsPerSecond,
                                                 double extentSeconds,
                                                 double overscanViewports = cullingOverscanViewports);

// The seconds of the project's editable content, at least degenerateScaleFloor.
double contentDurationSeconds(const VideoProject& project);
TimelineScale scale(const VideoProject& project, double zoom);

// Touching counts; an absent window intersects everything.
bool placedRangeIntersects(double startSeconds, double endSeconds, const std::optional<SecondsWindow>& window);

// In the given order: the clips whose placed range meets the window, plus those always included.
std::vector<VideoClip> visibleClips(const std::vector<VideoClip>& clips, const std::optional<SecondsWindow>& window,
                                    const std::set<platform::UUID>& alwaysInclude);
// The media files of every visible clip, whose waveforms are worth decoding.
std::set<std::string> sourcePaths(const VideoProject& project, const std::optional<SecondsWindow>& window);

// How long the music bed's strip runs on the timeline.
double musicVisibleDuration(double renderSeconds, double startOffsetSeconds, double envelopeStartSeconds,
                            double envelopeDurationSeconds, double sourceStartSeconds);

// The smallest step whose major ticks fall 60…140 points apart, else the least bad one.
double rulerMajorStepSeconds(double pixelsPerSecond);
// Exact multiples of the step from one step before the visible start to one after its end,
// clipped at 0, at most 256 values.
std::vector<double> rulerTickTimes(double visibleStart, double visibleEnd, double step);

}  // namespace TimelineMetrics

}  // namespace tamrin
