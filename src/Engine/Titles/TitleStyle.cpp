/*
 * Puts a style's look onto a title, holds the built-in styles and finds them again by name or by
 * look. Both searches walk the list from `builtIn` and return the first hit. Recognising a title's
 * style reuses `TitleStyle::apply`: a style matches when applying it would change nothing.
 */
#include "Engine/Titles/TitleStyle.h"

#include "Engine/Document/UnicodeText.h"
#include "Localization/L10n.h"

namespace tamrin {

// Works on a copy, so the argument is untouched. A look field added to the style must be copied
// here too; otherwise `matchingStyle` would ignore differences in it.
Title TitleStyle::apply(const Title& title) const {
  Title styled = title;
  styled.fontScale = fontScale;
  styled.bold = bold;
  styled.textColor = textColor;
  styled.outlineColor = outlineColor;
  styled.outlineWidth = outlineWidth;
  styled.backgroundColor = backgroundColor;
  styled.backgroundOpacity = backgroundOpacity;
  styled.position = position;
  styled.alignment = alignment;
  styled.animation = animation;
  styled.fontName = fontName;
  return styled;
}

namespace TitleStyleLibrary {

namespace {

// These are compile-time constants, so they are ready before any style below is constructed. The
// styles hold strings and may be built during start-up, so another file's static initialiser must
// not count on them.
constexpr RGBColor kWhite{1, 1, 1};
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kYellow{1, 0.85, 0.1};
constexpr RGBColor kCyan{0.2, 0.95, 1};
constexpr RGBColor kPaper{0.92, 0.92, 0.94};
constexpr RGBColor kMagenta{1, 0.2, 0.85};

using P = TitlePosition;
using A = TitleAlignment;
using N = TitleAnimation;

}  // namespace

// name, fontScale, bold, text, outline colour, outline width, box colour, box opacity, position,
// alignment, animation, font.
const TitleStyle cleanLowerThird{"Clean Lower Third", 0.075, false, kWhite, kBlack, 0.06, kBlack, 0,
                                 P::lowerThird, A::center, N::none, std::nullopt};
// The outline has no width here, yet its colour still takes part in `matchingStyle`: a title with
// another outline colour is not recognised as this style.
const TitleStyle captionBox{"Caption Box", 0.07, true, kWhite, kBlack, 0, kBlack, 0.65,
                            P::lowerThird, A::center, N::fade, std::nullopt};
const TitleStyle headline{"Headline", 0.12, true, kWhite, kBlack, 0.1, kBlack, 0,
                          P::upperThird, A::center, N::slideDown, std::nullopt};
const TitleStyle subtitle{"Subtitle", 0.05, false, kWhite, kBlack, 0, kBlack, 0.5,
                          P::lowerThird, A::center, N::none, std::nullopt};
const TitleStyle neonPop{"Neon Pop", 0.11, true, kYellow, kBlack, 0.12, kBlack, 0,
                         P::center, A::center, N::popIn, std::nullopt};
const TitleStyle framed{"Framed", 0.09, true, kCyan, kBlack, 0, kBlack, 0.7,
                        P::center, A::center, N::slideUp, std::nullopt};
const TitleStyle creatorHook{"Creator Hook", 0.13, true, kYellow, kBlack, 0.11, kBlack, 0,
                             P::center, A::center, N::bounceIn, std::nullopt};
const TitleStyle newsLowerThird{"News Lower Third", 0.06, true, kWhite, kBlack, 0, kBlack, 0.85,
                                P::lowerThird, A::leading, N::slideRight, std::nullopt};
const TitleStyle quoteCard{"Quote Card", 0.08, false, kPaper, kBlack, 0, kBlack, 0.55,
                           P::center, A::center, N::fade, "Georgia"};
const TitleStyle topBanner{"Top Banner", 0.07, true, kWhite, kBlack, 0, kBlack, 0.8,
                           P::upperThird, A::center, N::slideDown, std::nullopt};
const TitleStyle minimalMono{"Minimal Mono", 0.05, false, kPaper, kBlack, 0.04, kBlack, 0,
                             P::lowerThird, A::leading, N::fade, "Menlo"};
const TitleStyle neonOutline{"Neon Outline", 0.1, true, kCyan, kMagenta, 0.14, kBlack, 0,
                             P::center, A::center, N::popIn, std::nullopt};

// The order also settles ties in both searches. A new style has to be listed here as well as
// defined above, or neither search can find it.
std::vector<TitleStyle> builtIn() {
  return {cleanLowerThird, captionBox, headline,       subtitle,  neonPop,     framed,
          creatorHook,     newsLowerThird, quoteCard, topBanner, minimalMono, neonOutline};
}

std::optional<TitleStyle> style(const std::string& named) {
  // The temporary list lives until the loop ends, so the hit is moved out as a value; a reference
  // to it would dangle.
  for (TitleStyle& candidate : builtIn())
    if (candidate.name == named) return std::move(candidate);
  return std::nullopt;
}

// Fields that `apply` leaves alone are equal on both sides, so only the look decides. Numbers must
// be exactly equal: a title styled as the caption box and then changed from 0.07 to 0.08 in font
// scale matches nothing.
std::optional<TitleStyle> matchingStyle(const Title& title) {
  for (TitleStyle& candidate : builtIn())
    if (candidate.apply(title) == title) return std::move(candidate);
  return std::nullopt;
}

std::string sampleText() { return L10n::tr("Your title", {}, "Title style sample text"); }

std::string previewText(const Title& title) {
  // Trimming serves only the test, so a text with spaces around a word is returned with them,
  // while one of three spaces gives the sample.
  if (!trimmedWhitespace(title.text).empty()) return title.text;
  return sampleText();
}

}  // namespace TitleStyleLibrary

}  // namespace tamrin
