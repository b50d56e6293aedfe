/*
 * Maps title animations to their stored names and their display texts through one table, which the
 * list of cases is also derived from. Writing looks up the name by case and reading looks up the
 * case by name, with none as the fallback.
 */
#include "Engine/Document/TitleAnimation.h"

#include "Engine/Document/DocumentText.h"
#include "Engine/Document/RawValueTable.h"

namespace tamrin {
namespace {

// The second column is what documents store, so changing a name there makes saved animations read
// as none; the third is display text and can change freely. The count 9 is repeated in the
// header's return type.
constexpr std::array<RawValueEntry<TitleAnimation>, 9> table{{
    {TitleAnimation::none, "none", "None"},
    {TitleAnimation::fade, "fade", "Fade in/out"},
    {TitleAnimation::popIn, "popIn", "Pop in"},
    {TitleAnimation::slideUp, "slideUp", "Slide up"},
    {TitleAnimation::slideDown, "slideDown", "Slide down"},
    {TitleAnimation::bounceIn, "bounceIn", "Bounce in"},
    {TitleAnimation::slideLeft, "slideLeft", "Slide left"},
    {TitleAnimation::slideRight, "slideRight", "Slide right"},
    {TitleAnimation::progressFill, "progressFill", "Progress fill"},
}};
constexpr auto allCases = allCasesOf(table);

}  // namespace

const std::array<TitleAnimation, 9>& allTitleAnimations() { return allCases; }
std::string_view rawValue(TitleAnimation animation) { return rawEntry(table, animation).raw; }
std::optional<TitleAnimation> titleAnimationFromRaw(std::string_view raw) { return caseFromRaw(table, raw); }
std::string displayName(TitleAnimation animation) {
  return documentText(rawEntry(table, animation).english, "Title animation");
}

nlohmann::json toJson(TitleAnimation animation) { return std::string(rawValue(animation)); }

TitleAnimation titleAnimationFromJson(const nlohmann::json& json) {
  // Tested first because get_ref throws on a value that is not a string.
  if (!json.is_string()) return TitleAnimation::none;
  return titleAnimationFromRaw(json.get_ref<const std::string&>()).value_or(TitleAnimation::none);
}

}  // namespace tamrin
