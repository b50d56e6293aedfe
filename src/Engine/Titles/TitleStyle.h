#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/RGBColor.h"
#include "Engine/Document/Title.h"
#include "Engine/Document/TitleAnimation.h"
#include "Engine/Document/TitlePosition.h"

namespace tamrin {

// A named look for a title: size, weight, colours, outline, box, place, alignment, animation and
// font. The name is the style's English display name and its identity.
struct TitleStyle {
  std::string name;
  double fontScale = 0.08;
  bool bold = false;
  RGBColor textColor = RGBColor::white();
  RGBColor outlineColor = RGBColor::black();
  double outlineWidth = 0;
  RGBColor backgroundColor = RGBColor::black();
  double backgroundOpacity = 0;
  TitlePosition position = TitlePosition::lowerThird;
  TitleAlignment alignment = TitleAlignment::center;
  TitleAnimation animation = TitleAnimation::none;
  std::optional<std::string> fontName;  // a font family; absent is the system font

  const std::string& id() const { return name; }

  // The title with this style's eleven look fields (an absent font name clears the title's);
  // its id, text, timing, pin and offset stay.
  Title apply(const Title& title) const;

  bool operator==(const TitleStyle&) const = default;
};

// The program's twelve built-in styles, in gallery order.
namespace TitleStyleLibrary {

extern const TitleStyle cleanLowerThird;
extern const TitleStyle captionBox;
extern const TitleStyle headline;
extern const TitleStyle subtitle;
extern const TitleStyle neonPop;
extern const TitleStyle framed;
extern const TitleStyle creatorHook;
extern const TitleStyle newsLowerThird;
extern const TitleStyle quoteCard;
extern const TitleStyle topBanner;
extern const TitleStyle minimalMono;
extern const TitleStyle neonOutline;

// A fresh list on every call.
std::vector<TitleStyle> builtIn();

// The first built-in style of exactly that name (case and spaces count).
std::optional<TitleStyle> style(const std::string& named);

// The first built-in style whose look the title has field for field.
std::optional<TitleStyle> matchingStyle(const Title& title);

// "Your title", localised.
std::string sampleText();

// The title's text as it is while it has anything besides white space; otherwise sampleText.
std::string previewText(const Title& title);

}  // namespace TitleStyleLibrary

}  // namespace tamrin
