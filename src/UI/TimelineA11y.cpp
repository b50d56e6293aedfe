/*
 * Builds the sentences a screen reader speaks for the timeline. Clip and playhead values are
 * assembled from `spokenTime` results, and each further part wraps the text so far in another
 * localized format, so a translation can place the parts in its own order. Action titles go
 * through one key table, whichever language is asked for.
 */
#include "UI/TimelineA11y.h"

#include <algorithm>
#include <cmath>

#include "Localization/L10n.h"

namespace tamrin::TimelineA11y {

namespace {

constexpr std::string_view kDuration = "VoiceOver timeline duration";
// Applied before the conversion to an integer, so a huge time cannot overflow it. The longest text
// is 5999 minutes 59 seconds.
constexpr double kCapSeconds = 359999;

std::string_view actionKey(ClipAction action) {
  switch (action) {
    case ClipAction::addToSelection:
      return "Add to Selection";
    case ClipAction::splitAtPlayhead:
      return "Split at Playhead";
    case ClipAction::duplicateClip:
      return "Duplicate Clip";
    case ClipAction::rippleDelete:
      return "Ripple Delete";
  }
  return "Add to Selection";
}

std::string filled(std::string_view key, const std::vector<FormatArg>& values, std::string_view comment) {
  return L10n::trf(key, std::nullopt, values, comment);
}

}  // namespace

std::string spokenTime(double seconds) {
  double s = (std::isfinite(seconds) && seconds >= 0) ? seconds : 0.0;
  s = std::min(s, kCapSeconds);
  // Rounding comes before the split into minutes, so a carry reaches them: 59.96 s becomes 600
  // tenths and reads "1 minute", not "60.0 seconds". 125.5 s becomes 1255 tenths: 2 minutes and 55
  // tenths left.
  const auto tenths = static_cast<std::int64_t>(std::round(s * 10.0));
  const std::int64_t minutes = tenths / 600;
  const std::int64_t rest = tenths % 600;

  std::string result;
  if (minutes == 1) {
    result = L10n::tr("1 minute", {}, kDuration);
  } else if (minutes >= 2) {
    result = filled("%lld minutes", {minutes}, kDuration);
  }
  // Seconds are dropped only after whole minutes; a time of zero still says "0 seconds" instead of
  // nothing.
  if (minutes == 0 || rest >= 1) {
    std::string secondsPart;
    // A decimal is spoken only when there is one: 55 tenths give "5.5", 50 give "5".
    if (rest % 10 != 0) {
      secondsPart = filled("%.1f seconds", {static_cast<double>(rest) / 10.0}, kDuration);
    } else if (rest == 10) {
      secondsPart = L10n::tr("1 second", {}, kDuration);
    } else {
      secondsPart = filled("%lld seconds", {rest / 10}, kDuration);
    }
    if (!result.empty()) result += ' ';
    result += secondsPart;
  }
  return result;
}

std::string clipValue(double startSeconds, double endSeconds, bool isPrimary,
                      std::optional<std::int64_t> speedRampVisiblePointCount) {
  const double start = (std::isfinite(startSeconds) && startSeconds >= 0) ? startSeconds : 0.0;
  // An end before the start, or one that is not finite, collapses to the start, which gives a
  // duration of zero.
  const double end = (std::isfinite(endSeconds) && endSeconds >= start) ? endSeconds : start;
  std::string value = filled("from %@ to %@, duration %@",
                             {spokenTime(start), spokenTime(end), spokenTime(end - start)},
                             "VoiceOver clip timeline value");
  // No value leaves the suffix out; zero or a negative count still speaks of 0 visible points.
  if (speedRampVisiblePointCount) {
    const std::int64_t count = std::max<std::int64_t>(*speedRampVisiblePointCount, 0);
    if (count == 1) {
      value = filled("%@, Speed ramp: 1 visible point", {value}, "VoiceOver speed ramp clip value suffix");
    } else {
      value = filled("%@, Speed ramp: %lld visible points", {value, count}, "VoiceOver speed ramp clip value suffix");
    }
  }
  if (isPrimary) value = filled("%@, Primary clip", {value}, "VoiceOver primary (anchor) clip value suffix");
  return value;
}

std::string playheadValue(double currentSeconds, double totalSeconds) {
  return filled("%@ of %@", {spokenTime(currentSeconds), spokenTime(totalSeconds)}, "VoiceOver playhead value");
}

std::string clipActionTitle(ClipAction action) { return L10n::tr(actionKey(action), {}, "VoiceOver clip action"); }

std::string clipActionTitle(ClipAction action, std::string_view localeID) {
  return L10n::tr(L10n::DynamicKey(actionKey(action)), localeID, std::nullopt, {});
}

std::vector<std::string> clipActionTitles(std::string_view localeID) {
  std::vector<std::string> titles;
  // The titles come in the order of `allClipActions`.
  for (const auto action : allClipActions) titles.push_back(clipActionTitle(action, localeID));
  return titles;
}

}  // namespace tamrin::TimelineA11y
