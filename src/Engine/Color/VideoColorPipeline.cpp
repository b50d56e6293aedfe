/*
 * Builds a clip's graded picture by passing one image through the stages, each working on the
 * output of the one before. Results are cropped to the input's extent along the way, so a stage
 * that enlarges its image does not affect the next. A look is resolved to a file, loaded as a
 * table and mixed in by its amount, with load errors caught inside that step.
 */
#include "Engine/Color/VideoColorPipeline.h"

#include <exception>

#include "Engine/Color/Adjustments.h"
#include "Engine/Color/InputTransform.h"
#include "Engine/Color/LUTLibrary.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Engine/Color/VideoRenderContext.h"
#include "Engine/Imaging/ClipMaskImage.h"
#include "Platform/Image/Filter.h"

namespace tamrin::VideoColorPipeline {

namespace {

// The look's file: a bare file name is a built-in look (and only that); any other path is a file
// the loader checks against its access policy before anything is opened.
std::optional<std::filesystem::path> lookFile(const std::string& lookPath) {
  if (lookPath.empty()) return std::nullopt;
  const std::filesystem::path path(lookPath);
  // A path equals its own file name only when it has no folder part: "warm.cube" is looked up
  // among the built-in looks, "looks/warm.cube" is returned as it stands.
  if (path.filename() == path) return LUTLibrary::bundledURL(lookPath);
  return path;
}

platform::Image applyLook(const platform::Image& image, const LUTRef& look, const platform::ColorSpace& space) {
  const auto extent = image.extent();
  const auto file = lookFile(look.path);
  if (!file) return image;
  try {
    const auto table = VideoCubeLUT::load(*file);
    const auto looked = table.apply(image, space);
    if (!looked) return image;
    return mix(image, looked->cropped(extent), look.amount).cropped(extent);
  } catch (const std::exception&) {
    // A look that does not load is not drawn; the clip renders without it.
    return image;
  }
}

}  // namespace

const platform::ColorSpace& lutColorSpace(DeliveryTarget target) {
  return isHDR(target) ? VideoRenderContext::linearRec2020() : VideoRenderContext::rec709();
}

platform::Image mix(const platform::Image& base, const platform::Image& over, double amount) {
  if (amount >= 1) return over;
  if (amount <= 0) return base;
  auto filter = platform::Filter::make("CIDissolveTransition");
  // Without the dissolve filter the mix cannot be partial, so `over` is returned at full strength.
  if (!filter) return over;
  filter->setValue(platform::kCIInputImageKey, base);
  filter->setValue(platform::kCIInputTargetImageKey, over);
  // The time is the share of `over`: 0.25 gives three quarters base and one quarter over.
  filter->setValue(platform::kCIInputTimeKey, amount);
  const auto out = filter->outputImage();
  return out ? out->cropped(base.extent()) : over;
}

platform::Image process(const platform::Image& image, const ClipColorParams& params, DeliveryTarget target,
                        double pixelScale) {
  if (params.isIdentity()) return image;
  const auto extent = image.extent();
  const auto& space = lutColorSpace(target);

  platform::Image picture = InputTransform::apply(image, params.inputSpace, space, target).cropped(extent);
  if (params.look && target == DeliveryTarget::sdrRec709) picture = applyLook(picture, *params.look, space);
  picture = Adjustments::apply(params.grade, picture, pixelScale).cropped(extent);

  if (!params.localGrade || params.localGrade->isIdentity()) return picture;
  const auto mask = ClipMaskImage::uncroppedAlphaRamp(params.localGrade->mask, extent);
  if (!mask) return picture;
  // The local grade starts from the globally graded picture, so the two add up inside the mask,
  // and the blend keeps the global result outside it.
  const auto local = Adjustments::apply(params.localGrade->grade, picture, pixelScale).cropped(extent);
  return ClipMaskImage::blend(local, picture, mask->cropped(extent)).cropped(extent);
}

}  // namespace tamrin::VideoColorPipeline
