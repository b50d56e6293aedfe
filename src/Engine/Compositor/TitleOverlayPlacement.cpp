#include "Engine/Compositor/TitleOverlayPlacement.h"

#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Platform/Image/Filter.h"

namespace tamrin::TitleOverlayPlacement {

namespace {

using platform::Image;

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
            const platform::CGRect& rect, const CropSuspensionState& suspension, double canvasScale) {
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
    Image image = onCanvas(picture);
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
