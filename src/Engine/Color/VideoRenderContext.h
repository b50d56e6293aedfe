#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Engine/Document/DeliveryTarget.h"
#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/RenderContext.h"

namespace tamrin {

// The process's two rendering contexts and the colour spaces frames are rendered in. The SDR
// context works in encoded BT.709 itself, the HDR context in extended linear BT.2020; neither
// caches intermediates. Every member is made once, on first use from any thread, and kept.
namespace VideoRenderContext {

const platform::ColorSpace& rec709();
// Made from the embedded SMPTE C profile (`SMPTEC601ICCData`).
const platform::ColorSpace& smpteC601();
const platform::ColorSpace& linearRec709();
const platform::ColorSpace& linearRec2020();
const platform::RenderContext& context();
const platform::RenderContext& hdrContext();

const platform::RenderContext& context(DeliveryTarget target);
const platform::ColorSpace& workingSpace(DeliveryTarget target);
// The BT.2100 spaces are made anew on every call; only rec709 is the shared one.
platform::ColorSpace outputSpace(DeliveryTarget target);

}  // namespace VideoRenderContext

// The ICC profile (608 bytes, version 4) describing SMPTE C RGB with the BT.601 transfer curve.
namespace SMPTEC601ICCData {
std::span<const std::uint8_t> bytes();
}

// The colour space an RGB display profile describes: its colorants (adapted back from D50 by
// the profile's own adaptation matrix) matched to known primaries, and its tone curve to a known
// transfer function. Nothing for a profile that is damaged or describes something else.
std::optional<platform::ColorSpace> colorSpaceFromICCData(std::span<const std::uint8_t> profile);

}  // namespace tamrin
