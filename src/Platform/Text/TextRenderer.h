#pragma once

#include <optional>
#include <string>

#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/Bitmap.h"
#include "Platform/Image/Image.h"

namespace platform {

struct FontRequest {
    std::optional<std::string> family; // none: the system font
    bool bold = false;
    double pixelSize = 12;
    bool operator==(const FontRequest&) const = default;
};

// A run of the text drawn in another colour, in UTF-16 code units (as the platform's ranges).
struct TextHighlight {
    int location = 0;
    int length = 0;
    Color color;
    bool operator==(const TextHighlight&) const = default;
};

// A paragraph of centred text that wraps at word boundaries (anywhere inside a word too long
// for a line).
struct TextBlock {
    std::string text; // UTF-8
    FontRequest font;
    Color color;
    std::optional<TextHighlight> highlight;
};

// Text layout and drawing into bitmaps (Qt Gui underneath: a QGuiApplication must exist in the
// process). Coordinates are the platform's: y up, one unit per pixel. Colours are converted into
// the bitmap's space before drawing.
namespace TextRenderer {

// The family that draws a request: the named one when installed, with its bold face only when it
// has one (no synthesised bold); otherwise the system font in bold, or semibold when not bold.
struct ResolvedFont {
    std::string family;
    int weight = 400; // CSS-like 100…900
    bool operator==(const ResolvedFont&) const = default;
};
ResolvedFont resolve(const FontRequest& request);

// The height the wrapped text needs at `width`, rounded up to whole pixels.
double suggestedHeight(const TextBlock& block, double width);

// Draws the text into `box`, lines from its top; what does not fit below the box is cut off.
void drawText(Bitmap& bitmap, const TextBlock& block, const CGRect& box);

// A filled rectangle with rounded corners, clipped to the bitmap.
void fillRoundedRect(Bitmap& bitmap, const CGRect& rect, double radius, const Color& color);

} // namespace TextRenderer

} // namespace platform
