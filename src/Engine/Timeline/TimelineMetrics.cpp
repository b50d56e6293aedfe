/*
 * Converts between timeline seconds and screen pixels, and works out which part of a project a
 * zoomed, scrolled viewport shows. A TimelineScale holds content length, headroom and zoom; from
 * these come the pixels per second and, with a scroll offset, the window of seconds by which clips
 * and source paths are filtered. Separate functions hold a point still during zooming, limit the
 * music's length and lay out the ruler. No state is kept, and much of the branching replaces NaN,
 * infinite or negative numbers with a fallback.
 */
#include "Engine/Timeline/TimelineMetrics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace tamrin::TimelineMetrics {

namespace {
bool finite(double v) { return std::isfinite(v); }
}  // namespace

double TimelineScale::extentSeconds() const {
  const double e = contentSeconds + headroomSeconds;
  // The comparison is false for NaN, so a NaN extent also becomes the floor.
  return e > degenerateScaleFloor ? e : degenerateScaleFloor;
}

// At zoom 1 the extent, headroom included, fills the viewport: 90 s of content and 10 s of
// headroom in 1000 px give 10 px per second.
double TimelineScale::pixelsPerSecond(double viewportWidth) const {
  if (!(viewportWidth > 0)) return 0;
  const double e = contentSeconds + headroomSeconds;
  if (std::isnan(e)) return 0;
  return zoom * viewportWidth / (e > degenerateScaleFloor ? e : degenerateScaleFloor);
}

double TimelineScale::contentWidth(double viewportWidth) const {
  const double w = (viewportWidth < 0 || std::isnan(viewportWidth)) ? 0 : viewportWidth;
  // The product works out to zoom times the viewport, so zoom 2 in 800 px is 1600 px. The maximum
  // keeps the content at least as wide as the viewport.
  return std::max(w, extentSeconds() * pixelsPerSecond(w));
}

std::optional<SecondsWindow> TimelineScale::renderWindow(double scrollX, double viewportWidth,
                                                         double overscanViewports) const {
  if (!(viewportWidth > 0)) return std::nullopt;
  return renderWindowSeconds(scrollX, viewportWidth, pixelsPerSecond(viewportWidth), extentSeconds(),
                             overscanViewports);
}

double clampZoom(double zoom) {
  // Positive infinity also goes to the smallest zoom, not the largest.
  if (!finite(zoom)) return minZoom;
  const double z = std::min(zoom, maxZoom);
  return z < minZoom ? minZoom : z;
}

double trailingHeadroomSeconds(double contentSeconds, double zoom) {
  if (!(contentSeconds > degenerateScaleFloor) || !finite(contentSeconds)) return 0;
  // Solves for a headroom that is a fixed fraction of the visible seconds, which themselves
  // include the headroom. With a fraction of 0.1, 90 s at zoom 1 gives 9 / 0.9 = 10 s, a tenth of
  // the 100 s shown. The clamped zoom must stay above the fraction, or the divisor would not be
  // positive.
  return contentSeconds * trailingHeadroomViewportFraction / (clampZoom(zoom) - trailingHeadroomViewportFraction);
}

TimelineScale scale(double contentSeconds, double zoom) {
  const double c = (contentSeconds < 0 || !finite(contentSeconds)) ? 0 : contentSeconds;
  return TimelineScale{c, trailingHeadroomSeconds(c, zoom), clampZoom(zoom)};
}

// Keeps the second under the anchor in place while the scale changes. Scroll 100 and anchor 50 at
// 10 px per second point at 15 s; at 20 px per second that is 300 px, so the new scroll is 250,
// subject to the limit.
double anchoredScrollX(double scrollX, double anchorXInViewport, double oldPps, double newPps, double contentWidth,
                       double viewportWidth) {
  double limit = viewportWidth < 0 ? contentWidth : contentWidth - viewportWidth;
  if (limit < 0) limit = 0;
  if (oldPps > 0 && newPps > 0 && finite(scrollX) && finite(anchorXInViewport)) {
    const double x = (scrollX + anchorXInViewport) / oldPps * newPps - anchorXInViewport;
    if (!finite(x)) return 0;
    return std::min(std::max(x, 0.0), limit);
  }
  // Without two positive scales there is no second to hold, so the present scroll is only brought
  // into range.
  const double s = finite(scrollX) ? scrollX : 0;
  return std::min(std::max(s, 0.0), limit);
}

std::optional<SecondsWindow> renderWindowSeconds(double scrollX, double viewportWidth, double pixelsPerSecond,
                                                 double extentSeconds, double overscanViewports) {
  if (!(pixelsPerSecond > 0) || !finite(pixelsPerSecond) || !(viewportWidth > 0) || !finite(viewportWidth) ||
      !finite(scrollX) || !finite(overscanViewports) || overscanViewports < 0) {
    return std::nullopt;
  }
  const double visibleSeconds = viewportWidth / pixelsPerSecond;
  double first = std::max(scrollX, 0.0) / pixelsPerSecond;
  if (finite(extentSeconds) && extentSeconds > 0) {
    // Scrolling past the end pulls the window back to finish at the extent; a viewport showing
    // more than the extent starts at 0.
    first = extentSeconds - visibleSeconds >= 0 ? std::min(first, extentSeconds - visibleSeconds) : 0;
  }
  const double overscan = visibleSeconds * overscanViewports;
  const double lower = std::max(first - overscan, 0.0);
  // The upper end may pass the extent. With 10 s visible from 30 s and half a viewport of
  // overscan, the window is 25 s to 45 s.
  const double upper = first + visibleSeconds + overscan;
  if (!finite(lower) || !finite(upper) || lower > upper) return std::nullopt;
  return SecondsWindow{lower, upper};
}

