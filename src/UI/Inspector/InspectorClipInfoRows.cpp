/*
 * Turns one clip into finished label/value texts, without touching a widget. The name and path are
 * settled first, then the speed and the source range are worked out with the clip's speed map, and
 * the stabilization rows come last, with an early return when the clip has none. Labels, lane and
 * state words go through one lookup helper, so a single optional locale decides the language of
 * them all.
 */
#include "UI/Inspector/InspectorClipInfoRows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "Localization/L10n.h"

namespace tamrin {

namespace {

constexpr std::string_view kLabel = "Clip info label";

std::string localized(std::string_view key, std::string_view comment, const std::optional<std::string>& localeID) {
  if (localeID) return L10n::tr(key, L10n::LocaleID(*localeID), L10n::kDefaultTable, comment);
  return L10n::tr(key, {}, comment);
}

std::string label(std::string_view key, const std::optional<std::string>& localeID) {
  return localized(key, kLabel, localeID);
}

std::string seconds(double value, const std::optional<std::string>& localeID) {
  return L10n::trf("%.3f s", localeID, {value}, "Clip time value");
}

// An invalid time becomes NaN rather than 0, so it can't pass for a real time at the very start.
double secondsOf(const platform::CMTime& time) {
  return time.isValid() ? time.seconds() : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

InspectorClipInfoRows InspectorClipInfoRows::make(const VideoClip& clip, std::optional<VideoTrack::Kind> kind,
                                                  std::optional<std::string> localeID) {
  InspectorClipInfoRows rows;
  const auto& source = clip.source;
  // filename() is empty for an empty path and also for one that ends in a separator; both then
  // fall through to the dash.
  const std::string lastComponent = std::filesystem::path(source.lastKnownPath).filename().string();
  if (source.displayName && !source.displayName->empty()) rows.name = *source.displayName;
  else if (!lastComponent.empty()) rows.name = lastComponent;
  else rows.name = "—";
  rows.sourcePath = source.lastKnownPath.empty() ? "—" : source.lastKnownPath;

  const auto map = clip.speedMap();
  const platform::CMTime used = clip.sourceDuration();
  // The stored rate stands only when the clip has no speed map. It is printed as it is, while the
  // ratio taken from a map is clamped.
  double speed = clip.speed.rate;
  if (map) {
    const double timeline = map->timelineDuration().seconds();
    // Average speed over the whole clip: 10 s of source on 4 s of timeline gives 2.5. A timeline
    // of zero or less counts as speed 1, which also avoids dividing by zero.
    const double ratio = timeline <= 0 ? 1.0 : map->sourceDuration().seconds() / timeline;
    speed = std::clamp(ratio, 0.25, 4.0);
  }
  const auto sourceIn = clip.sourceStart.cmTime();
  // The end of the used range: a start of 2 s with 5 s used gives 7 s. Without a valid length the
  // end is invalid too, and reaches the formatter as NaN.
  const platform::CMTime out = used.isValid() ? platform::CMTimeRangeMake(sourceIn, used).end() : platform::kCMTimeInvalid;

  // An empty kind doesn't compare equal to audio, so a clip whose track kind is unknown is listed
  // as video.
  const std::string lane = kind == VideoTrack::Kind::audio ? "audio" : "video";
  rows.timing = {
      {label("Source in", localeID), seconds(secondsOf(sourceIn), localeID)},
      {label("Timeline duration", localeID), seconds(secondsOf(clip.duration.cmTime()), localeID)},
      {label("Source used", localeID), seconds(secondsOf(used), localeID)},
      {label("Source out", localeID), seconds(secondsOf(out), localeID)},
      {label("Speed", localeID), fmt::format("{:.2f}×", speed)},
      {label("Timeline at", localeID), seconds(secondsOf(clip.timelineStart.cmTime()), localeID)},
      {label("Lane", localeID), localized(lane, "Clip lane kind", localeID)},
  };

  const auto text = [&](std::string_view key, std::string_view comment) { return localized(key, comment, localeID); };
  const auto& stabilization = clip.stabilization();
  // Tests for stored stabilization, not for whether it is switched on: a disabled one still gets
  // all its rows below.
  if (!stabilization) {
    rows.stabilization = {{label("Stabilization", localeID), text("none", "Clip info state")}};
    return rows;
  }
  const auto& samples = stabilization->correction.keyframes();
  // The zoom comes from the first sample alone, and is 1, meaning no zoom, when there are no
  // samples.
  const double zoom = samples.empty() ? 1.0 : samples.front().value.cover;
  rows.stabilization = {
      {label("Stabilization", localeID), text(stabilization->enabled ? "on" : "disabled", "Clip info state")},
      {label("Mode", localeID), text(stabilization->tripod ? "Tripod" : "Smooth Motion", "Stabilization mode")},
      {label("Strength", localeID), fmt::format("{:.2f}", stabilization->strength)},
      {label("Auto-Zoom", localeID), fmt::format("{:.3f}×", zoom)},
      {label("Correction", localeID),
       text(samples.empty() ? "EMPTY (no samples!)" : "present", "Stabilization diagnostic state")},
  };
  return rows;
}

}  // namespace tamrin
