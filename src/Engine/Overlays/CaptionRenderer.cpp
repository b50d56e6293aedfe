/*
 * Lays a caption's words out as one centred, wrapped text and paints it, with an optional box
 * behind, into an image cut to its surroundings. Both layout and image go through place, so the
 * reported boxes are the ones drawn. The active word is only a colour range laid over the joined
 * text, which ties wordRange to the way the words are joined. Exceptions from layout or drawing
 * become an empty result.
 */
#include "Engine/Overlays/CaptionRenderer.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Engine/Overlays/OverlayCanvas.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Text/TextCanvas.h"
#include "Platform/Text/TextLayout.h"

namespace tamrin {

namespace {

std::vector<std::string> wordTexts(const Caption& caption) {
  std::vector<std::string> texts;
  texts.reserve(caption.words.size());
  for (const CaptionWord& word : caption.words) texts.push_back(word.text);
  return texts;
}

// wordRange counts one code unit for this separator; the two must change together, or the
// highlight lands on the wrong letters.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text += words[i];
  }
  return text;
}

platform::TextStyle textStyle(const CaptionStyle& style, double fontSize) {
  platform::TextStyle text;
  text.font = platform::FontRequest{style.fontName, style.bold, fontSize};
  text.color = overlayColor(style.textColor);
  text.alignment = platform::TextAlignment::center;
  return text;
}

// Keeps the wrapped text beside the boxes measured from it, so image draws the very text that was
// measured instead of wrapping it again.
struct Placement {
  CaptionRenderer::Layout layout;
  platform::TextLayout text;
};

std::optional<Placement> place(const std::vector<std::string>& words, const CaptionStyle& style,
                               const platform::CGSize& renderSize, std::optional<platform::TextColorRange> highlight) {
  if (words.empty()) return std::nullopt;
  const double W = renderSize.width;
  const double H = renderSize.height;
  CaptionRenderer::Layout layout;
  layout.fontSize = overlayFontSize(style.fontScale, H);
  layout.margin = 0.06 * W;
  // A canvas 1080 wide has margins of 64.8 and a box of 950.4; the floor of 1 keeps the wrapping
  // width positive on a canvas of no width.
  layout.boxWidth = std::max(1.0, W - 2 * layout.margin);

  platform::TextStyle text = textStyle(style, layout.fontSize);
  if (highlight) text.colorRanges.push_back(*highlight);
  platform::TextLayout laidOut = platform::TextLayout::wrapped(joined(words), text, layout.boxWidth);
  // The text must be wrapped before the box is placed, since the box's bottom edge can depend on
  // its height. Rounding up keeps the box from being a fraction shorter than the text.
  const double T = std::ceil(laidOut.height());
  layout.textBox = platform::CGRectMake(layout.margin, overlayBoxBottom(style.position, T, H), layout.boxWidth, T);
  // A zero, negative or NaN opacity leaves the box out; overlayBackgroundBox can also answer with
  // none.
  if (style.backgroundOpacity > 0)
    layout.backgroundBox = overlayBackgroundBox(layout.textBox, layout.fontSize, renderSize);
  return Placement{layout, std::move(laidOut)};
}

}  // namespace

platform::NSRange CaptionRenderer::wordRange(const std::vector<std::string>& words, std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(words.size())) return {platform::NSNotFound, 0};
  std::int64_t location = 0;
  // Each earlier word adds its length and one space: for "So", "it", "goes", index 2 starts at 3 +
  // 3 = 6 and has length 4. A character outside the Basic Multilingual Plane counts as two units.
  for (std::int64_t i = 0; i < index; ++i)
    location += static_cast<std::int64_t>(platform::utf16Length(words[static_cast<std::size_t>(i)])) + 1;
  return {location, static_cast<std::int64_t>(platform::utf16Length(words[static_cast<std::size_t>(index)]))};
}

std::optional<CaptionRenderer::Layout> CaptionRenderer::layout(const Caption& caption, const CaptionStyle& style,
                                                                const platform::CGSize& renderSize) {
  try {
    auto placement = place(wordTexts(caption), style, renderSize, std::nullopt);
    if (!placement) return std::nullopt;
    return placement->layout;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<platform::Image> CaptionRenderer::image(const Caption& caption, std::optional<std::int64_t> activeWord,
                                                      const CaptionStyle& style, const platform::CGSize& renderSize) {
  const std::vector<std::string> words = wordTexts(caption);
  std::optional<platform::TextColorRange> highlight;
  // An index outside the list draws the caption without a highlight instead of failing.
  if (activeWord && *activeWord >= 0 && *activeWord < static_cast<std::int64_t>(words.size())) {
    const platform::NSRange range = wordRange(words, *activeWord);
    const auto textLength = static_cast<std::int64_t>(platform::utf16Length(joined(words)));
    // Drops a range that would run past the end of the joined text, so the text style does not get
    // one.
    if (range.location != platform::NSNotFound && range.location + range.length <= textLength)
      highlight = platform::TextColorRange{static_cast<std::size_t>(range.location),
                                           static_cast<std::size_t>(range.length), overlayColor(style.highlightColor)};
  }
  try {
    // Refuses an unusable canvas size before any text is wrapped. layout has no such check, so it
    // may answer for a size that image turns down.
    const auto pixels = overlayPixelSize(renderSize);
    if (!pixels) return std::nullopt;
    auto placement = place(words, style, renderSize, highlight);
    if (!placement) return std::nullopt;
    const auto& layout = placement->layout;
    // Only the pixels around the box are kept, placed on the canvas by a whole-pixel shift, which
    // draws them as the whole canvas would: a caption keeps an image for each of its words, and a
    // three-minute talk's 600 of them took 5 GB at the canvas's size. A font size all round
    // holds what the text draws past its box (outline, accents, descenders).
    const platform::CGRect canvasRect = platform::CGRectMake(0, 0, pixels->width, pixels->height);
    platform::CGRect reach = layout.textBox;
    if (layout.backgroundBox) reach = reach.unionWith(*layout.backgroundBox);
    // Rounding outward to whole pixels makes the later shift a whole-pixel one, and the cut keeps
    // it so because the canvas sides are whole. With font size 48 and a text box from x 64.8 to
    // 1015.2, the reach is 16.8 to 1063.2 and becomes 16 to 1064.
    reach = reach.insetBy(-layout.fontSize, -layout.fontSize).integral().intersection(canvasRect);
    // A caption lying wholly off the canvas falls back to the full canvas, so no bitmap with an
    // empty side is asked for.
    if (reach.isNull() || reach.isEmpty()) reach = canvasRect;
    platform::TextCanvas canvas(platform::saturatingInt32(reach.width()), platform::saturatingInt32(reach.height()));
    // Painted before the text so that it lies behind it. Box and text are both moved by minus the
    // reach's origin, and the translation on return undoes that; the three shifts must stay equal.
    if (layout.backgroundBox)
      canvas.fillRoundedRect(layout.backgroundBox->offsetBy(-reach.minX(), -reach.minY()), 0.25 * layout.fontSize,
                             platform::Color{0, 0, 0, std::min(style.backgroundOpacity, 1.0)});
    canvas.draw(placement->text, layout.textBox.offsetBy(-reach.minX(), -reach.minY()));
    return canvas.image().transformed(platform::CGAffineTransformMakeTranslation(reach.minX(), reach.minY()));
  } catch (const std::exception&) {
    return std::nullopt;  // no canvas, no fonts: the composition shows no caption
  }
}

}  // namespace tamrin
