/*
 * Flattens a clip's keyframe tracks into marks that pair a time with a channel, then places those
 * marks across a block of a given width. The video and audio lists are appended track by track, so
 * they are grouped by channel and not sorted by time, and both end with the speed points.
 * Placement reads the times as seconds from the clip's start.
 */
#include "UI/Timeline/TimelineKeyframeMarks.h"

#include <algorithm>
#include <cmath>

#include "UI/Timeline/TimelinePalette.h"

namespace tamrin {

namespace {

using Mark = TimelineKeyframeMarks::TimelineKeyframeMark;
using Channel = TimelineKeyframeMarks::TimelineKeyframeChannel;

template <class Track>
void appendAll(std::vector<Mark>& marks, const std::optional<Track>& track, Channel channel) {
  if (!track) return;
  for (const auto& key : track->keyframes()) marks.emplace_back(platform::CMTimeGetSeconds(key.time.cmTime()), channel);
}

// Speed points go through the visibility filter, unlike the other channels, whose keys are all
// appended and only dropped later by tickCenters.
void appendSpeedPoints(std::vector<Mark>& marks, const VideoClip& clip) {
  for (const double t : TimelineKeyframeMarks::visibleSpeedPointTimes(clip)) marks.emplace_back(t, Channel::speed);
}

}  // namespace

ChromeColor TimelineKeyframeMarks::TimelineKeyframeMark::color() const { return TimelineKeyframeMarks::color(channel); }

TimelineKeyframeMarks::ColorRole TimelineKeyframeMarks::colorRole(TimelineKeyframeChannel channel) {
  switch (channel) {
    case Channel::transform:
      return ColorRole::yellow;
    case Channel::opacity:
      return ColorRole::cyan;
    case Channel::volume:
      return ColorRole::mint;
    case Channel::speed:
      return ColorRole::orange;
  }
  return ColorRole::yellow;
}

ChromeColor TimelineKeyframeMarks::color(TimelineKeyframeChannel channel) {
  switch (colorRole(channel)) {
    case ColorRole::yellow:
      return TimelinePalette::yellow;
    case ColorRole::cyan:
      return TimelinePalette::cyan;
    case ColorRole::mint:
      return TimelinePalette::mint;
    case ColorRole::orange:
      return TimelinePalette::orange;
  }
  return TimelinePalette::yellow;
}

std::vector<double> TimelineKeyframeMarks::visibleSpeedPointTimes(const VideoClip& clip) {
  std::vector<double> times;
  if (!clip.speed.keyframes) return times;
  for (const auto& [index, key] : clip.speed.keyframes->visibleKeyframes(clip.duration.cmTime())) {
    times.push_back(platform::CMTimeGetSeconds(key.time.cmTime()));
  }
  return times;
}

std::optional<std::int64_t> TimelineKeyframeMarks::speedRampVisiblePointCount(const VideoClip& clip) {
  // An empty track counts as no speed ramp, so a result of 0 means that points exist but none is
  // visible.
  if (!clip.speed.keyframes || clip.speed.keyframes->isEmpty()) return std::nullopt;
  return static_cast<std::int64_t>(visibleSpeedPointTimes(clip).size());
}

std::vector<Mark> TimelineKeyframeMarks::videoKeyframeMarks(const VideoClip& clip) {
  std::vector<Mark> marks;
  appendAll(marks, clip.transformKeyframes(), Channel::transform);
  appendAll(marks, clip.opacityKeyframes(), Channel::opacity);
  appendSpeedPoints(marks, clip);
  return marks;
}

std::vector<Mark> TimelineKeyframeMarks::audioKeyframeMarks(const VideoClip& clip) {
  std::vector<Mark> marks;
  appendAll(marks, clip.volumeKeyframes(), Channel::volume);
  appendSpeedPoints(marks, clip);
  return marks;
}

std::vector<std::pair<double, Channel>> TimelineKeyframeMarks::tickCenters(double durationSeconds, double width,
                                                                          const std::vector<Mark>& marks) {
  constexpr double slack = 0.000001;
  constexpr double inset = 8;
  std::vector<std::pair<double, Channel>> centers;
  // The negated comparisons also reject a NaN duration or width, and a zero duration never reaches
  // the division below.
  if (!(durationSeconds > 0) || !(width > 6)) return centers;
  for (const auto& mark : marks) {
    // A NaN time fails both comparisons, so it is not skipped here and ends up at fraction 0.
    if (mark.relativeSeconds < -slack || mark.relativeSeconds > durationSeconds + slack) continue;
    double fraction = mark.relativeSeconds / durationSeconds;
    if (!(fraction > 0)) fraction = 0;  // negative or not a number
    fraction = std::min(fraction, 1.0);
    // With 4 seconds across a width of 100, marks at 0, 1 and 4 seconds land at 8, 25 and 92. The
    // right limit is applied last, so it wins in blocks narrower than 16: a width of 10 puts every
    // mark at 2.
    const double x = std::min(std::max(fraction * width, inset), width - inset);
    centers.emplace_back(x, mark.channel);
  }
  return centers;
}

}  // namespace tamrin
