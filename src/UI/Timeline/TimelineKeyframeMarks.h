#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Engine/Document/VideoClip.h"
#include "UI/DesignSystem/Theme.h"

namespace tamrin {

// The diamonds a clip block shows for its keyframes, one colour per animated property, and the
// speed points that lie within the clip. Pure, Qt-free.
struct TimelineKeyframeMarks {
  enum class TimelineKeyframeChannel { transform, opacity, volume, speed };
  enum class ColorRole { yellow, cyan, mint, orange };

  struct TimelineKeyframeMark {
    double relativeSeconds = 0;
    TimelineKeyframeChannel channel = TimelineKeyframeChannel::transform;
    TimelineKeyframeMark(double relativeSeconds, TimelineKeyframeChannel channel)
        : relativeSeconds(relativeSeconds), channel(channel) {}
    ChromeColor color() const;
    bool operator==(const TimelineKeyframeMark&) const = default;
  };

  static ColorRole colorRole(TimelineKeyframeChannel channel);
  static ChromeColor color(TimelineKeyframeChannel channel);

  static std::vector<double> visibleSpeedPointTimes(const VideoClip& clip);
  // None without speed keyframes; 0 when every point lies outside the clip.
  static std::optional<std::int64_t> speedRampVisiblePointCount(const VideoClip& clip);
  static std::vector<TimelineKeyframeMark> videoKeyframeMarks(const VideoClip& clip);
  static std::vector<TimelineKeyframeMark> audioKeyframeMarks(const VideoClip& clip);

  // Where each drawn diamond is centred in a block `width` wide, in mark order; marks outside the
  // clip (beyond a microsecond) are left out, and nothing is drawn up to 6 pt or without duration.
  static std::vector<std::pair<double, TimelineKeyframeChannel>> tickCenters(
      double durationSeconds, double width, const std::vector<TimelineKeyframeMark>& marks);
  static constexpr double diamondRadius = 7;
};

}  // namespace tamrin
