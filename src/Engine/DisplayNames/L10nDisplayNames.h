#pragma once

#include <string>
#include <string_view>

#include "Engine/Document/BuiltInLookLibrary.h"
#include "Engine/Document/PlatformAudioReference.h"
#include "Engine/Titles/TitleStyle.h"
#include "Engine/Vizi/TrendCutTemplate.h"
#include "Engine/Vizi/ViziStyle.h"
#include "Engine/Vizi/ViziTemplate.h"

namespace tamrin {

// The names the editor shows for catalogue items. An item equal field for field to one that
// ships with the program is shown under its translated name; anything else (a user's template
// that happens to be called "Quick Cuts", a built-in style with one setting changed) keeps the
// name it carries. Pure; callable from any thread.
struct L10nDisplayNames {
  static std::string viziStyleName(const ViziStyle& style);
  static std::string templateName(const ViziTemplate& recipe);
  static std::string templateName(const ViziTemplate& recipe, std::string_view localeID);
  static std::string titleStyleName(const TitleStyle& style);
  static std::string trendCutName(const TrendCutTemplate& cut);
  static std::string trendCutName(const TrendCutTemplate& cut, std::string_view localeID);
  // An identifier outside the catalogue (a newer file's) is shown as it is.
  static std::string trendCutCategoryName(const TrendCutCategory& category);
  static std::string trendCutCategoryName(const TrendCutCategory& category, std::string_view localeID);
  static std::string templateCueKindName(TemplateCueKind kind);
  // `none` is a lower-case phrase: callers put the name inside a sentence.
  static std::string audioPlatformName(TemplateAudioPlatform platform);
  static std::string builtInLookName(const BuiltInLook& look);
  static std::string builtInLookName(const BuiltInLook& look, std::optional<std::string_view> localeID);

  L10nDisplayNames() = delete;
};

}  // namespace tamrin
