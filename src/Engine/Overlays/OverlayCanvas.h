#pragma once

#include <memory>
#include <optional>

#include "Engine/Document/RGBColor.h"
#include "Engine/Document/TitlePosition.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Image/Image.h"
#include "Platform/Text/TextCanvas.h"

// The rules that captions, titles and the progress bar share for their full-canvas bitmaps.

namespace tamrin {

// A document colour: sRGB, opaque.
platform::Color overlayColor(const RGBColor& color);

// max(8, height × scale), the scale clamped to 0.01…1 (NaN counts as 0.01).
double overlayFontSize(double fontScale, double height);

// The bottom edge (y up) of a text box of `boxHeight` on a canvas `height` tall: its top at 88 %
// of the height (upper third), centred, or its bottom at 12 % (lower third); never below 0.
double overlayBoxBottom(TitlePosition position, double boxHeight, double height);

// The box behind a text: `text` grown by a quarter of the font size on every side, cut to the
// canvas; nothing when no part of it is on the canvas.
std::optional<platform::CGRect> overlayBackgroundBox(const platform::CGRect& text, double fontSize,
                                                     const platform::CGSize& renderSize);

// max(1, round(side)) for each side, halves away from zero; nothing for a side that is not finite
// or beyond what a canvas can hold.
std::optional<platform::CGSize> overlayPixelSize(const platform::CGSize& renderSize);

// A transparent canvas of the render size's pixels; nullptr as overlayPixelSize says.
std::unique_ptr<platform::TextCanvas> makeOverlayCanvas(const platform::CGSize& renderSize);

}  // namespace tamrin
