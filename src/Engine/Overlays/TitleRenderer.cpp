/*
 * Both entry points run `place`, which trims the text, chooses the rich or the single-line layout
 * and returns the measurements together with the laid-out text. `layout` hands out only the
 * measurements; `image` goes on to paint the background box and then the text, so both describe
 * the same geometry for the same input. A standard exception on the way ends as an empty result.
 */
#include "Engine/Overlays/TitleRenderer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "Engine/Document/UnicodeText.h"
#include "Engine/Overlays/OverlayCanvas.h"
#include "Platform/Text/TextCanvas.h"
#include "Platform/Text/TextLayout.h"

namespace tamrin {

namespace {

// Share of the frame width kept free on each side: a frame 1000 wide has margins of 60 and leaves
// 880 for the text.
constexpr double kMarginFraction = 0.06;
// Corner radius of the background box as a share of the font size: 40 gives 10.
constexpr double kCornerFraction = 0.25;
// The platform's stroke width is a percentage of the font size: outlineWidth × 200 %.
constexpr double kStrokePercent = 200;

platform::TextAlignment textAlignment(TitleAlignment alignment) {
  switch (alignment) {
    case TitleAlignment::leading: return platform::TextAlignment::leading;
    case TitleAlignment::trailing: return platform::TextAlignment::trailing;
    case TitleAlignment::center: break;
  }
  return platform::TextAlignment::center;
}

platform::TextStyle textStyle(const Title& title, bool rich, double pointSize) {
  platform::TextStyle style;
  // A document's font name is only ever a family asked of the font database, never a file.
  style.font = platform::FontRequest{rich ? title.fontName : std::nullopt, title.bold, pointSize};
  style.color = overlayColor(title.textColor);
  style.alignment = rich ? textAlignment(title.alignment) : platform::TextAlignment::center;
  // A width of 0.05 at size 40 gives 0.05 × 200 / 100 × 40 = 4 pixels. Zero or less leaves the
  // outline unset, and `place` then reports no stroke width.
  if (title.outlineWidth > 0)
    style.outline = platform::TextOutline{overlayColor(title.outlineColor),
                                          title.outlineWidth * kStrokePercent / 100 * pointSize};
  return style;
}

// Keeps the laid-out text beside its measurements, so `image` draws the very object that was
// measured.
struct Placement {
  TitleRenderer::Layout layout;
  platform::TextLayout text;
};

std::optional<Placement> place(const Title& title, const platform::CGSize& renderSize) {
  const std::string trimmed = trimmedWhitespace(title.text);
  if (trimmed.empty()) return std::nullopt;
  const double W = renderSize.width;
  const double H = renderSize.height;
  TitleRenderer::Layout layout;
  layout.rich = title.needsRichLayout();
  layout.pointSize = overlayFontSize(title.fontScale, H);
  const double margin = kMarginFraction * W;
  // The floor keeps the width given to the layout positive even when the frame has none.
  const double available = std::max(W - 2 * margin, 1.0);
  const platform::TextStyle style = textStyle(title, layout.rich, layout.pointSize);

  auto text = layout.rich ? platform::TextLayout::wrapped(trimmed, style, available)
                          : platform::TextLayout::singleLine(trimmed, style, available);
  if (layout.rich) {
    // Rounded up so the box is not shorter than the wrapped text: 50.2 becomes 51.
    const double T = std::ceil(text.height());
    layout.textBox = platform::CGRectMake(margin, overlayBoxBottom(title.position, T, H), available, T);
  } else {
    const double w = text.naturalWidth();
    const double block = text.ascent() + text.descent();
    const double x = std::max(margin, (W - w) * 0.5);
    // The legacy line is never taller than the frame it is placed in.
    layout.textBox = platform::CGRectMake(x, overlayBoxBottom(title.position, block, H), w, block);
  }
  if (title.backgroundOpacity > 0)
    layout.backgroundBox = overlayBackgroundBox(layout.textBox, layout.pointSize, renderSize);
  if (style.outline) layout.outlineStrokeWidth = style.outline->width;
  // Read before `text` is moved into the result below.
  layout.font = text.font();
  layout.lineCount = text.lineCount();
  layout.laidOutText = text.text();
  return Placement{std::move(layout), std::move(text)};
}

}  // namespace

std::optional<TitleRenderer::Layout> TitleRenderer::layout(const Title& title, const platform::CGSize& renderSize) {
  try {
    auto placement = place(title, renderSize);
    if (!placement) return std::nullopt;
    return std::move(placement->layout);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<platform::Image> TitleRenderer::image(const Title& title, const platform::CGSize& renderSize) {
  try {
    auto placement = place(title, renderSize);
    if (!placement) return std::nullopt;
    auto canvas = makeOverlayCanvas(renderSize);
    if (!canvas) return std::nullopt;
    const Layout& layout = placement->layout;
    // The box goes first so the text lies on top. Opacity above 1 is capped here; at zero or less
    // `place` made no box.
    if (layout.backgroundBox)
      canvas->fillRoundedRect(*layout.backgroundBox, kCornerFraction * layout.pointSize,
                              platform::Color{title.backgroundColor.r, title.backgroundColor.g,
                                              title.backgroundColor.b, std::min(title.backgroundOpacity, 1.0),
                                              platform::ColorSpace::sRGB()});
    // The legacy box is the line's own height, so the line sits on its baseline at y + descent.
    canvas->draw(placement->text, layout.textBox);
    return canvas->image();
  } catch (const std::exception&) {
    return std::nullopt;  // no canvas, no fonts: the composition shows no title
  }
}

}  // namespace tamrin
