/*
 * Turns a clip's stored correction and the analysis progress into a warning flag and display
 * strings, without keeping any state.
 */
#include "UI/Inspector/InspectorStabilizationModel.h"

#include <cmath>
#include <cstdint>

#include "Localization/L10n.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

using platform::CMTime;

bool InspectorStabilizationModel::coverageExceeded(const std::optional<VideoClip>& clip) {
  if (!clip || !clip->stabilization()) return false;
  const auto analyzed = clip->stabilization()->analyzedSourceRange.cmTimeRange();
  // The slack applies at both ends: with 2 s to 5 s analysed, a clip ending at 5.001 s passes and
  // one ending at 5.01 s does not.
  const CMTime tolerance = platform::CMTimeMake(1, 600);
  const CMTime sourceStart = clip->sourceStart.cmTime();
  if (sourceStart < analyzed.start - tolerance) return true;
  // An invalid duration gives an invalid end, which orders after every valid time.
  const CMTime sourceEnd = sourceStart + clip->sourceDuration();
  return platform::CMTimeCompare(sourceEnd, analyzed.end() + tolerance) > 0;
}

std::optional<std::string> InspectorStabilizationModel::cropSummary(const ClipStabilization& stabilization) {
  const auto& keys = stabilization.correction.keyframes();
  if (keys.empty()) return std::nullopt;
  const double cover = keys.front().value.cover;
  // Written as a negation so that a NaN cover is rejected too.
  if (!(cover > 1)) return std::nullopt;
  // The share lost along one side, not of the area: a cover of 1.1 gives 9%.
  const auto crop = platform::saturatingInt64(std::round((1 - 1 / cover) * 100));
  return L10n::trf("Auto-Zoom %.2f× · ~%lld%% Crop", std::nullopt, {cover, crop}, "Stabilization crop summary");
}

std::string InspectorStabilizationModel::progressText(double progress) {
  // Truncated, so 0.999 reads 99% and 100% waits for completion.
  const auto percent = platform::saturatingInt64(std::trunc(progress * 100));
  return L10n::trf("Analyzing… %lld%%", std::nullopt, {percent}, "Stabilization progress");
}

}  // namespace tamrin
