/*
 * Derives the numbers, texts and edit contexts of the speed controls from a clip, without keeping
 * state. The effective speed and the summary both start from the clip's speed map, and readout()
 * builds that map once for the two. The context functions name what a slider drag is about to
 * change, so that an edit session can be started and later released against it.
 */
#include "UI/Inspector/InspectorSpeedModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Localization/L10n.h"
#include "Localization/NumberSymbols.h"
#include "Localization/StringFormat.h"

namespace tamrin {

bool InspectorSpeedModel::hasSpeedRamp(const std::optional<VideoClip>& clip) { return clip && clip->speed.hasRamp(); }

namespace {

// 6 s of source over 2 s of timeline gives 3; 10 s over 2 s gives 5, which is clamped to 4. An
// empty timeline counts as rate 1 instead of dividing by zero.
double averageRate(const SpeedMap& map) {
  const double timeline = map.timelineDuration().seconds();
  const double rate = timeline > 0 ? map.sourceDuration().seconds() / timeline : 1.0;
  return std::clamp(rate, InspectorSpeedModel::kMinimumRate, InspectorSpeedModel::kMaximumRate);
}

std::string summaryOf(const VideoClip& clip, const std::optional<SpeedMap>& map) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Without a map, the clip's own duration stands for the source used, but just when the speed is
  // the identity; any other speed leaves it invalid, and the text then gets not-a-number. With a
  // source start of 2 s and 6 s used, the source out is 8 s.
  const platform::CMTime used = map ? map->sourceDuration() : clip.speed.isIdentity() ? clip.duration.cmTime()
                                                                                      : platform::kCMTimeInvalid;
  const double usedSeconds = used.isNumeric() ? used.seconds() : nan;
  const platform::CMTime out = clip.sourceStart.cmTime() + used;
  const double outSeconds = out.isNumeric() ? out.seconds() : nan;
  return L10n::trf("Timeline duration: %.3f s · Source used: %.3f s · Source out: %.3f s", std::nullopt,
                   {clip.duration.cmTime().seconds(), usedSeconds, outSeconds}, "Clip speed summary");
}

}  // namespace

double InspectorSpeedModel::effectiveSpeed(const std::optional<VideoClip>& clip) {
  if (!clip) return 1;
  const auto map = clip->speedMap();
  // The stored rate is returned as it is here; the clamp applies to the average taken from a map.
  return map ? averageRate(*map) : clip->speed.rate;
}

InspectorSpeedModel::Readout InspectorSpeedModel::readout(const std::optional<VideoClip>& clip) {
  if (!clip) return {};
  const auto map = clip->speedMap();
  return {map ? averageRate(*map) : clip->speed.rate, summaryOf(*clip, map)};
}

double InspectorSpeedModel::suggestedRampPointRate(const std::optional<VideoClip>& clip,
                                                   const InspectorSpeedPointAction& action) {
  if (!clip) return 1;
  const auto& track = clip->speed.keyframes;
  const auto at = action.pointTime();
  if (!track || !at) return clip->speed.rate;
  // A point at exactly this instant gives its stored value before any sampling. Between points the
  // ramp is sampled, and the constant rate steps in if the sample yields nothing.
  for (const auto& key : track->keyframes()) {
    if (key.time.cmTime() == *at) return key.value;
  }
  return track->sample(*at).value_or(clip->speed.rate);
}

std::string InspectorSpeedModel::summary(const VideoClip& clip) { return summaryOf(clip, clip.speedMap()); }

std::string InspectorSpeedModel::presetLabel(double rate) {
  // Two significant digits fit the presets, 0.25 included; a rate such as 1.25 would lose its last
  // digit.
  return formatString(rate == 1 ? "%.0f×" : "%.2g×", {FormatArg(rate)}, NumberSymbols());
}

std::optional<SpeedSliderEditContext> InspectorSpeedModel::constantContext(const std::optional<platform::UUID>& clipID,
                                                                           const std::set<platform::UUID>& selection) {
  if (!clipID) return std::nullopt;
  return SpeedSliderEditContext{*clipID, selection, SpeedSliderEditContext::Target::constant()};
}

std::optional<SpeedSliderEditContext> InspectorSpeedModel::rampPointContext(const std::optional<platform::UUID>& clipID,
                                                                            const std::set<platform::UUID>& selection,
                                                                            const InspectorSpeedPointAction& action) {
  // A full ramp still gets a context, since its action carries a time; outside the clip there is
  // no time to target.
  if (!clipID || action.kind == InspectorSpeedPointAction::Kind::outsideClip) return std::nullopt;
  return SpeedSliderEditContext{*clipID, selection, SpeedSliderEditContext::Target::point(action.time)};
}

}  // namespace tamrin
