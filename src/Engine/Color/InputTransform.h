#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Engine/Document/DeliveryTarget.h"
#include "Engine/Document/InputColorSpace.h"
#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"

namespace platform {
class PixelBuffer;
}

namespace tamrin {

// The image options a source frame is read with: empty (the frame's own colour tags decide), or
// one colour space imposed on its codes.
struct SourceImageOptions {
  std::optional<platform::ColorSpace> colorSpace;

  bool isEmpty() const { return !colorSpace; }
  bool operator==(const SourceImageOptions&) const = default;
};

// How a clip's frames enter the colour chain: which space their codes are read in, then none,
// the S-Log3 cube of the target, or the clip's own input LUT. Never fails.
namespace InputTransform {

SourceImageOptions sourceImageOptions(const InputColorSpace& space, DeliveryTarget target,
                                      const std::optional<std::string>& sourceTransferFunction,
                                      const std::optional<std::string>& sourceColorPrimaries);

// The frame as an image: in the options' space when they hold one, else in the space its colour
// tags describe (untagged: BT.709).
platform::Image sourceImage(std::shared_ptr<const platform::PixelBuffer> buffer, const SourceImageOptions& options);

// The frame as the colour chain takes it: read by `sourceImageOptions`, and for an SDR target a PQ
// or HLG frame through its tone map into BT.709, so export, the preview and the preview's proxies
// see one picture. Nothing when that tone map cannot be made.
std::optional<platform::Image> frameImage(std::shared_ptr<const platform::PixelBuffer> buffer,
                                          const InputColorSpace& space, DeliveryTarget target);

// `lutColorSpace`: where an input LUT applies (rec709 for SDR, linear BT.2020 for HDR).
platform::Image apply(const platform::Image& image, const InputColorSpace& space,
                      const platform::ColorSpace& lutColorSpace, DeliveryTarget target);

}  // namespace InputTransform

}  // namespace tamrin
