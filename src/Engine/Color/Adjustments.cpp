/*
 * Renders a grade by replacing one current image step by step: every setting that isn't neutral
 * swaps it for the output of a platform filter, the tone-curve processor or the HSL processor.
 * Single-filter steps go through stage(); clarity may blur a copy first, and the brightening
 * vignette wires its two filters by hand. The extent is read once from the input and handed to
 * each step, so output that spreads past the border is cut back before the next step sees it.
 */
#include "Engine/Color/Adjustments.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "Engine/Color/HSLProcessor.h"
#include "Engine/Color/ToneCurveProcessor.h"
#include "Platform/Image/Filter.h"

namespace tamrin {

namespace {

using platform::FilterValue;
using platform::Image;

// One filter stage: the filter by name over the current image, cropped to the extent; the image
// unchanged when the filter is missing or gives nothing.
Image stage(const Image& current, const platform::CGRect& extent, const char* name,
            std::initializer_list<std::pair<const char*, FilterValue>> values) {
  auto filter = platform::Filter::make(name);
  if (!filter) return current;
  filter->setValue(platform::kCIInputImageKey, current);
  for (const auto& [key, value] : values) filter->setValue(key, value);
  auto out = filter->outputImage();
  if (!out) return current;
  auto cropped = out->cropped(extent);
  // An empty crop means the output misses the extent altogether; keeping the current image leaves
  // later stages something to work on.
  return cropped.isEmpty() ? current : cropped;
}

Image clarity(const Image& current, const platform::CGRect& extent, double amount, double pixelScale) {
  const double radius = 50 * pixelScale;
  if (amount > 0) {
    return stage(current, extent, "CIUnsharpMask", {{platform::kCIInputRadiusKey, radius}, {platform::kCIInputIntensityKey, amount}});
  }
  auto blurred = EdgeSafeBlur::gaussian(current, radius, extent);
  if (!blurred) return current;
  return stage(current, extent, "CIDissolveTransition",
               {{platform::kCIInputTargetImageKey, *blurred}, {platform::kCIInputTimeKey, 0.6 * std::min(std::abs(amount), 1.0)}});
}

// The radius is half the diagonal, so the effect reaches its full strength at the corners: an
// 800x600 extent gives 500. Negative amounts use the vignette filter, others the screened ramp
// below.
Image vignette(const Image& current, const platform::CGRect& extent, double amount) {
  const double w = extent.size.width, h = extent.size.height;
  const platform::FilterVector center{extent.origin.x + w / 2, extent.origin.y + h / 2};
  const double radius = 0.5 * std::sqrt(w * w + h * h), strength = std::abs(amount);
  if (amount < 0) {
    return stage(current, extent, "CIVignetteEffect",
                 {{platform::kCIInputCenterKey, center}, {platform::kCIInputIntensityKey, strength},
                  {platform::kCIInputRadiusKey, radius}, {"inputFalloff", 0.5}});
  }
  // Lightens the corners by screening a ramp that is black in the centre and grey of the given
  // strength at the rim. Screening with black changes nothing, while a ramp value of 0.4 over a
  // pixel of 0.5 gives 1 - 0.6 * 0.5 = 0.7.
  auto gradient = platform::Filter::make("CIRadialGradient");
  if (!gradient) return current;
  gradient->setValue(platform::kCIInputCenterKey, center);
  gradient->setValue("inputRadius0", 0.0);
  gradient->setValue("inputRadius1", radius);
  gradient->setValue("inputColor0", platform::Color{0, 0, 0, 1});
  gradient->setValue("inputColor1", platform::Color{strength, strength, strength, 1});
  auto ramp = gradient->outputImage();
  if (!ramp) return current;
  // The gradient has no bounds of its own, so it is cut to the picture before blending.
  const Image croppedRamp = ramp->cropped(extent);
  if (croppedRamp.isEmpty()) return current;
  auto screen = platform::Filter::make("CIScreenBlendMode");
  if (!screen) return current;
  screen->setValue(platform::kCIInputImageKey, croppedRamp);
  screen->setValue(platform::kCIInputBackgroundImageKey, current);
  auto out = screen->outputImage();
  return out ? out->cropped(extent) : current;
}

}  // namespace

Image Adjustments::apply(const GlobalAdjustments& g, const Image& image, double pixelScale) {
  if (g.isNeutral()) return image;
  const auto extent = image.extent();
  Image current = image;
  using namespace platform;
  if (g.exposureEV != 0) current = stage(current, extent, "CIExposureAdjust", {{kCIInputEVKey, g.exposureEV}});
  // One filter serves both settings, so either one being set runs it; the other then passes its
  // neutral factor 1.
  if (g.contrast != 0 || g.saturation != 0) {
    current = stage(current, extent, "CIColorControls",
                    {{kCIInputContrastKey, 1 + g.contrast}, {kCIInputSaturationKey, 1 + g.saturation}, {kCIInputBrightnessKey, 0.0}});
  }
  if (g.vibrance != 0) current = stage(current, extent, "CIVibrance", {{kCIInputAmountKey, g.vibrance}});
  const auto tone = g.historicalToneCorrection();
  // Needs no check here, since the stage returns its input when all four values are zero.
  current = HistoricalToneStage::apply(tone.blacks, tone.shadows, tone.highlights, tone.whites, current);
  if (const ToneCurve curve = g.toneCurve(); !curve.isNeutral()) {
    current = ToneCurveProcessor::apply(curve, current).cropped(extent);
  }
  if (g.temperature != 0 || g.tint != 0) {
    // The target moves 4000 per unit of temperature and 100 per unit of tint, both downwards:
    // temperature 0.5 with tint 0.1 gives (4500, -10).
    current = stage(current, extent, "CITemperatureAndTint",
                    {{"inputNeutral", FilterVector{6500, 0}},
                     {"inputTargetNeutral", FilterVector{6500 - 4000 * g.temperature, -100 * g.tint}}});
  }
  if (const HSLAdjustments mixer = g.hsl(); !mixer.isNeutral()) {
    current = HSLProcessor::apply(mixer, current, HSLProcessor::kernel()).cropped(extent);
  }
  if (g.clarity != 0) current = clarity(current, extent, g.clarity, pixelScale);
  if (g.sharpness != 0) {
    current = stage(current, extent, "CISharpenLuminance",
                    {{kCIInputSharpnessKey, g.sharpness}, {kCIInputRadiusKey, g.sharpenRadius * pixelScale}});
  }
  if (g.vignette != 0) current = vignette(current, extent, g.vignette);
  return current;
}

// Leaves pixelScale at 1, so clarity and sharpening radii count in pixels of the given image.
Image VideoAdjustments::apply(const GlobalAdjustments& grade, const Image& image) {
  return Adjustments::apply(grade, image);
}

Image HistoricalToneStage::apply(double blacks, double shadows, double highlights, double whites, const Image& image) {
  if (blacks == 0 && shadows == 0 && highlights == 0 && whites == 0) return image;
  const auto extent = image.extent();
  if (!platform::Filter::make("CIToneCurve")) return image;
  // The quarter points move by 0.15 per unit and are held within 0.05…0.45 and 0.55…0.95, on their
  // own side of the fixed midpoint 0.5. Shadows of 1 give 0.40; the limits take hold only beyond
  // about ±1.33.
  double s = 0.25 + 0.15 * shadows;
  if (s <= 0.05) s = 0.05;
  if (s > 0.45) s = 0.45;
  double hl = 0.75 + 0.15 * highlights;
  if (hl <= 0.55) hl = 0.55;
  if (hl > 0.95) hl = 0.95;
  // The end points stay at least 0.02 outside their neighbours, so the five points always rise.
  // With blacks 1 and shadows -1, s is 0.10 and y0 becomes 0.08 instead of 0.12.
  const double y0 = std::min(0.12 * blacks, s - 0.02);
  const double y4 = std::max(1 + 0.12 * whites, hl + 0.02);
  using platform::FilterVector;
  return stage(image, extent, "CIToneCurve",
               {{"inputPoint0", FilterVector{0, y0}},
                {"inputPoint1", FilterVector{0.25, s}},
                {"inputPoint2", FilterVector{0.5, 0.5}},
                {"inputPoint3", FilterVector{0.75, hl}},
                {"inputPoint4", FilterVector{1, y4}}});
}

std::optional<Image> EdgeSafeBlur::gaussian(const Image& image, double radius, const platform::CGRect& croppedTo) {
  auto blur = platform::Filter::make("CIGaussianBlur");
  if (!blur) return std::nullopt;
  // Clamping repeats the edge pixels without limit, which also makes the blurred result unbounded;
  // the crop at the end gives it a finite size again.
  blur->setValue(platform::kCIInputImageKey, image.clampedToExtent());
  blur->setValue(platform::kCIInputRadiusKey, radius);
  auto out = blur->outputImage();
  if (!out) return std::nullopt;
  return out->cropped(croppedTo);
}

}  // namespace tamrin
