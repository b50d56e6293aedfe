/*
 * Holds what is drawn over one time range and derives two answers from it: the source tracks
 * needed and the progress at a given time. Nothing changes after construction, so neither method
 * takes a lock.
 */
#include "Engine/Compositor/ViziCompositionInstruction.h"

#include <algorithm>

namespace tamrin {

ViziCompositionInstruction::ViziCompositionInstruction(
    platform::CMTimeRange timeRange, std::vector<CompositionLayer> layers, std::vector<CompositionLayer> overlayLayers,
    std::shared_ptr<const RenderedTitle> title, std::vector<std::shared_ptr<const RenderedSticker>> stickers,
    std::shared_ptr<const RenderedCaption> caption, DeliveryTarget target, std::shared_ptr<CropSuspension> cropSuspension,
    TransitionRenderParams transition)
    : timeRange_(timeRange),
      layers_(std::move(layers)),
      overlayLayers_(std::move(overlayLayers)),
      title_(std::move(title)),
      stickers_(std::move(stickers)),
      caption_(std::move(caption)),
      target_(target),
      cropSuspension_(std::move(cropSuspension)),
      transition_(std::move(transition)) {}

std::optional<std::vector<std::int32_t>> ViziCompositionInstruction::requiredSourceTrackIDs() const {
  if (layers_.empty() && overlayLayers_.empty()) return std::nullopt;
  // A track used by several layers is listed once per layer; duplicates are not removed.
  std::vector<std::int32_t> ids;
  for (const auto& layer : layers_) ids.push_back(layer.trackID);
  for (const auto& layer : overlayLayers_) ids.push_back(layer.trackID);
  return ids;
}

double ViziCompositionInstruction::fraction(const platform::CMTime& time) const {
  const double duration = platform::CMTimeGetSeconds(timeRange_.duration);
  // Written as a negation so that a NaN duration also gives 1. For a range starting at 4 s and
  // lasting 2 s, 5 s gives 0.5 and 7 s is clamped to 1.
  if (!(duration > 0)) return 1;
  const double elapsed = platform::CMTimeGetSeconds(platform::CMTimeSubtract(time, timeRange_.start));
  return std::clamp(elapsed / duration, 0.0, 1.0);
}

}  // namespace tamrin
