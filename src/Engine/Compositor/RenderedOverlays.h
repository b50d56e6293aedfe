#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Compositor/CropSuspension.h"
#include "Engine/Document/Caption.h"
#include "Engine/Document/TitleAnimation.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Image/Image.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// Where a pinned title's tracked object lies; made by the title-pin code.
struct TitleTrackingContext;

// The overlays of an instruction, rendered once per build in render-size coordinates and then
// only placed per frame. Immutable; shared by reference between instructions.
struct RenderedTitle {
  platform::UUID id;
  platform::Image image;
  platform::CMTimeRange timeRange;
  TitleAnimation animation = TitleAnimation::none;
  // Present when the title is pinned to a tracked object whose base clip is in the instruction.
  std::shared_ptr<const TitleTrackingContext> trackingContext;

  double opacity(const platform::CMTime& time) const;
  platform::CGAffineTransform transform(const platform::CMTime& time, const platform::CGSize& renderSize) const;
  // The translation that keeps a pinned title on its tracked object at `time`; the identity for a
  // title without a tracking context.
  platform::CGAffineTransform trackingTransform(const platform::CMTime& time, const platform::CGSize& renderSize,
                                                const CropSuspensionState& suspension) const;
};

// The pictures of an export's stickers, each made when a frame first shows it rather than by the
// build: forty 12-megapixel photos on a 4K canvas would otherwise hold 1.8 GB from the first
// frame. Stickers of one photo drawn at one size share its one picture, each placing it its own
// way: thirty of one photo on a 4K canvas held thirty. A photo is let go once a frame is drawn
// more than a second before or after every sticker placed from it (frames in flight come a
// little out of order), and made again should a frame still ask for it. Any thread.
class DeferredStickerPictures {
 public:
  // A photo decoded at `size` and brought down by `scale` into `pixels`.
  struct Photo {
    platform::Image pixels;
    platform::CGSize size;
    double scale = 1;
  };
  // The photo, or nothing where it cannot be made. What it throws fails the frame asking.
  using Make = std::function<std::optional<Photo>()>;
  // A sticker's placed picture from its photo.
  using Place = std::function<platform::Image(const Photo&)>;

  // During the build, before any frame asks. Stickers added with one `photo` share what the first
  // one's `make` makes; a later sticker of the same identifier replaces one.
  void add(const platform::UUID& id, const platform::CMTimeRange& shown, const std::string& photo, Make make,
           Place place);
  bool contains(const platform::UUID& id) const;
  // The sticker's picture for a frame at `time`: empty for one not added or not made.
  platform::Image picture(const platform::UUID& id, const platform::CMTime& time) const;
  // How many photos are held at the moment.
  std::size_t heldCount() const;

 private:
  struct Source {
    Make make;
    std::mutex making;  // one frame makes it; the others showing it wait for that one
    std::optional<Photo> photo;  // under mutex_
  };
  struct Entry {
    platform::CMTimeRange shown;
    std::shared_ptr<Source> source;
    Place place;
  };
  std::map<platform::UUID, Entry> entries_;
  std::map<std::string, std::shared_ptr<Source>> sources_;
  mutable std::mutex mutex_;
};

struct RenderedSticker {
  platform::UUID id;
  platform::Image image;  // placed; empty where `deferred` makes it
  std::shared_ptr<const DeferredStickerPictures> deferred;
  platform::CMTimeRange timeRange;
  TitleAnimation animation = TitleAnimation::none;
  double baseOpacity = 1;

  // The placed picture for a frame at `time` (empty where a deferred one cannot be made).
  platform::Image picture(const platform::CMTime& time) const;
  // The base opacity clamped to 0…1, times the animation's.
  double opacity(const platform::CMTime& time) const;
  platform::CGAffineTransform transform(const platform::CMTime& time, const platform::CGSize& renderSize) const;
};

struct RenderedCaption {
  platform::UUID id;
  Caption caption;
  platform::Image base;                // no word highlighted
  std::vector<platform::Image> words;  // entry i: word i highlighted (the base where it failed)
  // Without `words`: draws word i highlighted when it is asked for (nothing where that fails:
  // the base). Words are spoken one after another, so only the last few drawn, of any caption,
  // are kept: a composition holds no image per word of every caption, which for a three-minute
  // talk came to some 600 images and gigabytes.
  std::function<std::optional<platform::Image>(std::int64_t)> drawWord;

  // The image of the word spoken at `time`, else the base. Any thread.
  platform::Image image(const platform::CMTime& time) const;

 private:
  // Names this caption's drawn words among all kept; copies draw the same and share them.
  std::uint64_t serial_ = nextSerial();
  static std::uint64_t nextSerial();
};

}  // namespace tamrin
