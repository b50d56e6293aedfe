#include <algorithm>
#include <cmath>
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

double stickerScale(const Sticker& sticker, double imageWidth, const CGSize& renderSize) {
  const double scale = std::isnan(sticker.scale) ? kSmallestStickerScale : std::max(sticker.scale, kSmallestStickerScale);
  return renderSize.width * scale / imageWidth;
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

// The decoded picture placed on the canvas, brought down first where it is drawn smaller (through
// `scale`, which renders it). `ownPixels`: one drawn at its size or larger is rendered through
// `scale` too, where nothing else keeps the decoded picture (a 4K canvas's frames then read a
// full-width photo in place rather than converting it again each time).
template <typename Scale>
std::optional<platform::Image> placedPicture(const platform::Image& decoded, const Sticker& sticker,
                                             const CGSize& renderSize, bool ownPixels, const Scale& scale) {
  const CGSize size = decoded.extent().size;
  const auto placement = CompositionBuilder::stickerTransform(sticker, size, renderSize);
  const double fit = size.width > 0 && renderSize.width >= 1 ? stickerScale(sticker, size.width, renderSize) : 1;
  if (!(fit < 1) && !ownPixels) return decoded.transformed(placement);
  const double s = std::min(fit, 1.0);
  const auto pixels = scale(s);
  if (!pixels) return std::nullopt;
  // Pixels of the scaled picture back to the decoded picture's, then placed as it would be.
  return pixels->transformed(platform::CGAffineTransformConcat(platform::CGAffineTransformMakeScale(1 / s, 1 / s), placement));
}

// A sticker as the preview places it, from the store of decoded stickers; what it brings down is
// collected in `placed` (else kept at once).
std::optional<platform::Image> previewSticker(const Sticker& sticker, const CGSize& renderSize, double limit,
                                              std::vector<Scaled>* placed) {
  const auto still = stickerStill(sticker, limit);
  if (!still) return std::nullopt;
  return placedPicture(still->image(), sticker, renderSize, false,
                       [&](double s) { return keptScaledPixels(*still, s, placed); });
}

// Export's stickers are each decoded from their file at the canvas's size when first drawn, never
// from the preview's store, whose room may have made it decode them smaller.
std::shared_ptr<DeferredStickerPictures> deferredStickers(const VideoProject& project, const CGSize& renderSize) {
  auto pictures = std::make_shared<DeferredStickerPictures>();
  const double limit = StickerImageCache::canvasLimit(renderSize);
  for (const auto& sticker : project.stickers) {
    auto url = sticker.source.resolve();
    if (!url) continue;
    try {
      platform::StillImageReader::preflight(*url);  // one that cannot be read is left out, as a built one is
    } catch (const std::exception&) {
      continue;
    }
    pictures->add(sticker.id, sticker.timeRange(),
                  [file = std::move(*url), sticker, renderSize, limit, target = project.deliveryTarget] {
                    std::optional<platform::Image> placed;
                    try {
                      const auto decoded = platform::StillImageReader::readThumbnail(file, limit).image();
                      placed = placedPicture(decoded, sticker, renderSize, true, [&](double s) {
                        return scaledPixels(decoded, s, workingSpace(target));
                      });
                    } catch (const std::exception&) {
                    }
                    return placed;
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
