#include "Engine/Compositor/TitleOverlayPlacement.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>

#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Platform/Image/Filter.h"
#include "Platform/Image/RenderContext.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin::TitleOverlayPlacement {

namespace {

using platform::Image;

// Stickers brought down to a canvas composed smaller than the project's (a preview's), each made
// once for its picture, scale and working space and then only placed: every frame would otherwise
// filter the whole picture again, converting each of its pixels into the working space on the way
// (a photo as a full-width sticker held a 4K reel's preview to a picture or two a second). Kept
// while their pictures live, the least recently drawn let go beyond the budget.
class CanvasPictures {
 public:
  static constexpr std::size_t kBudgetBytes = std::size_t(256) << 20;

  static CanvasPictures& shared() {
    static CanvasPictures instance;
    return instance;
  }

  Image brought(const Image& picture, double scale, const platform::ColorSpace& space) {
    const auto entry = entryFor(picture, scale, space);
    std::lock_guard making(entry->making);
    if (!entry->made) {
      entry->made = true;
      std::size_t bytes = 0;
      entry->pixels = pixelsOf(picture.lanczosScaled(scale, 1), space, bytes);
      std::lock_guard lock(mutex_);
      if (entry->listed) {
        entry->bytes = bytes;
        bytes_ += bytes;
        trim();
      }
    }
    return entry->pixels ? *entry->pixels : picture.lanczosScaled(scale, 1);
  }

 private:
  struct Entry {
    std::weak_ptr<const platform::imaging::Node> recipe;
    const void* identity = nullptr;
    double scale = 1;
    platform::ColorSpace space;
    std::mutex making;  // one frame makes it; others drawing it meanwhile wait for that one
    bool made = false;
    std::optional<Image> pixels;  // none where they could not be made
    std::size_t bytes = 0;        // under mutex_, as `listed`
    bool listed = true;
  };

  // The most recently drawn first.
  std::shared_ptr<Entry> entryFor(const Image& picture, double scale, const platform::ColorSpace& space) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      const auto& e = *it;
      // A recipe still alive at that address is the same one.
      if (e->identity == picture.node().get() && !e->recipe.expired() && e->scale == scale && e->space == space) {
        entries_.splice(entries_.begin(), entries_, it);
        return e;
      }
    }
    auto entry = std::make_shared<Entry>();
    entry->recipe = picture.node();
    entry->identity = picture.node().get();
    entry->scale = scale;
    entry->space = space;
    entries_.push_front(entry);
    trim();
    return entry;
  }

  // Those whose pictures are gone, then the least recently drawn beyond the budget, never the
  // one drawn now.
  void trim() {
    const auto drop = [&](const std::shared_ptr<Entry>& e) {
      bytes_ -= e->bytes;
      e->listed = false;
    };
    entries_.remove_if([&](const std::shared_ptr<Entry>& e) {
      if (!e->recipe.expired()) return false;
      drop(e);
      return true;
    });
    while (bytes_ > kBudgetBytes && entries_.size() > 1) {
      drop(entries_.back());
      entries_.pop_back();
    }
  }

  // The image rendered over the whole pixels it touches, in float as frames compute, so that
  // placing them draws what rendering the image for each frame drew; none for an image larger
  // than a quarter of the budget.
  static std::optional<Image> pixelsOf(const Image& image, const platform::ColorSpace& space, std::size_t& bytes) {
    if (image.isEmpty() || image.isInfinite()) return std::nullopt;
    const auto e = image.extent();
    const double x0 = std::floor(e.minX()), y0 = std::floor(e.minY());
    const double width = std::ceil(e.maxX()) - x0, height = std::ceil(e.maxY()) - y0;
    if (!(width * height * 16 <= double(kBudgetBytes / 4))) return std::nullopt;
    auto pixels = platform::PixelBuffer::create(platform::kCVPixelFormatType_128RGBAFloat, int(width), int(height));
    if (!pixels) return std::nullopt;
    try {
      platform::RenderContext({space}).render(image, *pixels, platform::CGRectMake(x0, y0, width, height), space);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    bytes = pixels->bytesPerRow() * static_cast<std::size_t>(pixels->height());
    return Image::fromPixelBuffer(std::move(pixels), space).transformed(platform::CGAffineTransform::makeTranslation(x0, y0));
  }

  std::mutex mutex_;
  std::list<std::shared_ptr<Entry>> entries_;
  std::size_t bytes_ = 0;
};

Image over(const Image& overlay, const Image& picture) {
  auto filter = platform::Filter::make("CISourceOverCompositing");
  if (!filter) return picture;
  filter->setValue(platform::kCIInputImageKey, overlay);
  filter->setValue(platform::kCIInputBackgroundImageKey, picture);
  return filter->outputImage().value_or(picture);
}

Image faded(const Image& image, double amount) {
  auto filter = platform::Filter::make("CIColorMatrix");
  if (!filter) return image;
  filter->setValue(platform::kCIInputImageKey, image);
  filter->setValue("inputAVector", platform::FilterVector{0, 0, 0, amount});
  return filter->outputImage().value_or(image);
}

}  // namespace

Image drawn(const ViziCompositionInstruction& instruction, const Image& picture, const platform::CMTime& t,
            const platform::CGRect& rect, const CropSuspensionState& suspension, double canvasScale,
            const platform::ColorSpace& workingSpace) {
  if (instruction.stickers().empty() && !instruction.title() && !instruction.caption()) return picture;
  // Text and artwork brought down by far would alias under bilinear taps; Lanczos filters them.
  const auto onCanvas = [&](const Image& image) {
    return canvasScale > 0 && canvasScale != 1 ? image.lanczosScaled(canvasScale, 1) : image;
  };
  Image P = picture;
  for (const auto& sticker : instruction.stickers()) {
    if (!sticker) continue;
    const double o = sticker->opacity(t);
    if (!(o > 0)) continue;
    const Image picture = sticker->picture(t);
    if (picture.isEmpty()) continue;
    // Brought down once for all the frames that show it.
    Image image = canvasScale > 0 && canvasScale < 1 ? CanvasPictures::shared().brought(picture, canvasScale, workingSpace)
                                                      : onCanvas(picture);
    const auto T = sticker->transform(t, rect.size);
    if (!T.isIdentity()) image = image.transformed(T);
    if (o < 1) image = faded(image, o);
    P = over(image, P);
  }
  if (const auto& title = instruction.title()) {
    const double o = title->opacity(t);
    const auto E = title->transform(t, rect.size);
    // A pinned title follows its object; a suspended crop moves it with the uncropped clip.
    const auto K = title->trackingTransform(t, rect.size, suspension);
    Image image = ViziVideoCompositor::pinnedTitleGeometry(onCanvas(title->image), E, K);
    if (o < 1) image = faded(image, o);
    P = over(image, P);
  }
  if (const auto& caption = instruction.caption()) P = over(onCanvas(caption->image(t)), P);
  return P.cropped(rect);
}

}  // namespace tamrin::TitleOverlayPlacement
