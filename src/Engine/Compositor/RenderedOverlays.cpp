#include "Engine/Compositor/RenderedOverlays.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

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

platform::Image RenderedCaption::image(const platform::CMTime& time) const {
  const auto index = caption.activeWordIndex(time);
  if (!index || *index < 0) return base;
  const auto word = static_cast<std::size_t>(*index);
  if (!words.empty() || !drawWord) return word < words.size() ? words[word] : base;
  if (word >= caption.words.size()) return base;
  // The words drawn last, of every caption: the preview's and an export's around their frames.
  // Frames rendered at once on several threads may ask for the same word; it is drawn once.
  struct Drawn {
    std::uint64_t caption;
    std::size_t word;
    platform::Image picture;
  };
  static std::mutex mutex;
  static std::deque<Drawn> recent;
  constexpr std::size_t kept = 8;
  std::lock_guard lock(mutex);
  for (const auto& drawn : recent) {
    if (drawn.caption == serial_ && drawn.word == word) return drawn.picture;
  }
  auto picture = drawWord(static_cast<std::int64_t>(word)).value_or(base);
  if (recent.size() == kept) recent.pop_front();
  recent.push_back({serial_, word, picture});
  return picture;
}

std::uint64_t RenderedCaption::nextSerial() {
  static std::atomic<std::uint64_t> next = 0;
  return ++next;
}

}  // namespace tamrin
