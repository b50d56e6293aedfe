#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Engine/Compositor/CompositionLayer.h"
#include "Engine/Compositor/CropSuspension.h"
#include "Engine/Compositor/RenderedOverlays.h"
#include "Engine/Document/DeliveryTarget.h"
#include "Engine/Document/TransitionRenderParams.h"
#include "Platform/CoreMedia/CMTimeRange.h"

namespace tamrin {

// What the frame compositor draws over one stretch of composition time: the base layers (one,
// or two in a transition: outgoing then incoming), overlay layers bottom to top, the rendered
// title, stickers and caption, the colour target, the transition, and the shared crop
// suspension (none for exports). Immutable; read by several render threads at once.
class ViziCompositionInstruction {
 public:
  ViziCompositionInstruction(platform::CMTimeRange timeRange, std::vector<CompositionLayer> layers,
                             std::vector<CompositionLayer> overlayLayers, std::shared_ptr<const RenderedTitle> title,
                             std::vector<std::shared_ptr<const RenderedSticker>> stickers,
                             std::shared_ptr<const RenderedCaption> caption, DeliveryTarget target,
                             std::shared_ptr<CropSuspension> cropSuspension,
                             TransitionRenderParams transition = TransitionRenderParams{});
  ViziCompositionInstruction() = delete;

  const platform::CMTimeRange& timeRange() const { return timeRange_; }
  bool enablePostProcessing() const { return false; }
  bool containsTweening() const { return true; }
  std::int32_t passthroughTrackID() const { return 0; }
  // Base layers' tracks, then overlay layers'; nothing (not an empty list) when there are none.
  std::optional<std::vector<std::int32_t>> requiredSourceTrackIDs() const;

  const std::vector<CompositionLayer>& layers() const { return layers_; }
  const std::vector<CompositionLayer>& overlayLayers() const { return overlayLayers_; }
  const std::shared_ptr<const RenderedTitle>& title() const { return title_; }
  const std::vector<std::shared_ptr<const RenderedSticker>>& stickers() const { return stickers_; }
  const std::shared_ptr<const RenderedCaption>& caption() const { return caption_; }
  DeliveryTarget target() const { return target_; }
  const std::shared_ptr<CropSuspension>& cropSuspension() const { return cropSuspension_; }
  const TransitionRenderParams& transition() const { return transition_; }

  // Progress through the range in 0…1; 1 for a range without positive duration.
  double fraction(const platform::CMTime& time) const;

 private:
  platform::CMTimeRange timeRange_;
  std::vector<CompositionLayer> layers_;
  std::vector<CompositionLayer> overlayLayers_;
  std::shared_ptr<const RenderedTitle> title_;
  std::vector<std::shared_ptr<const RenderedSticker>> stickers_;
  std::shared_ptr<const RenderedCaption> caption_;
  DeliveryTarget target_;
  std::shared_ptr<CropSuspension> cropSuspension_;
  TransitionRenderParams transition_;
};

}  // namespace tamrin
