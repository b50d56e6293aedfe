/*
 * Turns a clip count and a target length into slot lengths, wraps those into a template and has
 * TemplateApply fill it with the clips. The input checks sit in `build`, so `slotSeconds` also
 * answers for counts and targets that `build` refuses. An error from `build` is handed back before
 * any clip is placed.
 */
#include "Engine/Vizi/HighlightsTemplate.h"

#include <cmath>

#include "Engine/Vizi/TemplateApply.h"

namespace tamrin::HighlightsTemplate {

namespace {
constexpr double endSlotWeight = 1.2;
}  // namespace

std::vector<double> slotSeconds(int clipCount, double targetSeconds) {
  const double target = std::isnan(targetSeconds) || targetSeconds < 0 ? 0.0 : targetSeconds;
  if (clipCount <= 0) return {};
  const auto n = static_cast<std::size_t>(clipCount);
  // With two clips the middle formula below would divide by zero, so one or two clips get even
  // shares.
  if (clipCount <= 2) return std::vector<double>(n, target / clipCount);
  // For 5 clips and 10 s the even share is 2 s: both ends get 2.4 s and the three middle slots (10
  // - 4.8) / 3, about 1.73 s each.
  const double end = endSlotWeight * target / clipCount;
  std::vector<double> slots(n, (target - 2 * end) / (clipCount - 2));
  slots.front() = end;
  slots.back() = end;
  return slots;
}

std::variant<ViziTemplate, BuildError> build(int clipCount, double targetSeconds) {
  if (clipCount < 1) return BuildError::noClips();
  if (!clipCountRange.contains(clipCount)) {
    return BuildError::outOfRange(clipCountRange.lowerBound, clipCountRange.upperBound, clipCount);
  }
  if (!std::isfinite(targetSeconds) || !(targetSeconds > 0)) return BuildError::invalidTarget();
  std::vector<ClipSlot> slots;
  for (const double seconds : slotSeconds(clipCount, targetSeconds)) {
    slots.emplace_back(platform::CMTimeMakeWithSeconds(seconds, 600));
  }
  return ViziTemplate("Highlights", std::move(slots));
}

std::variant<VideoProject, BuildError> apply(const std::vector<VideoClip>& orderedClips, double targetSeconds,
                                             const VideoProject& project, int trackIndex) {
  auto built = build(countOf(orderedClips.size()), targetSeconds);
  if (const auto* error = std::get_if<BuildError>(&built)) return *error;
  return TemplateApply::apply(std::get<ViziTemplate>(built), project, orderedClips, trackIndex);
}

}  // namespace tamrin::HighlightsTemplate
