#include "Editor/ViziState.h"
#include "Engine/Titles/TitleStyle.h"
#include "Localization/L10n.h"

namespace tamrin {

void ViziState::applyTitleStyle(const TitleStyle& style, const platform::UUID& titleID) {
  if (!title(titleID)) return;
  mutateTitle(titleID, [&](Title& t) { t = style.apply(t); });
  // A built-in style's name is its English display name and the key of its translation.
  const std::string name = L10n::tr(L10n::DynamicKey(style.name), std::nullopt, std::nullopt, "Title style name");
  setStatusMessage(L10n::trf("Applied “%@” style", std::nullopt, {name}, "Title style status"));
}

}  // namespace tamrin
