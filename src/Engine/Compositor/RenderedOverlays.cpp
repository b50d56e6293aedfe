#include "Engine/Compositor/RenderedOverlays.h"

#include <algorithm>

#include "Engine/Compositor/PinnedTitleProjection.h"
#include "Engine/Compositor/TitleTrackingContext.h"
#include "Engine/Titles/TextAnimator.h"

namespace tamrin {

namespace {

struct AnimationClock {
  double t, duration;
};

AnimationClock clockOf(const platform::CMTime& time, const platform::CMTimeRange& range) {
  return {platform::CMTimeGetSeconds(platform::CMTimeSubtract(time, range.start)), platform::CMTimeGetSeconds(range.duration)};
}

}  // namespace

double RenderedTitle::opacity(const platform::CMTime& time) const {
  const auto c = clockOf(time, timeRange);
  return TextAnimator::opacity(animation, c.t, c.duration);
}

platform::CGAffineTransform RenderedTitle::transform(const platform::CMTime& time, const platform::CGSize& renderSize) const {
  const auto c = clockOf(time, timeRange);
  return TextAnimator::transform(animation, c.t, c.duration, renderSize);
}

platform::CGAffineTransform RenderedTitle::trackingTransform(const platform::CMTime& time,
                                                            const platform::CGSize& renderSize,
                                                            const CropSuspensionState& suspension) const {
  if (!trackingContext) return platform::CGAffineTransform::identity();
  return PinnedTitleProjection::translation(*trackingContext, time, timeRange, renderSize, suspension);
}

double RenderedSticker::opacity(const platform::CMTime& time) const {
  const auto c = clockOf(time, timeRange);
  return std::clamp(baseOpacity, 0.0, 1.0) * TextAnimator::opacity(animation, c.t, c.duration);
}

platform::CGAffineTransform RenderedSticker::transform(const platform::CMTime& time, const platform::CGSize& renderSize) const {
  const auto c = clockOf(time, timeRange);
  return TextAnimator::transform(animation, c.t, c.duration, renderSize);
}

const platform::Image& RenderedCaption::image(const platform::CMTime& time) const {
  const auto index = caption.activeWordIndex(time);
  if (index && *index >= 0 && static_cast<std::size_t>(*index) < words.size()) return words[static_cast<std::size_t>(*index)];
  return base;
}

}  // namespace tamrin
