/*
 * Tells, for one frame time, which picture an overlay shows, how opaque it is and how it moves.
 * Opacity and transform convert composition time to seconds since the overlay's start and leave
 * the curve to TextAnimator. A sticker's picture is either ready or comes from a store that makes
 * photos on demand and drops them as frames move away. Caption words come from a prepared list or
 * from a process-wide list of recent drawings.
 */
#include "Engine/Compositor/RenderedOverlays.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <set>

#include "Engine/Compositor/PinnedTitleProjection.h"
#include "Engine/Compositor/TitleTrackingContext.h"
#include "Engine/Titles/TextAnimator.h"

namespace tamrin {

namespace {

struct AnimationClock {
  double t, duration;
};

// For a range starting at 10 s and lasting 4 s, a frame at 11.5 s gives t = 1.5. Nothing is
// clamped: t is negative before the start and exceeds the duration after the end.
AnimationClock clockOf(const platform::CMTime& time, const platform::CMTimeRange& range) {
  return {platform::CMTimeGetSeconds(platform::CMTimeSubtract(time, range.start)), platform::CMTimeGetSeconds(range.duration)};
}

platform::Image placed(const DeferredStickerPictures::Photo& photo, const DeferredStickerPictures::Place& place) {
  return photo.pixels.isEmpty() ? platform::Image() : place(photo);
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

void DeferredStickerPictures::add(const platform::UUID& id, const platform::CMTimeRange& shown,
                                  const std::string& photo, Make make, Place place) {
  std::lock_guard lock(mutex_);
  // The first `make` given for a photo wins and later ones are ignored, whereas `shown` and
  // `place` belong to each sticker.
  auto& source = sources_[photo];
  if (!source) {
    source = std::make_shared<Source>();
    source->make = std::move(make);
  }
  entries_.insert_or_assign(id, Entry{shown, source, std::move(place)});
}

bool DeferredStickerPictures::contains(const platform::UUID& id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(id);
}

platform::Image DeferredStickerPictures::picture(const platform::UUID& id, const platform::CMTime& time) const {
  std::shared_ptr<Source> source;
  Place place;
  {
    std::lock_guard lock(mutex_);
    const auto second = platform::CMTimeMake(1, 1);
    // Each call sweeps the whole store. A sticker shown from 2 s to 5 s keeps its photo for frames
    // from 1 s up to, but not including, 6 s; one sticker in reach is enough to keep a shared
    // photo.
    const auto before = time - second, after = time + second;
    std::set<const Source*> near;
    for (const auto& [other, entry] : entries_)
      if (entry.source->photo && entry.shown.end() > before && entry.shown.start <= after) near.insert(entry.source.get());
    for (const auto& [name, held] : sources_)
      if (held->photo && !near.contains(held.get())) held->photo.reset();
    const auto found = entries_.find(id);
    if (found == entries_.end()) return {};
    source = found->second.source;
    place = found->second.place;
    // `place` runs under `mutex_` here, so it must not call back into this store and lock the
    // mutex twice.
    if (source->photo) return placed(*source->photo, place);
  }
  // Taken only after `mutex_` is released, with `mutex_` then taken inside it; nesting them the
  // other way round as well could deadlock two frames.
  std::lock_guard making(source->making);
  std::optional<Photo> photo;
  {
    std::lock_guard lock(mutex_);
    photo = source->photo;
  }
  if (!photo) {
    // Made outside the shared lock: other stickers' frames go on meanwhile. One that cannot be
    // made is kept as such, not tried again for every frame.
    photo = source->make().value_or(Photo{});
    std::lock_guard lock(mutex_);
    // Reached only when `make` returned. If it throws, the photo stays unset and the next frame
    // asking runs `make` again.
    source->photo = photo;
  }
  return placed(*photo, place);
}

std::size_t DeferredStickerPictures::heldCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(sources_.begin(), sources_.end(), [](const auto& source) { return source.second->photo.has_value(); }));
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
  // Held while drawing too, so `drawWord` must not come back to this point on the same thread.
  std::lock_guard lock(mutex);
  for (const auto& drawn : recent) {
    if (drawn.caption == serial_ && drawn.word == word) return drawn.picture;
  }
  // A failed word is stored as the base under its own number, which spares a retry on every frame.
  // Eviction follows drawing order, not use: a ninth word pushes out the first drawn.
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
