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

void DeferredStickerPictures::add(const platform::UUID& id, const platform::CMTimeRange& shown, Make make) {
  auto entry = std::make_shared<Entry>();
  entry->shown = shown;
  entry->make = std::move(make);
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(id, std::move(entry));
}

bool DeferredStickerPictures::contains(const platform::UUID& id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(id);
}

platform::Image DeferredStickerPictures::picture(const platform::UUID& id, const platform::CMTime& time) const {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    const auto past = time - platform::CMTimeMake(1, 1);
    for (const auto& [other, held] : entries_)
      if (held->picture && held->shown.end() <= past) held->picture.reset();
    const auto found = entries_.find(id);
    if (found == entries_.end()) return {};
    entry = found->second;
    if (entry->picture) return *entry->picture;
  }
  std::lock_guard making(entry->making);
  {
    std::lock_guard lock(mutex_);
    if (entry->picture) return *entry->picture;
  }
  // Made outside the shared lock: other stickers' frames go on meanwhile.
  auto made = entry->make().value_or(platform::Image());
  std::lock_guard lock(mutex_);
  entry->picture = made;
  return made;
}

std::size_t DeferredStickerPictures::heldCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return entry.second->picture.has_value(); }));
}

platform::Image RenderedSticker::picture(const platform::CMTime& time) const {
  return deferred ? deferred->picture(id, time) : image;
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
