/*
 * Walks from a title to the plan instruction covering its start, then to that instruction's single
 * layer, its placement and finally the clip in the project. Each test returns its own rejection at
 * once, so their order decides which reason is reported when several apply. A title that passes
 * gets a reference built by pinnedBase.
 */
#include "Engine/TitlePins/TitlePinAcquisition.h"

#include <algorithm>

#include "Engine/Document/SpeedMapError.h"
#include "Engine/TitlePins/TitlePinStateResolver.h"

namespace tamrin {

bool hasSpatialEffect(const std::vector<ClipEffect>& effects) {
  return std::any_of(effects.begin(), effects.end(), [](const ClipEffect& e) { return e.blocksTitlePin(); });
}

// The timeline range comes from the placement, while the source start, transforms and
// stabilization come from the clip. A missing source transform becomes the identity.
PinnedBaseLayerRef pinnedBase(const VideoClip& clip, const SpeedMap& speedMap,
                              const CompositionPlan::Placement& placement) {
  return PinnedBaseLayerRef(clip.id, platform::CMTimeRangeMake(placement.at, placement.timelineDuration),
                            clip.sourceStart.cmTime(), speedMap,
                            clip.sourceTransform ? clip.sourceTransform->affine() : platform::CGAffineTransform::identity(),
                            clip.transform(), clip.transformEnd(), clip.transformKeyframes(), clip.stabilization());
}

namespace TitlePinAcquisition {

Result eligibleBase(const platform::UUID& titleID, const CompositionPlan& plan, const VideoProject& project) {
  const auto title = std::find_if(project.titles.begin(), project.titles.end(),
                                  [&](const Title& t) { return t.id == titleID; });
  if (title == project.titles.end()) return Rejection::titleNotFound;
  const platform::CMTime start = title->start.cmTime();

  const auto instruction = std::find_if(plan.instructions.begin(), plan.instructions.end(),
                                        [&](const auto& i) { return i.timeRange.containsTime(start); });
  if (instruction == plan.instructions.end()) return Rejection::noInstruction;
  // An instruction names one title, so a title that is running but not the one named is refused.
  if (instruction->titleID != titleID) return Rejection::titleNotFirstActive;
  if (instruction->layers.empty()) return Rejection::gap;
  // Past this test exactly one base layer is left, which makes front() below valid.
  if (instruction->layers.size() > 1) return Rejection::dissolve;
  if (!instruction->overlayLayers.empty()) return Rejection::pipPresent;

  const std::int32_t trackID = instruction->layers.front().trackID;
  // The track id alone may match several placements, so the time decides: with 0–4 s and 4–8 s on
  // one track, a start of 4 s picks the second.
  const auto placement = std::find_if(plan.placements.begin(), plan.placements.end(), [&](const auto& p) {
    return p.compVideoTrackID == trackID &&
           platform::CMTimeRangeMake(p.at, p.timelineDuration).containsTime(start);
  });
  // A placement or clip that cannot be found is reported like a missing instruction.
  if (placement == plan.placements.end()) return Rejection::noInstruction;
  const auto located = TitlePinStateResolver::videoTrackAndClip(placement->clipID, project);
  if (!located) return Rejection::noInstruction;
  const VideoClip& clip = *located->clip;
  if (hasSpatialEffect(clip.effects())) return Rejection::spatialEffect;
  const auto speedMap = clip.speedMap();
  if (!speedMap) return Rejection::invalidRetime;
  return pinnedBase(clip, *speedMap, *placement);
}

}  // namespace TitlePinAcquisition

}  // namespace tamrin