bool placedRangeIntersects(double startSeconds, double endSeconds, const std::optional<SecondsWindow>& window) {
  // No window means no filtering. Otherwise both ends are inclusive, so a clip that merely touches
  // the window counts.
  if (!window) return true;
  return endSeconds >= window->lowerBound && startSeconds <= window->upperBound;
}

double contentDurationSeconds(const VideoProject& project) {
  const double seconds = project.editableDuration().seconds();
  return seconds > degenerateScaleFloor ? seconds : degenerateScaleFloor;
}

TimelineScale scale(const VideoProject& project, double zoom) { return scale(contentDurationSeconds(project), zoom); }

std::vector<VideoClip> visibleClips(const std::vector<VideoClip>& clips, const std::optional<SecondsWindow>& window,
                                    const std::set<platform::UUID>& alwaysInclude) {
  if (!window) return clips;
  std::vector<VideoClip> shown;
  for (const auto& clip : clips) {
    const double start = clip.timelineStart.cmTime().seconds();
    const double end = platform::CMTimeAdd(clip.timelineStart.cmTime(), clip.duration.cmTime()).seconds();
    if (alwaysInclude.contains(clip.id) || placedRangeIntersects(start, end, window)) shown.push_back(clip);
  }
  return shown;
}

std::set<std::string> sourcePaths(const VideoProject& project, const std::optional<SecondsWindow>& window) {
  // Read in place: this runs on every scroll step, so the tracks' clips are not copied.
  std::set<std::string> paths;
  // Clips next to each other often play one file: that one is not looked up again.
  const std::string* last = nullptr;
  for (const auto& track : project.tracks) {
    for (const VideoClip& clip : track.clips) {
      const double start = clip.timelineStart.cmTime().seconds();
      const double end = platform::CMTimeAdd(clip.timelineStart.cmTime(), clip.duration.cmTime()).seconds();
      if (!placedRangeIntersects(start, end, window)) continue;
      if (last && *last == clip.source.lastKnownPath) continue;
      // Keeping a pointer into the set is sound because std::set does not move its elements on
      // later insertions.
      last = &*paths.insert(clip.source.lastKnownPath).first;
    }
  }
  return paths;
}

double musicVisibleDuration(double renderSeconds, double startOffsetSeconds, double envelopeStartSeconds,
                            double envelopeDurationSeconds, double sourceStartSeconds) {
  for (double v :
       {renderSeconds, startOffsetSeconds, envelopeStartSeconds, envelopeDurationSeconds, sourceStartSeconds}) {
    if (!finite(v) || v < 0) return 0;
  }
  const double envelopeEnd = envelopeStartSeconds + envelopeDurationSeconds;
  if (!finite(envelopeEnd)) return 0;
  // The shorter of two remainders counts: envelope left after the source start, and render time
  // left after the offset. An envelope of 0 to 30 s read from 10 s leaves 20 s, but an offset of
  // 45 s in a 60 s render leaves 15 s, so the result is 15.
  const double d = std::min(envelopeEnd - sourceStartSeconds, renderSeconds - startOffsetSeconds);
  return d < 0 ? 0 : d;
}

double rulerMajorStepSeconds(double pixelsPerSecond) {
  if (!(pixelsPerSecond > 0) || !finite(pixelsPerSecond)) return 1;
  static constexpr std::array<double, 16> steps{0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
  double best = steps[0];
  double bestCost = INFINITY;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const double spacing = pixelsPerSecond * steps[i];
    // Spacing from 60 to 140 px costs almost nothing, with the index as tie-break so that the
    // smallest fitting step wins. Outside it, too wide starts at 100 and too narrow at 1000, which
    // favours sparse labels over crowded ones. At 50 px per second, 1 s is too narrow and 2 s
    // gives 100 px, so 2 is chosen.
    double cost;
    if (spacing < 60) {
      cost = 1000 + (60 - spacing);
    } else if (spacing > 140) {
      cost = 100 + (spacing - 140);
    } else {
      cost = static_cast<double>(i) * 0.000001;
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = steps[i];
    }
  }
  return best;
}

std::vector<double> rulerTickTimes(double visibleStart, double visibleEnd, double step) {
  std::vector<double> ticks;
  if (!(step > 0) || !finite(step) || !finite(visibleStart) || !finite(visibleEnd) || visibleStart > visibleEnd) {
    return ticks;
  }
  constexpr std::size_t maximumTicks = 256;
  ticks.reserve(16);
  const double eps = step * 0.000000001;
  // Starts a step early so that ticks just outside the view are included: 12 to 27 with step 5
  // yields 10, 15, 20, 25 and 30.
  double t = std::max(step * std::floor(visibleStart / step) - step, 0.0);
  while (t <= visibleEnd + step + eps) {
    // Bounds the work when the range is huge compared with the step; later ticks are then left
    // out.
    if (ticks.size() >= maximumTicks) break;
    if (visibleStart - step <= t && t <= visibleEnd + step) {
      // Rounding to a whole multiple removes the error that repeated addition builds up in t.
      double k = step * std::round(t / step);
      if (k >= -eps && k < 0) k = 0;
      if (ticks.empty() || std::abs(k - ticks.back()) > eps) ticks.push_back(k);
    }
    const double next = t + step;
    // At very large times a small step can vanish in the addition, and the loop would then never
    // end.
    if (!(next > t)) break;
    t = next;
  }
  return ticks;
}

}  // namespace tamrin::TimelineMetrics
