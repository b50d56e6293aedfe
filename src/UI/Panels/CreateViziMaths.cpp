/*
 * Turns the sheet's choices into clip lists, target lengths and display text, keeping nothing
 * between calls. Lengths that follow the footage come from one of two measures: the validated
 * total of the clips, or that total held to 60 s. The preview, the music target and the builders'
 * targets share these measures, so the number shown and the number handed on come from one
 * calculation. Where no length can be had the result is an empty optional, which the preview turns
 * into a refusal text and the music duration into zero.
 */
#include "UI/Panels/CreateViziMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "Engine/Vizi/AutoViziGenerator.h"
#include "Localization/L10n.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin::CreateViziMaths {
namespace {

constexpr double kAutoCapSeconds = 60;

// The footage total capped at 60 s, in seconds, when positive and finite.
std::optional<double> cappedFootageSeconds(const std::vector<VideoClip>& clips, std::int32_t timescale) {
  const auto total = AutoViziGenerator::validatedSourceDurationTotal(clips);
  if (!total) return std::nullopt;
  // The cap is made in the project's timescale so that it can be compared with the total as a
  // CMTime. Footage of 90 s gives 60, footage of 42 s gives 42.
  const auto cap = platform::CMTimeMakeWithSeconds(kAutoCapSeconds, timescale);
  const double seconds = platform::CMTimeGetSeconds(platform::CMTimeMinimum(*total, cap));
  // Written as a negated comparison so that NaN is refused along with zero and negatives.
  if (!(seconds > 0) || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

std::string couldNotGenerate() {
  return L10n::tr("Couldn't generate a vizi from these clips", {}, "Auto Vizi status");
}

}  // namespace

std::string_view rawValue(FirstCutMode mode) {
  switch (mode) {
    case FirstCutMode::manual: return "manual";
    case FirstCutMode::highlights: return "highlights";
    case FirstCutMode::automatic: return "auto";
  }
  // Reached only by a value outside the enumeration.
  return "manual";
}

std::optional<FirstCutMode> firstCutMode(std::string_view raw) {
  // Searching through rawValue keeps the two directions in step. The match is exact: "auto" is
  // found, "automatic" is not.
  for (const auto mode : allFirstCutModes)
    if (rawValue(mode) == raw) return mode;
  return std::nullopt;
}

std::string displayName(FirstCutMode mode) {
  constexpr std::string_view comment = "Create Vizi first-cut mode";
  switch (mode) {
    case FirstCutMode::manual: return L10n::tr("Manual Order", {}, comment);
    case FirstCutMode::highlights: return L10n::tr("Highlights", {}, comment);
    case FirstCutMode::automatic: return L10n::tr("Auto", {}, comment);
  }
  return {};
}

// The number is the enumerator's place, not its seconds: s15 gives 1 and s60 gives 3, so
// targetLength(15) finds nothing. Reordering the enumerators would change these numbers.
std::int64_t rawValue(TargetLength length) { return static_cast<std::int64_t>(length); }

std::optional<TargetLength> targetLength(std::int64_t raw) {
  for (const auto length : allTargetLengths)
    if (rawValue(length) == raw) return length;
  return std::nullopt;
}

std::string displayName(TargetLength length) {
  constexpr std::string_view comment = "Create Vizi target length";
  switch (length) {
    case TargetLength::automatic: return L10n::tr("Auto", {}, comment);
    case TargetLength::s15: return L10n::tr("15s", {}, comment);
    case TargetLength::s30: return L10n::tr("30s", {}, comment);
    case TargetLength::s60: return L10n::tr("60s", {}, comment);
  }
  return {};
}

std::optional<double> seconds(TargetLength length) {
  switch (length) {
    case TargetLength::automatic: return std::nullopt;
    case TargetLength::s15: return 15.0;
    case TargetLength::s30: return 30.0;
    case TargetLength::s60: return 60.0;
  }
  return std::nullopt;
}

// With the track A, B, C and the selection C, A, the user's order gives C, A and the track's order
// gives A, C.
std::vector<VideoClip> chosenClips(const std::vector<platform::UUID>& orderedSelection,
                                   const std::vector<VideoClip>& sourceClips, bool respectingUserOrder) {
  std::vector<VideoClip> chosen;
  chosen.reserve(orderedSelection.size());
  if (respectingUserOrder) {
    // The first clip of an identifier wins, as a walk of the track would find it.
    std::map<platform::UUID, const VideoClip*> byID;
    // The map points into sourceClips, which stays unchanged for the length of the call.
    for (const auto& clip : sourceClips) byID.try_emplace(clip.id, &clip);
    for (const auto& id : orderedSelection)
      if (const auto found = byID.find(id); found != byID.end()) chosen.push_back(*found->second);
    return chosen;
  }
  const std::set<platform::UUID> selected(orderedSelection.begin(), orderedSelection.end());
  for (const auto& clip : sourceClips)
    if (selected.count(clip.id)) chosen.push_back(clip);
  return chosen;
}

bool respectsUserOrder(FirstCutMode mode) { return mode != FirstCutMode::automatic; }

std::optional<double> automaticTargetSeconds(const std::vector<VideoClip>& clips) {
  const auto total = AutoViziGenerator::validatedSourceDurationTotal(clips);
  if (!total) return std::nullopt;
  return platform::CMTimeGetSeconds(*total);
}

std::optional<double> guidedAutoTargetSeconds(TargetLength length, const std::vector<VideoClip>& clips,
                                              std::int32_t timescale) {
  // A fixed length is taken without looking at the footage: s30 gives 30 even for 12 s of clips.
  if (const auto fixed = seconds(length)) return fixed;
  return cappedFootageSeconds(clips, timescale);
}

// For 90 s of footage and the automatic length, manual and highlights give 90 while the automatic
// mode gives 60. Manual ignores the chosen length altogether.
std::optional<double> musicSuggestionTargetSeconds(FirstCutMode mode, TargetLength length,
                                                   const std::vector<VideoClip>& chosen, std::int32_t timescale) {
  switch (mode) {
    case FirstCutMode::manual: return automaticTargetSeconds(chosen);
    case FirstCutMode::highlights: {
      if (const auto fixed = seconds(length)) return fixed;
      return automaticTargetSeconds(chosen);
    }
    case FirstCutMode::automatic: return guidedAutoTargetSeconds(length, chosen, timescale);
  }
  return std::nullopt;
}

platform::CMTime musicSuggestionTargetDuration(std::optional<double> seconds, std::int32_t timescale) {
  const double value = seconds.value_or(0);
  // The comparison also sends NaN to zero.
  return platform::CMTimeMakeWithSeconds(value > 0 ? value : 0, timescale);
}

std::string formatApproxDuration(double seconds) {
  constexpr std::string_view comment = "Approximate duration";
  // Rounding comes before the split into minutes, so 59.6 becomes 60 and reads "1m 00s" rather
  // than "60s".
  const std::int64_t n = platform::saturatingInt64(std::round(seconds));
  if (n < 60) return L10n::trf("%llds", std::nullopt, {n}, comment);
  return L10n::trf("%lldm %02llds", std::nullopt, {n / 60, n % 60}, comment);
}

std::string autoLengthPreview(FirstCutMode mode, const std::vector<VideoClip>& chosen, std::int32_t timescale) {
  std::optional<double> shown;
  // Highlights works from the uncapped footage, so its preview must too: 90 s shows as 1m 30s here
  // and as 1m 00s in the automatic mode.
  if (mode == FirstCutMode::highlights) {
    shown = automaticTargetSeconds(chosen);
  } else {
    shown = cappedFootageSeconds(chosen, timescale);
  }
  if (!shown) return couldNotGenerate();
  return L10n::trf("Auto ≈ %@", std::nullopt, {formatApproxDuration(*shown)}, "Create Vizi automatic target preview");
}

std::string timecode(const platform::CMTime& time) {
  double seconds = platform::CMTimeGetSeconds(time);
  // Negative times and NaN both become zero, since neither passes the comparison.
  if (!(seconds >= 0)) seconds = 0;
  // The conversion drops the fraction, unlike formatApproxDuration: 75.9 s reads "1:15".
  const std::int64_t whole = platform::saturatingInt64(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
  return text;
}

}  // namespace tamrin::CreateViziMaths
