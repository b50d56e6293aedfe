#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>
#include <vector>

#include "Engine/Color/VideoRenderContext.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Composition/StickerImageCache.h"
#include "Engine/Overlays/CaptionRenderer.h"
#include "Engine/Overlays/TitleRenderer.h"
#include "Engine/SourceAccess/TrackingSourceIdentityProviding.h"
#include "Platform/Image/RenderContext.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/System/Bookmark.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {

using platform::CGAffineTransform;
using platform::CGSize;

namespace {

constexpr double kSmallestStickerScale = 0.001;

template <typename Item>
std::map<platform::UUID, Item> firstByID(const std::vector<Item>& items) {
  std::map<platform::UUID, Item> byID;
  for (const auto& item : items) byID.emplace(item.id, item);
  return byID;
}

// A sticker file decoded no longer than `limit` on its longest side, or as an earlier build (or
// the editor, as it added the sticker) decoded it. The reader refuses what is not a regular file
// and files above its byte and pixel caps before it takes pixel memory.
std::optional<platform::StillImage> stickerStill(const Sticker& sticker, double limit) {
  const auto url = sticker.source.resolve();
  if (!url) return std::nullopt;
  return StickerImageCache::still(*url, limit);
}

// The sticker's width as a share of the canvas's.
double stickerWidth(const Sticker& sticker) {
  return std::isnan(sticker.scale) ? kSmallestStickerScale : std::max(sticker.scale, kSmallestStickerScale);
}

double stickerScale(const Sticker& sticker, double imageWidth, const CGSize& renderSize) {
  return renderSize.width * stickerWidth(sticker) / imageWidth;
}

// Where the pixels a sticker is drawn from are rendered: in the decoded picture's own space (the
// preview's, which spares a build converting every pixel), or in the working space of the frames
// (an export's, whose frames then read them in place: 8-bit in the SDR one, half floats in the
// linear HDR one).
struct PixelSpace {
  platform::ColorSpace space;
  bool deep = false;
};
PixelSpace ownSpace(const platform::StillImage& still) {
  return {still.colorSpace, still.pixels->pixelFormatType() != platform::kCVPixelFormatType_32BGRA};
}
PixelSpace workingSpace(DeliveryTarget target) {
  return {VideoRenderContext::workingSpace(target), target != DeliveryTarget::sdrRec709};
}

// The decoded picture brought down by `s` (at most 1) through Lanczos, as bilinear taps alone
// alias a photo's fine detail, and rendered once into pixels of its own, so that frames only turn
// and place it.
std::optional<platform::Image> scaledPixels(const platform::Image& decoded, double s, const PixelSpace& into) {
  // In steps of at most 16 times, so that no step's kernel reaches across more than a few dozen pixels.
  auto scaled = decoded;
  double rest = s;
  for (; rest < 1.0 / 16; rest *= 16) scaled = scaled.lanczosScaled(1.0 / 16, 1);
  scaled = scaled.lanczosScaled(rest, 1);
  const CGSize size = decoded.extent().size;
  const int width = static_cast<int>(std::ceil(size.width * s)), height = static_cast<int>(std::ceil(size.height * s));
  auto pixels = platform::PixelBuffer::create(
      into.deep ? platform::kCVPixelFormatType_64RGBAHalf : platform::kCVPixelFormatType_32BGRA, std::max(width, 1),
      std::max(height, 1));
  if (!pixels) return std::nullopt;
  try {
    platform::RenderContext({into.space})
        .render(scaled, *pixels, platform::CGRectMake(0, 0, pixels->width(), pixels->height()), into.space);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return platform::Image::fromPixelBuffer(std::move(pixels), into.space);
}

// The scaled pixels the preview's builds made, by the decoded pixels and the scale: the build
// after an edit elsewhere finds them rather than bringing every photo down again. A full build
// keeps only those it placed, which its composition holds anyway.
struct Scaled {
  std::shared_ptr<const platform::PixelBuffer> decoded;
  double s = 1;
  platform::Image pixels;
};
struct ScaledPictures {
  std::mutex mutex;
  std::vector<Scaled> kept;
};
ScaledPictures& scaledPictures() {
  static ScaledPictures instance;
  return instance;
}

std::optional<platform::Image> keptScaledPixels(const platform::StillImage& still, double s, std::vector<Scaled>* placed) {
  auto& store = scaledPictures();
  std::optional<platform::Image> pixels;
  {
    std::lock_guard lock(store.mutex);
    for (const auto& kept : store.kept)
      if (kept.decoded == still.pixels && kept.s == s) pixels = kept.pixels;
  }
  if (!pixels) pixels = scaledPixels(still.image(), s, ownSpace(still));
  if (!pixels) return std::nullopt;
  if (placed) {
    placed->push_back({still.pixels, s, *pixels});
  } else {
    std::lock_guard lock(store.mutex);
    store.kept.push_back({still.pixels, s, *pixels});
  }
  return pixels;
}

// How much a sticker's decoded picture of `size` comes down where it is drawn (above 1: enlarged).
double drawnScale(const Sticker& sticker, const CGSize& size, const CGSize& renderSize) {
  return size.width > 0 && renderSize.width >= 1 ? stickerScale(sticker, size.width, renderSize) : 1;
}

// A picture placed by `t`; enlarged, sampled sharp: bilinear taps would soften its every edge as
// it grows.
platform::Image placedBy(const platform::Image& picture, const CGAffineTransform& t) {
  const double k = std::max(std::hypot(t.a, t.b), std::hypot(t.c, t.d));
  return picture.transformed(t, k > 1 + 1e-9 ? platform::Image::Sampling::sharp : platform::Image::Sampling::bilinear);
}

// Pixels of the decoded picture of `size` brought down by `s`, back to the decoded picture's
// and then placed as it would be.
platform::Image placedScaled(const platform::Image& pixels, double s, const CGSize& size, const Sticker& sticker,
                             const CGSize& renderSize) {
  return placedBy(pixels, platform::CGAffineTransformConcat(platform::CGAffineTransformMakeScale(1 / s, 1 / s),
                                                           CompositionBuilder::stickerTransform(sticker, size, renderSize)));
}

// A sticker as the preview places it, from the store of decoded stickers; what it brings down is
// collected in `placed` (else kept at once).
std::optional<platform::Image> previewSticker(const Sticker& sticker, const CGSize& renderSize, double limit,
                                              std::vector<Scaled>* placed) {
  const auto still = stickerStill(sticker, limit);
  if (!still) return std::nullopt;
  const auto decoded = still->image();
  const CGSize size = decoded.extent().size;
  // Drawn smaller, it is brought down first; at its size or larger, placed as it is.
  const double s = drawnScale(sticker, size, renderSize);
  if (!(s < 1)) return placedBy(decoded, CompositionBuilder::stickerTransform(sticker, size, renderSize));
  const auto pixels = keptScaledPixels(*still, s, placed);
  if (!pixels) return std::nullopt;
  return placedScaled(*pixels, s, size, sticker, renderSize);
}

// A sticker file decoded for export while it is the file the build `found`: one gone or changed
// since fails the export with its FileError, rather than drawing other pixels or none. Nothing
// where the file as found does not decode, which the build would have left out too.
std::optional<platform::Image> stillAsFound(const std::filesystem::path& file, const platform::Bookmark& found,
                                            double limit) {
  const auto fd = platform::openRegularFileForReading(file);
  if (!found.describes(fd.get())) throw platform::FileError(platform::FileError::Kind::changed, file);
  const auto bytes = platform::readAll(fd.get(), platform::StillImageReader::kDefaultMaxFileBytes, file);
  if (!found.describes(fd.get())) throw platform::FileError(platform::FileError::Kind::changed, file);
  try {
    return platform::StillImageReader::decodeThumbnail(bytes, limit).image();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The file a sticker is drawn from in export, as the build finds it; nothing for one that cannot
// be read, which is left out as a built one is.
std::optional<platform::Bookmark> exportedStickerFile(const std::filesystem::path& file) {
  auto found = platform::Bookmark::make(file);
  if (!found) return std::nullopt;
  try {
    platform::StillImageReader::preflight(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return found;
}

// Export's stickers are decoded from their files at the canvas's size when first drawn, never
// from the preview's store, whose room may have made it decode them smaller. Those of one file
// drawn at one size share its picture.
std::shared_ptr<DeferredStickerPictures> deferredStickers(const VideoProject& project, const CGSize& renderSize) {
  auto pictures = std::make_shared<DeferredStickerPictures>();
  const double limit = StickerImageCache::canvasLimit(renderSize);
  const auto into = workingSpace(project.deliveryTarget);
  std::map<std::filesystem::path, std::optional<platform::Bookmark>> files;
  for (const auto& sticker : project.stickers) {
    const auto url = sticker.source.resolve();
    if (!url) continue;
    auto [known, isNew] = files.try_emplace(*url);
    if (isNew) known->second = exportedStickerFile(*url);
    if (!known->second) continue;
    // With the file, its width alone sets the size it is drawn at; written exactly, so that no two meet.
    char width[32];
    std::snprintf(width, sizeof width, "%a", stickerWidth(sticker));
    pictures->add(
        sticker.id, sticker.timeRange(), url->string() + '\n' + width,
        [file = *url, found = *known->second, sticker, renderSize, limit,
         into]() -> std::optional<DeferredStickerPictures::Photo> {
          const auto decoded = stillAsFound(file, found, limit);
          if (!decoded) return std::nullopt;
          const CGSize picture = decoded->extent().size;
          const double s = std::min(drawnScale(sticker, picture, renderSize), 1.0);
          // Rendered through even when not brought down: frames then read it in place rather than
          // converting it again each time.
          auto pixels = scaledPixels(*decoded, s, into);
          if (!pixels) return std::nullopt;
          return DeferredStickerPictures::Photo{std::move(*pixels), picture, s};
        },
        [sticker, renderSize](const DeferredStickerPictures::Photo& photo) {
          return placedScaled(photo.pixels, photo.scale, photo.size, sticker, renderSize);
        });
  }
  return pictures;
}

}  // namespace

CGAffineTransform CompositionBuilder::stickerTransform(const Sticker& sticker, const CGSize& imageSize,
                                                       const CGSize& renderSize) {
  const double w = imageSize.width, h = imageSize.height;
  if (!(w > 0 && h > 0 && renderSize.width >= 1 && renderSize.height >= 1)) return CGAffineTransform::identity();
  const double s = stickerScale(sticker, w, renderSize);
  // Applied to image points from the first factor to the last: centre on the origin, scale, turn, place.
  auto t = platform::CGAffineTransformMakeTranslation(-0.5 * w, -0.5 * h);
  t = platform::CGAffineTransformConcat(t, platform::CGAffineTransformMakeScale(s, s));
  t = platform::CGAffineTransformConcat(
      t, platform::CGAffineTransformMakeRotation(sticker.rotationDegrees * std::numbers::pi / 180));
  return platform::CGAffineTransformConcat(
      t, platform::CGAffineTransformMakeTranslation(sticker.centerX * renderSize.width,
                                                    (1 - sticker.centerY) * renderSize.height));
}

std::optional<platform::Image> CompositionBuilder::titleImage(const Title& title, const CGSize& renderSize) {
  auto image = TitleRenderer::image(title, renderSize);  // nothing for white space alone
  if (!image) return std::nullopt;
  const auto offset = title.offsetTransform(renderSize);
  if (!offset.isIdentity()) image = image->transformed(offset);
  return image;
}

double CompositionBuilder::stickerDecodeLimit(const VideoProject& project, const CGSize& renderSize) {
  return StickerImageCache::holdProjectFiles(StickerImageCache::filesOf(project.stickers), renderSize);
}

std::optional<platform::Image> CompositionBuilder::placedStickerImage(const Sticker& sticker, const CGSize& renderSize,
                                                                      double limit) {
  return previewSticker(sticker, renderSize, limit, nullptr);
}

std::shared_ptr<const RenderedCaption> CompositionBuilder::renderCaption(const Caption& caption,
                                                                         const CaptionStyle& style,
                                                                         const CGSize& renderSize) {
  auto base = CaptionRenderer::image(caption, std::nullopt, style, renderSize);
  if (!base) return nullptr;
  auto rendered = std::make_shared<RenderedCaption>();
  rendered->id = caption.id;
  rendered->caption = caption;
  rendered->base = *base;
  rendered->drawWord = [caption, style, renderSize](std::int64_t word) {
    return CaptionRenderer::image(caption, word, style, renderSize);
  };
  return rendered;
}

CompositionBuilder::BuildOverlays CompositionBuilder::renderOverlays(const VideoProject& project, bool deferStickers) {
  const CGSize renderSize{static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())};
  BuildOverlays overlays;
  overlays.titlesByID = firstByID(project.titles);
  for (const auto& title : project.titles) {
    if (auto image = titleImage(title, renderSize)) overlays.titleImages.insert_or_assign(title.id, std::move(*image));
  }
  overlays.stickersByID = firstByID(project.stickers);
  if (deferStickers) {
    overlays.deferredStickers = deferredStickers(project, renderSize);
  } else {
    const double limit = project.stickers.empty() ? 0 : stickerDecodeLimit(project, renderSize);
    std::vector<Scaled> placed;
    for (const auto& sticker : project.stickers) {
      if (auto image = previewSticker(sticker, renderSize, limit, &placed)) {
        overlays.stickerImages.insert_or_assign(sticker.id, std::move(*image));
      }
    }
    auto& scaled = scaledPictures();
    std::lock_guard lock(scaled.mutex);
    scaled.kept = std::move(placed);
  }
  for (const auto& caption : project.captions) {
    if (auto rendered = renderCaption(caption, project.captionStyle, renderSize)) {
      overlays.captions.insert_or_assign(caption.id, std::move(rendered));
    }
  }
  return overlays;
}

std::optional<TrackingSourceIdentity> CompositionBuilder::livePinIdentity(const TitlePin& pin,
                                                                          const VideoProject& validationProject) {
  const auto located = TitlePinStateResolver::videoTrackAndClip(pin.clipID(), validationProject);
  if (!located || !located->clip) return std::nullopt;
  const auto url = located->clip->source.resolve();
  if (!url) return std::nullopt;
  return DefaultTrackingSourceIdentityProvider().identity(*url);
}

std::map<platform::UUID, TitlePinStateResolver::Candidate> CompositionBuilder::renderablePins(
    const std::map<platform::UUID, TitlePinStateResolver::Candidate>& candidates, const VideoProject& project,
    const VideoProject& validationProject, const CompositionPlan& plan,
    const std::map<platform::UUID, CGSize>& loadedRawSizes) {
  std::map<platform::UUID, TitlePinStateResolver::Candidate> kept;
  for (const auto& [titleID, candidate] : candidates) {
    const auto size = loadedRawSizes.find(candidate.base.clipID);
    if (size == loadedRawSizes.end()) continue;
    const auto state = TitlePinStateResolver::globalState(candidate.pin, project, validationProject, plan.placements,
                                                          candidate.identity, size->second);
    if (state.isRenderable()) kept.emplace(titleID, candidate);
  }
  return kept;
}

std::vector<std::shared_ptr<const ViziCompositionInstruction>> CompositionBuilder::makeInstructions(
    const CompositionPlan& plan, const VideoProject& project, const BuildOverlays& overlays,
    const std::map<platform::UUID, TitlePinStateResolver::Candidate>& renderablePins,
    const std::shared_ptr<CropSuspension>& cropSuspension) {
  std::vector<std::shared_ptr<const ViziCompositionInstruction>> instructions;
  instructions.reserve(plan.instructions.size());
  for (const auto& instruction : plan.instructions) {
    std::shared_ptr<const RenderedTitle> title;
    if (instruction.titleID) {
      const auto image = overlays.titleImages.find(*instruction.titleID);
      const auto entry = overlays.titlesByID.find(*instruction.titleID);
      if (image != overlays.titleImages.end() && entry != overlays.titlesByID.end()) {
        auto rendered = std::make_shared<RenderedTitle>();
        rendered->id = *instruction.titleID;
        rendered->image = image->second;
        rendered->timeRange = entry->second.timeRange();
        rendered->animation = entry->second.animation;
        const auto pin = renderablePins.find(*instruction.titleID);
        if (auto context = TitlePinStateResolver::trackingContext(
                pin == renderablePins.end() ? nullptr : &pin->second, instruction)) {
          rendered->trackingContext = std::make_shared<const TitleTrackingContext>(std::move(*context));
        }
        title = std::move(rendered);
      }
    }
    std::vector<std::shared_ptr<const RenderedSticker>> stickers;
    for (const auto& id : instruction.stickerIDs) {
      const auto image = overlays.stickerImages.find(id);
      const auto entry = overlays.stickersByID.find(id);
      const bool deferred = overlays.deferredStickers && overlays.deferredStickers->contains(id);
      if ((image == overlays.stickerImages.end() && !deferred) || entry == overlays.stickersByID.end()) continue;
      auto rendered = std::make_shared<RenderedSticker>();
      rendered->id = id;
      if (image != overlays.stickerImages.end()) {
        rendered->image = image->second;
      } else {
        rendered->deferred = overlays.deferredStickers;
      }
      rendered->timeRange = entry->second.timeRange();
      rendered->animation = entry->second.animation;
      rendered->baseOpacity = entry->second.opacity;
      stickers.push_back(std::move(rendered));
    }
    std::shared_ptr<const RenderedCaption> caption;
    if (instruction.captionID) {
      if (auto found = overlays.captions.find(*instruction.captionID); found != overlays.captions.end()) {
        caption = found->second;
      }
    }
    instructions.push_back(std::make_shared<const ViziCompositionInstruction>(
        instruction.timeRange, instruction.layers, instruction.overlayLayers, std::move(title), std::move(stickers),
        std::move(caption), project.deliveryTarget, cropSuspension, instruction.transition));
  }
  return instructions;
}

}  // namespace tamrin
