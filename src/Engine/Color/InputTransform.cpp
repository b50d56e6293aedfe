/*
 * Decides how a decoded frame's codes are read and turns log footage into the delivery target's
 * encoding. `frameImage` comes first: it tone-maps PQ or HLG frames for SDR, and otherwise lets
 * `sourceImageOptions` choose between a fixed colour space and the buffer's own tags. `apply` then
 * takes an image and converts it according to the clip's input space.
 */
#include "Engine/Color/InputTransform.h"

#include "Engine/Color/HDRToneMap.h"
#include "Engine/Color/LogTransfer.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Engine/Color/VideoRenderContext.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin::InputTransform {

namespace {

using Kind = InputColorSpace::Kind;

bool isLog(const InputColorSpace& space) { return space.kind == Kind::slog3 || space.kind == Kind::logWithInputLUT; }

platform::ColorSpace spaceOfTags(const platform::ColorTags& tags) {
  using P = platform::ColorSpace::Primaries;
  using T = platform::ColorSpace::Transfer;
  platform::ColorSpace space = platform::ColorSpace::rec709();
  if (tags.colorPrimaries == platform::kCVImageBufferColorPrimaries_ITU_R_2020) space.primaries = P::bt2020;
  if (tags.colorPrimaries == platform::kCVImageBufferColorPrimaries_SMPTE_C) space.primaries = P::smpteC;
  if (tags.colorPrimaries == platform::kCVImageBufferColorPrimaries_P3_D65) space.primaries = P::displayP3;
  const auto& tf = tags.transferFunction;
  if (tf == platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ) space.transfer = T::pq;
  if (tf == platform::kCVImageBufferTransferFunction_ITU_R_2100_HLG) space.transfer = T::hlg;
  if (tf == platform::kCVImageBufferTransferFunction_Linear) space.transfer = T::linear;
  if (tf == platform::kCVImageBufferTransferFunction_IEC_sRGB) space.transfer = T::sRGB;
  space.name = "frameTags";
  return space;
}

}  // namespace

// An empty result makes `sourceImage` follow the buffer's tags; a filled one replaces them.
SourceImageOptions sourceImageOptions(const InputColorSpace& space, DeliveryTarget target,
                                      const std::optional<std::string>& transfer,
                                      const std::optional<std::string>& primaries) {
  if (isHDR(target)) {
    if (transfer == platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ ||
        transfer == platform::kCVImageBufferTransferFunction_ITU_R_2100_HLG) {
      return {};
    }
    if (isLog(space)) return {};
    // For an HDR target, whatever is neither PQ, HLG nor log is read as BT.709, whatever its
    // primaries say.
    return {VideoRenderContext::rec709()};
  }
  // A missing transfer tag also differs from BT.709 and leaves here.
  if (transfer != platform::kCVImageBufferTransferFunction_ITU_R_709_2 || isLog(space)) return {};
  // Absent primaries count as BT.709 once the transfer is known to be BT.709.
  if (!primaries || *primaries == platform::kCVImageBufferColorPrimaries_ITU_R_709_2) {
    return {VideoRenderContext::rec709()};
  }
  if (*primaries == platform::kCVImageBufferColorPrimaries_SMPTE_C) return {VideoRenderContext::smpteC601()};
  return {};
}

platform::Image sourceImage(std::shared_ptr<const platform::PixelBuffer> buffer, const SourceImageOptions& options) {
  if (!buffer) return {};
  // The tags must be read before the buffer is moved away on the next line.
  const platform::ColorSpace space = options.colorSpace ? *options.colorSpace : spaceOfTags(buffer->colorTags());
  return platform::Image::fromPixelBuffer(std::move(buffer), space);
}

std::optional<platform::Image> frameImage(std::shared_ptr<const platform::PixelBuffer> buffer,
                                          const InputColorSpace& space, DeliveryTarget target) {
  // A null buffer gives an empty image, which is not the same as nothing: that is returned when
  // the tone map cannot be made.
  if (!buffer) return platform::Image{};
  // Taken first, because both paths below give the buffer away.
  const auto tags = buffer->colorTags();
  if (target == DeliveryTarget::sdrRec709) {
    // The frame's tag alone decides here; the clip's input space is not consulted.
    if (const auto toneMap = HDRToneMap::from(tags.transferFunction)) return toneMap->tonemapped(std::move(buffer));
  }
  return sourceImage(std::move(buffer), sourceImageOptions(space, target, tags.transferFunction, tags.colorPrimaries));
}

platform::Image apply(const platform::Image& image, const InputColorSpace& space,
                      const platform::ColorSpace& lutColorSpace, DeliveryTarget target) {
  const auto extent = image.extent();
  switch (space.kind) {
    case Kind::rec709:
    // These need no conversion at this stage.
    case Kind::hlg: return image;
    case Kind::slog3:
      switch (target) {
        case DeliveryTarget::sdrRec709: return LogTransfer::sLog3SGamut3ToRec709(image).cropped(extent);
        case DeliveryTarget::hdrPQ: return LogTransfer::sLog3SGamut3ToBT2020PQ(image).cropped(extent);
        case DeliveryTarget::hdrHLG: return LogTransfer::sLog3SGamut3ToBT2020HLG(image).cropped(extent);
      }
      // Reached only if target holds none of the three values above.
      return image;
    case Kind::logWithInputLUT: break;
  }
  try {
    const auto table = VideoCubeLUT::load(space.path);
    // The table is applied in lutColorSpace and target plays no part, so the LUT itself determines
    // the output encoding. If no image comes out, the input is returned below.
    if (auto out = table.apply(image, lutColorSpace)) return out->cropped(extent);
  } catch (const std::exception&) {
    // A missing, refused or malformed LUT leaves the frame as it was.
  }
  return image;
}

}  // namespace tamrin::InputTransform
